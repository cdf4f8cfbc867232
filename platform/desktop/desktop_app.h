// The desktop front end: the atlas in a window.
//
// Usage: open() a window (false when there is no display: run headless instead), start
// the shared runtime, attach() it, then either run() the interactive loop or let an
// automation script drive frames. One drawn frame: SDL events into Input, the runtime's
// frame (Input::beginFrame, engine frame, GUI pass), the scene drawn, the buffers swapped.
// The interactive loop keeps the engine's fixed 1/60 s frames in step with the clock:
// when drawing is slower than that, it runs up to three extra engine frames before the
// next picture. Scripted runs take exactly one engine frame per drawn frame, and their
// input comes from the script alone. With sparseStartup, until the content is loaded, a
// picture is drawn at most every kStartupDrawInterval, the first one after the first
// interval: the loading screen needs no more, and a software renderer takes longer to
// draw it than the load chain takes.
#pragma once
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "screen_capture.h"
#include "sdl_audio.h"
#include "sdl_input.h"
#include "ui_renderer.h"
#include "window.h"

namespace vireo {
class AppRuntime;
namespace desktop {

// Adds `screenshot FILE` and `frame_time N [empty]` to the automation steps; they act on
// the open front end (an error without). attach() adds a "render" section to the dump.
void registerAutomation();

class DesktopApp {
public:
    explicit DesktopApp(WindowDesc desc = {});
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    bool open(std::string& error);
    // The window, its GL context and the scene's shaders on a thread of their own (the
    // context released at the end), so that the app starts and loads meanwhile; attach()
    // sets up the interface on the drawing thread once the result is in.
    std::future<bool> openInBackground(std::string& error);
    // The interface fonts rasterised and the engine's texts measured with them, on the
    // engine's thread before the app starts (the window is not needed for that).
    void prepareInterface();
    // Takes over the runtime's frames; `scripted`: one engine frame per drawn frame.
    void attach(AppRuntime& app, bool scripted, bool sparseStartup = false);
    // Until the window closes, the engine quits or `stop` says so.
    void run(const std::function<bool()>& stop);
    void frame();

    // Draws the current state again and writes it to a PNG file (nothing advances).
    bool screenshot(const std::string& file, std::string& error);
    // Frame time over `frames` drawn frames; `empty`: the window alone, no engine frame,
    // no scene. Returns a JSON object text.
    std::string measureFrames(int frames, bool empty);

    Window& window() { return *window_; }
    SceneRenderer& renderer() { return renderer_; }
    UiRenderer& ui() { return ui_; }
    SdlAudio& audio() { return audio_; }
    WindowCapture& capture() { return capture_; }
    bool closeRequested() const { return closeRequested_; }
    long picturesDrawn() const { return picturesDrawn_; }
    static DesktopApp* current();

private:
    bool openWindow(std::string& error);
    void setUpInterface();
    void pumpEvents();
    void draw();
    bool skipsStartupPicture();

    WindowDesc desc_;
    std::unique_ptr<Window> window_;
    SceneRenderer renderer_;
    UiRenderer ui_;
    SdlInput input_;
    SdlAudio audio_;
    WindowCapture capture_;
    AppRuntime* app_ = nullptr;
    bool scripted_ = true;
    bool interfaceSetUp_ = false;
    long picturesDrawn_ = 0;
    bool closeRequested_ = false;
    std::string uiFailure_;
    long engineFrames_ = 0;
    double clockStart_ = 0.0;
    bool startingUp_ = false;
    double lastPicture_ = -1.0;
};

}  // namespace desktop
}  // namespace vireo
