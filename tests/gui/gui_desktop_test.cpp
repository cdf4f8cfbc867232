// The GUI pass's commands drawn by the desktop front end in a real window (SDL's offscreen
// driver or an X display), captured and read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine.h"
#include "gl.h"
#include "gui/gui.h"
#include "scene/scene.h"
#include "screen_capture.h"
#include "ui_renderer.h"
#include "window.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace vireo::desktop {
namespace {

namespace fs = std::filesystem;

class Painter : public ComponentOf<Painter> {
public:
    VIREO_COMPONENT(Painter)
    std::function<void()> draw;
    void onGui() override {
        if (draw) draw();
    }
};

// A 16 x 16 picture: a green frame 4 pixels wide around a blue middle.
void writeFramedPicture(const fs::path& file) {
    std::vector<unsigned char> px(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool frame = x < 4 || y < 4 || x >= 12 || y >= 12;
            unsigned char* p = &px[static_cast<size_t>(y * 16 + x) * 4];
            p[0] = 0, p[1] = frame ? 255 : 0, p[2] = frame ? 0 : 255, p[3] = 255;
        }
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(stbi_write_png(file.c_str(), 16, 16, 4, px.data(), 64));
}

TEST(GuiDesktop, CommandsAreDrawnOverTheInterface) {
    const char* display = std::getenv("DISPLAY");
    if (!std::getenv("SDL_VIDEODRIVER") && !(display && *display)) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    WindowDesc wd;
    wd.title = "Vireo GUI test";
    auto window = Window::open(wd, error);
    if (!window) GTEST_SKIP() << "no display: " << error;
    UiRenderer ui;
    ASSERT_TRUE(ui.init(*window, error)) << error;
    ui.measureTextWithFonts();

    fs::path dir = fs::temp_directory_path() / ("vireo-gui-" + std::to_string(::getpid()));
    writeFramedPicture(dir / "assets" / "textures" / "framed.png");
    glm::ivec2 d = window->drawableSize();
    {
        EngineDesc desc;
        desc.assetsDir = dir / "assets";
        desc.screenSize = d;
        Engine engine(std::move(desc));
        engine.loadScene("none");
        auto* painter = engine.scene()->createObject("painter")->add<Painter>();
        painter->draw = [] {
            GuiStyle red;
            red.backgroundColor = {1, 0, 0, 1};
            GuiStyle white = red;
            white.backgroundColor = {1, 1, 1, 1};
            GuiStyle ink;
            ink.textColor = {0, 0, 0, 1};
            ink.fontSize = 36;
            gui::box({100, 100, 200, 100}, red);
            gui::box({400, 100, 160, 100}, GuiStyle{"textures/framed", 4});  // nine-sliced
            gui::drawTexture({400, 300, 100, 50}, "textures/framed");        // fitted: 50 x 50
            gui::label({100, 300, 250, 60}, "", white);
            gui::label({100, 300, 250, 60}, "HELLO", ink);
            gui::depth = 1;  // behind what came before
            gui::box({120, 120, 40, 40}, white);
        };
        engine.frame();
        engine.guiPass();
        ASSERT_EQ(gui::commands().size(), 6u);
        glViewport(0, 0, d.x, d.y);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ui.draw(engine.scene(), engine.resources(), d);
        ASSERT_TRUE(writeFramebufferPng((dir / "gui.png").string(), d.x, d.y, error)) << error;
        window->swap();
    }
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load((dir / "gui.png").c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(data);
    auto at = [&](int x, int y) {
        const unsigned char* p = &data[(static_cast<size_t>(y) * w + x) * 3];
        return glm::ivec3(p[0], p[1], p[2]);
    };
    EXPECT_EQ(at(200, 150), glm::ivec3(255, 0, 0));
    EXPECT_EQ(at(140, 140), glm::ivec3(255, 0, 0));  // the deeper white box lies under the red
    EXPECT_EQ(at(402, 150), glm::ivec3(0, 255, 0));  // the frame keeps its 4 pixels
    EXPECT_EQ(at(480, 102), glm::ivec3(0, 255, 0));
    EXPECT_EQ(at(480, 150), glm::ivec3(0, 0, 255));  // the middle stretches
    EXPECT_NEAR(at(410, 325).g, 128, 2);  // beside the fitted picture, the cleared grey
    EXPECT_EQ(at(450, 325), glm::ivec3(0, 0, 255));
    int dark = 0, whiteLeft = 0;
    for (int y = 300; y < 360; ++y)
        for (int x = 100; x < 350; ++x) {
            glm::ivec3 c = at(x, y);
            dark += c.r < 80 && c.g < 80 && c.b < 80;
            whiteLeft += c == glm::ivec3(255);
        }
    EXPECT_GT(dark, 200);       // the text, in black, over its white box
    EXPECT_GT(whiteLeft, 5000);
    stbi_image_free(data);
    gui::reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vireo::desktop
