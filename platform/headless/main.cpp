// vireo: the atlas. It opens a window when a display is there (and the desktop front end
// was built); with --headless, or without a display, it runs without one: it loads the
// content, runs the automation script if one is given, and prints the state.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "app_register.h"
#include "app_runtime.h"
#ifdef VIREO_DESKTOP
#include "desktop_app.h"
#endif

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

#ifdef VIREO_DESKTOP
void whileOpening(const std::future<bool>& opening, vireo::AppRuntime& app) {
    using namespace std::chrono;
    auto next = steady_clock::now();
    while (opening.wait_for(seconds(0)) == std::future_status::timeout && !stopRequested) {
        next += duration_cast<steady_clock::duration>(duration<double>(1.0 / 60.0));
        app.runFrame();
        std::this_thread::sleep_until(next);
    }
}
#endif
}  // namespace

int main(int argc, char** argv) {
#ifdef VIREO_DESKTOP
    vireo::desktop::registerAutomation();
#endif
    // The subsystems' script steps are listed by --help and by a usage error too.
    vireo::registerAppComponents();
    vireo::AppOptions options;
    std::string error;
    if (!vireo::parseAppOptions(argc, argv, options, error)) {
        std::cerr << error << "\n" << vireo::appUsage();
        return 2;
    }
    if (options.help) {
        std::cout << vireo::appUsage();
        return 0;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // Made before the window, so that the window (which drives its frames) goes first.
    vireo::AppRuntime app(options);
#ifdef VIREO_DESKTOP
    // The window and its GL context open while the app starts: on a software renderer
    // they take longer than building the scene. Declared after the window, so that an
    // early return waits for the opening before the window goes.
    std::unique_ptr<vireo::desktop::DesktopApp> window;
    std::string windowError;
    std::future<bool> opening;
    if (!options.headless) {
        window = std::make_unique<vireo::desktop::DesktopApp>();
        opening = window->openInBackground(windowError);
        window->prepareInterface();
    }
#else
    if (!options.headless) std::cerr << "vireo: built without the desktop front end; running headless\n";
#endif

    if (!app.start(error)) {
        std::cerr << error << "\n";
        return 1;
    }
#ifdef VIREO_DESKTOP
    // Unscripted, the load goes on while the window opens, at a window's frame rate (a
    // script counts its frames from the first drawn one).
    if (window && options.script.empty()) whileOpening(opening, app);
    if (window && !opening.get()) {
        std::cerr << "vireo: " << windowError << "; running headless\n";
        window.reset();
    }
    if (window) app.setAudioDevice(&window->audio());
    if (window) window->attach(app, !options.script.empty() || options.exitWhenLoaded, options.script.empty());
#endif
    if (!options.script.empty()) return app.runScriptFile(options.script) ? 0 : 1;
#ifdef VIREO_DESKTOP
    if (window && !options.exitWhenLoaded) {
        window->run([] { return stopRequested != 0; });
        return 0;
    }
#endif
    if (!app.automation().untilLoaded()) {
        std::cerr << "content not loaded after 120 s\n";
        return 1;
    }
#ifdef VIREO_DESKTOP
    // A load that ended while the window opened is drawn once, as the window shows it.
    if (window && window->picturesDrawn() == 0) app.runFrame();
#endif
    std::cout << app.automation().state().dump() << std::endl;
    if (options.exitWhenLoaded) return 0;
    // Keep running (uploads, timed calls) until asked to stop.
    while (!stopRequested && !app.engine().quitRequested()) {
        app.runFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return 0;
}
