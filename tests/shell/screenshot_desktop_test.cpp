// The screenshot button of the main scene in a real window: the PNG lands in the pictures
// folder that the XDG user dirs name (created when missing) and shows the watermark.
// Skipped when no display and no OpenGL context can be had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app_runtime.h"
#include "core/log.h"
#include "desktop_app.h"
#include "scene/scene.h"
#include "scene/scene_object.h"
#include "ui/rect_transform.h"

#include "picture.h"

namespace vireo::desktop {
namespace {

namespace fs = std::filesystem;

using test::Picture;
using test::readPng;

// Pixels of a screen rectangle (bottom-left origin) that pass `f`.
template <class F>
int countIn(const Picture& p, const Rect& r, F&& f) {
    int bottom = static_cast<int>(r.y), top = static_cast<int>(r.y + r.height);
    return p.count(static_cast<int>(r.x), p.height - top, static_cast<int>(r.x + r.width), p.height - bottom, f);
}

// The watermark's teal (its bar and its lettering) and its light panel.
bool isTeal(glm::ivec3 c) { return c.b > c.r + 40 && c.g > c.r + 30 && c.r < 90; }
bool isLight(glm::ivec3 c) { return c.r > 200 && c.g > 200 && c.b > 200; }

TEST(ScreenshotDesktop, TheButtonWritesTheFrameWithItsWatermarkIntoThePicturesFolder) {
    const char* display = std::getenv("DISPLAY");
    if (!std::getenv("SDL_VIDEODRIVER") && !(display && *display)) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    fs::path dir = fs::temp_directory_path() / ("vireo-shot-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    fs::path pictures = dir / "Pictures" / "Shots";  // not there yet
    std::ofstream(dir / "config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    AppOptions options;
    options.dataDir = dir / "data";
    options.assetsDir = VIREO_ASSETS;
    AppRuntime app(options);
    DesktopApp front;
    std::string error;
    if (!front.open(error)) GTEST_SKIP() << "no display: " << error;
    app.setAudioDevice(&front.audio());
    ASSERT_TRUE(app.start(error)) << error;
    registerAutomation();
    front.attach(app, true);

    fs::path before = dir / "before.png";
    ASSERT_TRUE(app.automation().runScript("until_loaded\nframes 5\nscreenshot " + before.string() + "\n"));
    ASSERT_TRUE(app.automation().runScript("ui_click /Canvas/buttons/btnScreenshot\nwait 1.2\n"));

    std::vector<fs::path> shots;
    if (fs::exists(pictures))
        for (auto& e : fs::directory_iterator(pictures)) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u) << "in " << pictures;
    EXPECT_EQ(shots[0].filename().string().rfind("Vireo", 0), 0u);
    EXPECT_EQ(shots[0].extension(), ".png");
    EXPECT_EQ(app.automation().state().at("screenshot").at("lastPath").get<std::string>(), shots[0].string());

    Picture shot = readPng(shots[0]), plain = readPng(before);
    ASSERT_GT(shot.width, 0);
    ASSERT_EQ(shot.width, plain.width);
    SceneObject* mark = app.engine().scene()->findPath("/Canvas/filigran");
    ASSERT_NE(mark, nullptr);
    mark->setActive(true);  // hidden again by now; its place is what matters
    Rect r = mark->get<RectTransform>()->screenRect();
    mark->setActive(false);
    int area = static_cast<int>(r.width * r.height);
    ASSERT_GT(area, 1000);
    EXPECT_GT(countIn(shot, r, isLight), area / 2) << "the watermark's panel";
    int teal = countIn(shot, r, isTeal);
    EXPECT_GT(teal, area / 25) << "its bar and lettering";
    EXPECT_LT(countIn(plain, r, isTeal), teal / 4) << "the frame before the press has no watermark";

    std::error_code ec;
    if (!std::getenv("VIREO_KEEP_PICTURES")) fs::remove_all(dir, ec);
}

// A folder that cannot be made: one log line with the file and the reason, nothing left
// pending, and the next request is served again.
TEST(ScreenshotDesktop, AFileThatCannotBeWrittenIsLoggedWithItsReason) {
    fs::path dir = fs::temp_directory_path() / ("vireo-shot-fail-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "plain") << "a file, not a folder";
    std::vector<std::string> lines;
    int sink = addLogSink([&](std::string_view line) { lines.emplace_back(line); });
    WindowCapture capture;
    fs::path file = dir / "plain/Pictures/Vireo1_1__2025_0-0-0.png";
    capture.captureNextFrame(file);
    EXPECT_TRUE(capture.pending());
    capture.writePending(64, 64);
    removeLogSink(sink);
    EXPECT_FALSE(capture.pending());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("nothing written to " + file.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Not a directory"), std::string::npos) << lines[0];
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vireo::desktop
