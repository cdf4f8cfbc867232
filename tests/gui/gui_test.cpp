#include <gtest/gtest.h>

#include <functional>

#include "automation/Automation.h"
#include "charts/GUI_GestionMap.h"
#include "content/csvLoader.h"
#include "core/log.h"
#include "core/static_state.h"
#include "core/text.h"
#include "gui/gui.h"
#include "harness.h"
#include "input/input.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "shell/Ui_Display.h"

namespace vireo::test {
namespace {

using gui::DrawCommand;
using gui::EventType;

// A component whose onGui() runs a test's code and notes every event it saw.
class Probe : public ComponentOf<Probe> {
public:
    VIREO_COMPONENT(Probe)
    std::function<void()> draw;
    std::vector<gui::Event> seen;
    void onGui() override {
        seen.push_back(gui::currentEvent());
        if (draw) draw();
    }
};

constexpr glm::vec2 kScreen{800, 600};
// Engine input counts y from the bottom; GUI rectangles from the top.
glm::vec2 input(glm::vec2 guiPoint) { return {guiPoint.x, kScreen.y - guiPoint.y}; }

class GuiPass : public ::testing::Test {
protected:
    void SetUp() override {
        resetStaticState();
        Input::reset();
        assets = makeTempDir("gui");
        // A 40 x 20 picture: only the header is read by the engine.
        std::string png = "\x89PNG\r\n\x1a\n";
        png += std::string("\0\0\0\x0dIHDR", 8);
        png += std::string("\0\0\0\x28\0\0\0\x14", 8);
        writeFile(assets / "textures" / "wide.png", png);
        EngineDesc desc;
        desc.assetsDir = assets;
        desc.screenSize = kScreen;
        engine = std::make_unique<Engine>(std::move(desc));
        engine->loadScene("none-such");  // an empty scene
        a = engine->scene()->createObject("a")->add<Probe>();
        b = engine->scene()->createObject("b")->add<Probe>();
        frame();  // the probes start
        a->seen.clear();
        b->seen.clear();
    }
    void TearDown() override {
        engine.reset();
        std::filesystem::remove_all(assets);
        Input::reset();
        gui::reset();
    }
    void frame() {
        Input::beginFrame();
        engine->frame();
        engine->guiPass();
    }
    static std::vector<EventType> types(const std::vector<gui::Event>& events) {
        std::vector<EventType> out;
        for (auto& e : events) out.push_back(e.type);
        return out;
    }
    std::filesystem::path assets;
    std::unique_ptr<Engine> engine;
    Probe *a = nullptr, *b = nullptr;
};

TEST_F(GuiPass, OneFrameIsLayoutThenItsInputThenRepaint) {
    frame();
    EXPECT_EQ(types(a->seen), (std::vector{EventType::Layout, EventType::Repaint}));
    Input::moveMouse(input({100, 50}));
    frame();
    a->seen.clear();
    b->seen.clear();

    Input::pressMouse(1);
    Input::releaseMouse(1);
    frame();
    ASSERT_EQ(types(a->seen), (std::vector{EventType::Layout, EventType::MouseDown, EventType::MouseUp, EventType::Repaint}));
    EXPECT_EQ(types(b->seen), types(a->seen));  // every component sees every event
    for (int i : {1, 2}) {
        EXPECT_EQ(a->seen[i].button, 1);
        EXPECT_TRUE(a->seen[i].isMouse);
        EXPECT_EQ(a->seen[i].mousePosition, glm::vec2(100, 50));
    }
    EXPECT_FALSE(a->seen[0].isMouse);
    EXPECT_FALSE(a->seen[3].isMouse);
    a->seen.clear();

    // Moving with a button held drags; without, it moves; the wheel scrolls.
    Input::pressMouse(0);
    frame();
    Input::moveMouse(input({110, 70}));
    frame();
    ASSERT_EQ(types(a->seen).back(), EventType::Repaint);
    EXPECT_EQ(a->seen[a->seen.size() - 2].type, EventType::MouseDrag);
    EXPECT_EQ(a->seen[a->seen.size() - 2].delta, glm::vec2(10, 20));
    Input::releaseMouse(0);
    frame();
    a->seen.clear();
    Input::moveMouse(input({120, 70}));
    Input::scroll(1);
    frame();
    EXPECT_EQ(types(a->seen), (std::vector{EventType::Layout, EventType::MouseMove, EventType::ScrollWheel, EventType::Repaint}));
    EXPECT_EQ(a->seen[2].delta.y, -1.0f);

    // A finger is a left button that is not a mouse.
    a->seen.clear();
    Input::setTouches({{7, input({300, 300})}});
    frame();
    Input::setTouches({});
    frame();
    std::vector<gui::Event> touch;
    for (auto& e : a->seen)
        if (e.type == EventType::MouseDown || e.type == EventType::MouseUp) touch.push_back(e);
    ASSERT_EQ(types(touch), (std::vector{EventType::MouseDown, EventType::MouseUp}));
    EXPECT_FALSE(touch[0].isMouse);
    EXPECT_EQ(touch[1].mousePosition, glm::vec2(300, 300));
}

TEST_F(GuiPass, ButtonFiresOnTheReleaseThatEndsItsOwnPress) {
    const Rect left{0, 0, 100, 50}, right{200, 0, 100, 50};
    std::vector<std::string> fired;
    a->draw = [&] {
        if (gui::button(left, gui::Content::label("L"), {})) fired.push_back(std::string("L@") + gui::eventTypeName(gui::currentEvent().type));
        if (gui::button(right, gui::Content::image("textures/wide"), {})) fired.push_back("R");
    };
    struct Case {
        const char* name;
        glm::vec2 press, release;
        int mouseButton;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {"inside", {50, 25}, {60, 30}, 0, {"L@mouseUp"}},
        {"right button", {50, 25}, {60, 30}, 1, {"L@mouseUp"}},
        {"released outside", {50, 25}, {150, 25}, 0, {}},
        {"released on the other button", {50, 25}, {250, 25}, 0, {}},
        {"pressed outside", {150, 25}, {50, 25}, 0, {}},
        {"other button", {250, 25}, {250, 25}, 0, {"R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fired.clear();
        Input::moveMouse(input(c.press));
        frame();
        Input::pressMouse(c.mouseButton);
        frame();
        Input::moveMouse(input(c.release));
        frame();
        Input::releaseMouse(c.mouseButton);
        frame();
        frame();
        EXPECT_EQ(fired, c.fired);
    }
}

TEST_F(GuiPass, FrontMostButtonTakesThePress) {
    const Rect r{0, 0, 100, 100};
    int back = 0, later = 0;
    // b is called after a: at the same depth b is in front, unless a sits nearer.
    for (int depthOfA : {0, -1}) {
        SCOPED_TRACE(depthOfA);
        back = later = 0;
        a->draw = [&] {
            gui::depth = depthOfA;
            if (gui::button(r, gui::Content::label("x"), {})) ++back;
        };
        b->draw = [&] {
            if (gui::button(r, gui::Content::label("x"), {})) ++later;
        };
        Input::moveMouse(input({50, 50}));
        Input::pressMouse(0);
        frame();
        Input::releaseMouse(0);
        frame();
        EXPECT_EQ(back, depthOfA < 0 ? 1 : 0);
        EXPECT_EQ(later, depthOfA < 0 ? 0 : 1);
    }
}

TEST_F(GuiPass, RepaintKeepsCommandsBackToFront) {
    a->draw = [] {
        gui::label({1, 1, 10, 10}, "near", {});
        gui::depth = 5;
        gui::box({0, 0, 800, 600}, GuiStyle{"textures/wide", 4});
    };
    b->draw = [] {  // starts again at depth 0
        gui::drawTexture({0, 0, 100, 100}, "textures/wide");
        gui::depth = 9;
        gui::box({2, 2, 3, 3}, {});
    };
    Input::pressMouse(0);  // input events record nothing
    frame();
    const auto& list = gui::commands();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].depth, 9);
    EXPECT_EQ(list[1].depth, 5);
    EXPECT_EQ(list[1].style.background, "textures/wide");
    EXPECT_EQ(list[2].text, "near");
    EXPECT_EQ(list[3].kind, DrawCommand::Kind::Texture);
    // The 40 x 20 picture fitted in a 100 x 100 square, centred.
    EXPECT_EQ(list[3].imageRect, (Rect{0, 25, 100, 50}));
    // A picture that is not there is drawn as nothing and told once.
    std::vector<std::string> logs;
    int sink = addLogSink([&](std::string_view l) { logs.emplace_back(l); });
    a->draw = [] { gui::drawTexture({0, 0, 1, 1}, "textures/none"); };
    b->draw = nullptr;
    frame();
    frame();
    removeLogSink(sink);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "gui: no picture textures/none"), 1);
    ASSERT_EQ(gui::commands().size(), 1u);
    EXPECT_EQ(gui::commands()[0].imageRect, (Rect{0, 0, 1, 1}));
}

