#include "desktop_app.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app_runtime.h"
#include "content/csvLoader.h"
#include "core/log.h"
#include "gl.h"
#include "render/renderer.h"
#include "screen_capture.h"

namespace vireo::desktop {
namespace {
DesktopApp* currentApp = nullptr;
constexpr double kFrameTime = 1.0 / 60.0;
constexpr int kMaxCatchUpFrames = 3;
constexpr double kStartupDrawInterval = 0.25;  // seconds between loading-screen pictures

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isEditingKey(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    SDL_Keycode k = e.key.keysym.sym;
    return k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_BACKSPACE;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
}  // namespace

DesktopApp::DesktopApp(WindowDesc desc) : desc_(std::move(desc)) {}

DesktopApp::~DesktopApp() {
    if (currentApp == this) currentApp = nullptr;
    if (app_) {
        app_->setFrameFunction(nullptr);
        app_->setCaptureDevice(nullptr);
    }
}

DesktopApp* DesktopApp::current() { return currentApp; }

bool DesktopApp::openWindow(std::string& error) {
    // VIREO_SAMPLES=0 turns multisampling off: a software renderer draws much faster so.
    if (const char* samples = std::getenv("VIREO_SAMPLES"); samples && *samples)
        desc_.samples = std::clamp(std::atoi(samples), 0, 16);
    window_ = Window::open(desc_, error);
    if (!window_) return false;
    if (!renderer_.init(window_->flavour(), error)) {
        error = "shaders: " + error;
        window_.reset();
        return false;
    }
    return true;
}

bool DesktopApp::open(std::string& error) {
    if (!openWindow(error)) return false;
    setUpInterface();
    return true;
}

void DesktopApp::setUpInterface() {
    interfaceSetUp_ = true;
    std::string uiError;
    if (!ui_.init(*window_, uiError)) uiFailure_ = uiError;
    currentApp = this;
}

std::future<bool> DesktopApp::openInBackground(std::string& error) {
    // SDL wants its events pumped on the thread that started its video: that is the main
    // thread. Only the window and its context, the slow part, are made on the other one.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    return std::async(std::launch::async | std::launch::deferred, [this, &error] {
        if (!openWindow(error)) return false;
        window_->releaseContext();
        return true;
    });
}

void DesktopApp::prepareInterface() {
    std::string uiError;
    if (ui_.prepareFonts(uiError)) ui_.measureTextWithFonts();
}

namespace {
void addRenderDumpSection() {
    Automation::addDumpSection([](nlohmann::json& state) {
        DesktopApp* app = DesktopApp::current();
        if (!app) return;
        const FrameStats& s = app->renderer().stats();
        glm::ivec2 d = app->window().drawableSize();
        state["render"] = {{"drawCalls", s.drawCalls},
                           {"triangles", s.triangles},
                           {"instances", s.instances},
                           {"meshesOnGpu", app->renderer().meshesOnGpu()},
                           {"drawable", {d.x, d.y}},
                           {"interfaceDrawCommands", app->ui().drawCommands()},
                           {"samples", app->window().samples()},
                           {"audio", app->audio().isOpen()}};
    });
}
}  // namespace

void DesktopApp::attach(AppRuntime& app, bool scripted, bool sparseStartup) {
    window_->makeCurrent();
    if (!interfaceSetUp_) setUpInterface();
    ui_.measureTextWithFonts();
    addRenderDumpSection();
    // Here rather than in open(): the runtime's log exists from now on.
    log("desktop: " + window_->rendererName() + ", " + std::to_string(window_->samples()) + "x multisampling");
    if (!uiFailure_.empty()) log("desktop: the interface is not drawn: " + uiFailure_);
    audio_.open();
    app_ = &app;
    scripted_ = scripted;
    glm::ivec2 d = window_->drawableSize();
    input_.setSizes(window_->windowSize(), d);
    app.engine().setScreenSize(d);
    app.setFrameFunction([this] { frame(); });
    app.setCaptureDevice(&capture_);
    engineFrames_ = 0;
    clockStart_ = now();
    startingUp_ = sparseStartup;
    // The first loading picture waits an interval too: a load that ends sooner shows its
    // first picture loaded, rather than paying a software renderer's slowest picture
    // (the shaders' first use) for a loading screen seen for a moment.
    lastPicture_ = sparseStartup ? now() : -1.0;
}

bool DesktopApp::skipsStartupPicture() {
    if (!startingUp_ || csvLoader::bInitialised) {
        startingUp_ = false;
        return false;
    }
    return lastPicture_ >= 0.0 && now() - lastPicture_ < kStartupDrawInterval && !capture_.pending();
}