// The atlas's own label, drawn through the pass.
class Label : public ::testing::Test {
protected:
    void SetUp() override {
        Input::reset();
        h = std::make_unique<Harness>(VIREO_ASSETS, std::filesystem::path(VIREO_ASSETS) / "data");
        h->startServer();
        h->startApp("vireo");
        h->engine->setScreenSize({1280, 800});
        frames(2);
        ASSERT_TRUE(h->runUntilLoaded());
        frames(2);
    }
    void TearDown() override {
        Input::reset();
        h.reset();
        gui::reset();
    }
    void frames(int n) { h->runFramesWithGui(n); }
    Ui_Display& display() { return *h->engine->scene()->findPath("/AppManager")->get<Ui_Display>(); }
    void clickAt(glm::vec2 guiPoint, int button) {
        Input::moveMouse({guiPoint.x, 800 - guiPoint.y});
        frames(1);
        Input::pressMouse(button);
        frames(1);
        Input::releaseMouse(button);
        frames(1);
    }
    std::unique_ptr<Harness> h;
};

TEST_F(Label, SelectedPointDrawsBoxTextAndIcon) {
    frames(1);
    EXPECT_TRUE(gui::commands().empty());
    AcupunturePoint* point = csvLoader::newPoints.begin()->second.get();
    ASSERT_NE(point->pointSphere, nullptr);
    csvLoader::selectedPoint = point;
    csvLoader::selectedPointMirror = false;
    frames(1);

    const std::string text = point->nomenclature + " " + point->chineseName;
    const float t = 800 * 0.05f;
    const float f = 20;  // 800 × 0.025
    glm::vec3 anchor = Camera::main()->worldToScreenPoint(point->pointSphere->position(), {1280, 800});
    const float x0 = anchor.x - t / 2, y0 = 800 - anchor.y - t / 2;
    const auto& list = gui::commands();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind, DrawCommand::Kind::Box);
    EXPECT_EQ(list[0].style.background, "textures/UIbg_border");
    EXPECT_EQ(list[0].style.border, 8);
    EXPECT_TRUE(list[0].text.empty());
    EXPECT_NEAR(list[0].rect.x, x0 + t - f * 0.7f, 1e-3);
    EXPECT_NEAR(list[0].rect.y, y0 + t / 3 - f * 0.1f, 1e-3);
    EXPECT_NEAR(list[0].rect.width, f * codePointCount(text) * 0.7f + f, 1e-3);
    EXPECT_NEAR(list[0].rect.height, f * 1.6f, 1e-3);
    EXPECT_EQ(list[0].tint, glm::vec4(1));
    EXPECT_EQ(list[1].kind, DrawCommand::Kind::Label);
    EXPECT_EQ(list[1].text, toUpper(text));
    EXPECT_EQ(list[1].style.fontSize, 20);
    EXPECT_EQ(list[1].style.textColor, glm::vec4(0, 0, 0, 1));
    EXPECT_NEAR(list[1].rect.x, x0 + t, 1e-3);
    EXPECT_NEAR(list[1].rect.y, y0 + t * 0.5f - f * 0.1f, 1e-3);
    EXPECT_EQ(list[1].rect.size(), glm::vec2(200, 100));
    EXPECT_EQ(gui::interfaceIndex(), list.size()) << "menus and sheets are drawn over the label";
    EXPECT_EQ(list[2].kind, DrawCommand::Kind::Button);
    EXPECT_EQ(list[2].texture, "textures/icon_targetX2");
    EXPECT_NEAR(list[2].rect.x, x0, 1e-3);
    EXPECT_NEAR(list[2].rect.y, y0, 1e-3);
    EXPECT_EQ(list[2].rect.size(), glm::vec2(t, t));

    Automation automation(AutomationDriver{[] {}}, std::cout);
    nlohmann::json dumped = automation.state()["gui"];
    ASSERT_EQ(dumped.size(), 3u);
    EXPECT_EQ(dumped[1]["kind"], "label");
    EXPECT_EQ(dumped[1]["text"], toUpper(text));
    EXPECT_EQ(dumped[2]["texture"], "textures/icon_targetX2");

    // Nothing over an open chart, nor for a point without its marker.
    GUI_GestionMap::MapEnabled = true;
    frames(1);
    EXPECT_TRUE(gui::commands().empty());
    GUI_GestionMap::MapEnabled = false;
    SceneObject* marker = point->pointSphere;
    point->pointSphere = nullptr;
    frames(1);
    EXPECT_TRUE(gui::commands().empty());
    point->pointSphere = marker;
}

TEST_F(Label, RightClickOnTheIconPlaysTheSound) {
    AcupunturePoint* point = csvLoader::newPoints.begin()->second.get();
    csvLoader::selectedPoint = point;
    csvLoader::selectedPointMirror = false;
    frames(1);
    ASSERT_EQ(gui::commands().size(), 3u);
    const Rect icon = gui::commands()[2].rect;

    clickAt(icon.center(), 0);  // a left click is not the icon's
    EXPECT_EQ(h->indexOf("playsound"), std::string::npos);
    clickAt({icon.xMax() + 20, icon.yMax() + 20}, 1);  // beside it
    EXPECT_EQ(h->indexOf("playsound"), std::string::npos);
    ASSERT_EQ(gui::commands().size(), 3u);
    clickAt(gui::commands()[2].rect.center(), 1);
    size_t at = h->indexOf("playsound");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(h->indexOf("playsound", at + 1), std::string::npos);  // once per click
}

}  // namespace
}  // namespace vireo::test