void DesktopApp::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            closeRequested_ = true;
        } else if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                                 e.window.event == SDL_WINDOWEVENT_RESIZED)) {
            glm::ivec2 d = window_->drawableSize();
            input_.setSizes(window_->windowSize(), d);
            if (app_) app_->engine().setScreenSize(d);
        } else if (scripted_ && app_) {
            // A script is the only input of a scripted run: the real pointer (an X server's
            // pointer entering the window) would move its camera between steps.
        } else if (!ui_.handleEvent(e) || !isEditingKey(e)) {
            // While a text box has the keyboard, Return and Backspace edit its text only.
            input_.handle(e);
        }
    }
    input_.flushTouches();
}

void DesktopApp::draw() {
    const Scene* scene = app_ ? app_->engine().scene() : nullptr;
    const Camera* camera = scene ? Camera::main() : nullptr;
    glm::vec2 drawable = window_->drawableSize();
    renderer_.draw(scene, camera, drawable);
    if (app_) ui_.draw(scene, app_->engine().resources(), drawable);
}

void DesktopApp::frame() {
    pumpEvents();
    if (app_) {
        int steps = 1;
        if (!scripted_) {
            double due = (now() - clockStart_) / kFrameTime;
            // After a long stall (a slow load, a dragged window) start counting afresh
            // rather than racing to catch up.
            if (due - static_cast<double>(engineFrames_) > 4 * kMaxCatchUpFrames) {
                clockStart_ = now() - static_cast<double>(engineFrames_) * kFrameTime;
                due = static_cast<double>(engineFrames_);
            }
            steps = std::clamp(static_cast<int>(due - static_cast<double>(engineFrames_)), 1, 1 + kMaxCatchUpFrames);
        }
        for (int i = 0; i < steps; ++i) {
            app_->frame();
            ++engineFrames_;
        }
        if (skipsStartupPicture()) return;
    }
    draw();
    if (capture_.pending()) {
        glm::ivec2 d = window_->drawableSize();
        capture_.writePending(d.x, d.y);
    }
    window_->swap();
    ++picturesDrawn_;
    lastPicture_ = now();  // after the swap, where a software renderer does most of its work
}

void DesktopApp::run(const std::function<bool()>& stop) {
    while (!closeRequested_ && !(stop && stop()) && !(app_ && app_->engine().quitRequested())) {
        frame();
        // Without vertical sync (or when it is not honoured) do not draw faster than 60 Hz.
        double next = clockStart_ + static_cast<double>(engineFrames_) * kFrameTime;
        double wait = next - now();
        if (wait > 0.001) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
    if (closeRequested_ && app_) app_->engine().quit();
}

bool DesktopApp::screenshot(const std::string& file, std::string& error) {
    draw();
    glm::ivec2 d = window_->drawableSize();
    bool ok = writeFramebufferPng(file, d.x, d.y, error);
    window_->swap();
    return ok;
}

std::string DesktopApp::measureFrames(int frames, bool empty) {
    std::vector<double> ms;
    long drawCalls = 0;
    size_t triangles = 0, instances = 0;
    for (int i = 0; i < frames; ++i) {
        double t0 = now();
        if (empty) {
            pumpEvents();
            renderer_.draw(nullptr, nullptr, window_->drawableSize());
            window_->swap();
        } else {
            frame();
        }
        glFinish();
        ms.push_back((now() - t0) * 1000.0);
        drawCalls = renderer_.stats().drawCalls;
        triangles = renderer_.stats().triangles;
        instances = renderer_.stats().instances;
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double m : ms) sum += m;
    glm::ivec2 d = window_->drawableSize();
    nlohmann::json j = {{"mode", empty ? "empty" : "scene"},
                        {"frames", frames},
                        {"meanMs", frames ? sum / frames : 0.0},
                        {"medianMs", frames ? sorted[sorted.size() / 2] : 0.0},
                        {"drawCalls", drawCalls},
                        {"triangles", triangles},
                        {"instances", instances},
                        {"drawable", {d.x, d.y}},
                        {"samples", window_->samples()},
                        {"residentKB", residentKilobytes()}};
    return j.dump();
}

void registerAutomation() {
    Automation::addCommand("screenshot", "screenshot FILE     write the frame as drawn to a PNG file",
                           [](const std::vector<std::string>& args, std::string& error) {
                               if (args.size() != 1) return error = "needs one file name", false;
                               DesktopApp* app = DesktopApp::current();
                               if (!app) return error = "no window (headless run)", false;
                               return app->screenshot(args[0], error);
                           });
    Automation::addCommand(
        "frame_time", "frame_time N [empty] time N drawn frames (empty: the window alone); prints JSON",
        [](const std::vector<std::string>& args, std::string& error) {
            if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "empty"))
                return error = "needs a frame count and optionally \"empty\"", false;
            int n = 0;
            try {
                n = std::stoi(args[0]);
            } catch (...) {
                n = 0;
            }
            if (n <= 0 || n > 100000) return error = "bad frame count " + args[0], false;
            DesktopApp* app = DesktopApp::current();
            if (!app) return error = "no window (headless run)", false;
            std::cout << "{\"frameTime\":" << app->measureFrames(n, args.size() == 2) << "}" << std::endl;
            return true;
        });
}

}  // namespace vireo::desktop
