// The atlas in a browser: the desktop front end's window, renderers, input and sound on
// WebGL 2, driven by the browser's frame callback, with the devices of web_devices.h.
//
// Start-up (pre.js has mounted the persistent folder from IndexedDB before main runs):
// the page's query string gives the options (?scene=NAME&pref=KEY=VALUE&samples=N), the
// canvas its size and pixel ratio, navigator.language the system language, and the
// page's folder the content address (the server puts the content at data/ beside the
// page). Each browser frame pumps SDL's events, runs the engine frames due (fixed 1/60 s
// steps, at most three extra to catch up), and draws. The JavaScript side reaches the
// automation through vireo_dump() and vireo_step() (see shell.html's window.vireo).
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app_register.h"
#include "gl.h"
#include "automation/Automation.h"
#include "content/csvLoader.h"
#include "core/log.h"
#include "engine.h"
#include "input/input.h"
#include "json_notes_outbox.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "scene_renderer.h"
#include "sdl_audio.h"
#include "sdl_input.h"
#include "ui/ui.h"
#include "ui_renderer.h"
#include "web_devices.h"
#include "window.h"

namespace vireo::web {
namespace {

constexpr double kFrameTime = 1.0 / 60.0;
constexpr int kMaxCatchUpFrames = 3;

EM_JS(void, js_console_log, (const char* line), { console.log(UTF8ToString(line)); });
EM_JS(void, js_want_media, (const char* path), {
    if (typeof vireoMedia !== 'undefined') vireoMedia.want(UTF8ToString(path));
});
EM_JS(int, js_media_fetched, (), { return typeof vireoMedia !== 'undefined' ? vireoMedia.fetched : 0; });
EM_JS(void, js_keyboard, (int on), {
    if (typeof vireoKeyboard !== 'undefined') vireoKeyboard.show(!!on);
});
EM_JS(void, js_first_frame, (), {
    if (typeof vireoShell !== 'undefined') vireoShell.firstFrame();
});
EM_JS(void, js_offline_language, (const char* lang), {
    if (typeof vireoOffline !== 'undefined') vireoOffline.setLanguage(UTF8ToString(lang));
});
EM_JS(void, js_offline_keep_clear, (double cssPixels), {
    if (typeof vireoOffline !== 'undefined') vireoOffline.keepClearBelow(cssPixels);
});

// How often the bottom controls' height is looked up again for the offline indicator.
constexpr long kLayoutCheckFrames = 30;

// Sound through SDL once the page has had a user gesture (browsers keep an audio context
// made earlier suspended); until then clips are dropped, not queued.
class GestureAudio : public AudioDevice {
public:
    void playOneShot(const AudioClip& clip, float volume) override {
        if (!sdl.isOpen()) return;
        long before = sdl.voicesStarted();
        sdl.playOneShot(clip, volume);
        if (sdl.voicesStarted() != before) lastStarted = clip.name;
    }
    desktop::SdlAudio sdl;
    std::string lastStarted;  // the last clip that reached the device
};

// The interface's buttons and fields as shown now, in screen pixels (bottom-left origin),
// cut to the screen: what the page's own overlays must leave uncovered.
std::vector<Rect> interfaceControls(const Scene* scene, glm::vec2 screen) {
    std::vector<Rect> rects;
    if (!scene) return rects;
    const Rect whole{0, 0, screen.x, screen.y};
    for (Selectable* s : scene->findComponents<Selectable>()) {
        auto* component = dynamic_cast<Component*>(s);
        auto* rt = component ? component->object()->get<RectTransform>() : nullptr;
        if (!rt) continue;
        Rect r = rt->screenRect().intersect(whole);
        if (r.width > 0 && r.height > 0) rects.push_back(r);
    }
    return rects;
}

// Screen pixels from the bottom edge that the controls along it take: the highest top of
// those that reach into the lowest sixth of the screen.
float bottomControlsHeight(const std::vector<Rect>& controls, glm::vec2 screen) {
    float top = 0;
    for (const Rect& r : controls)
        if (r.y < screen.y / 6) top = std::max(top, r.yMax());
    return top;
}

struct Options {
    std::string scene = "vireo";
    std::vector<std::pair<std::string, std::string>> prefs;
    int samples = 4;
};

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "scene" && !value.empty()) {
            o.scene = value;
        } else if (key == "pref") {
            size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                log("web: pref needs KEY=VALUE, ignored: " + value);
                continue;
            }
            o.prefs.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (key == "samples") {
            o.samples = std::clamp(std::atoi(value.c_str()), 0, 16);
        } else {
            log("web: unknown page option ignored: " + key);
        }
    }
    return true;
}

class WebApp {
public:
    bool start(const Options& options, std::string& error);
    void browserFrame();
    void engineFrame();
    void draw();
    nlohmann::json state() const { return automation_->state(); }
    bool step(const std::string& line, std::string& output);
    void startAudio();
    void flush() { prefs_->flush(); }
    nlohmann::json webState();
    nlohmann::json controlsJson() const;
    std::ostream& out() { return automationOut_; }
    // Time of `frames` drawn frames, each one engine frame and a full draw waited for (a
    // one-pixel read: WebGL's glFinish does not wait for the GPU process).
    nlohmann::json measureFrames(int frames);
    void captureNow(const std::string& file);

private:
    void pumpEvents();
    std::unique_ptr<JsonPreferences> prefs_;
    std::unique_ptr<JsonNotesOutbox> notes_;
    FetchHttp http_;
    WebCapture capture_;
    GestureAudio audio_;
    std::unique_ptr<desktop::Window> window_;
    desktop::SceneRenderer renderer_;
    desktop::UiRenderer ui_;
    desktop::SdlInput input_;
    std::unique_ptr<Engine> engine_;
    std::ostringstream automationOut_;
    std::unique_ptr<Automation> automation_;
    double virtualTime_ = 0.0;
    double clockStart_ = 0.0;
    long engineFrames_ = 0;
    bool drawn_ = false;
    const void* prefetchedFor_ = nullptr;
    bool keyboardShown_ = false;
    bool uiReady_ = false;
    int mediaFetched_ = 0;
    std::string offlineLanguage_;
    float keptClear_ = -1;
    long layoutCheckedAt_ = -kLayoutCheckFrames;
    void tellOfflineIndicator();
};

double nowSeconds() { return emscripten_get_now() / 1000.0; }

bool WebApp::start(const Options& options, std::string& error) {
    prefs_ = std::make_unique<JsonPreferences>(std::string(kPersistentDir) + "/preferences.json", syncPersistentFolder);
    for (auto& [k, v] : options.prefs) prefs_->setString(k, v);
    prefs_->flush();
    notes_ = std::make_unique<JsonNotesOutbox>(std::string(kPersistentDir) + "/notes-outbox.json", syncPersistentFolder,
                                               persistentFolderSynced);

    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
    desktop::WindowDesc desc;
    desc.width = std::max(1, static_cast<int>(std::lround(cssWidth)));
    desc.height = std::max(1, static_cast<int>(std::lround(cssHeight)));
    desc.flavour = desktop::GlFlavour::Es30;
    desc.samples = options.samples;
    window_ = desktop::Window::open(desc, error);
    if (!window_) return false;
    if (!renderer_.init(desktop::GlFlavour::Es30, error)) {
        error = "shaders: " + error;
        return false;
    }
    std::string uiError;
    uiReady_ = ui_.init(*window_, uiError);
    ui_.measureTextWithFonts();
    glm::ivec2 drawable = window_->drawableSize();
    log("web: " + window_->rendererName() + ", canvas " + std::to_string(desc.width) + "x" +
        std::to_string(desc.height) + " css px, " + std::to_string(drawable.x) + "x" + std::to_string(drawable.y) +
        " px, " + std::to_string(window_->samples()) + "x multisampling");
    if (!uiReady_) log("web: the interface is not drawn: " + uiError);
    input_.setSizes(window_->windowSize(), drawable);

    EngineDesc e;
    e.assetsDir = "/assets";
    e.persistentDataPath = kPersistentDir;
    e.preferences = prefs_.get();
    e.notesOutbox = notes_.get();
    e.http = &http_;
    e.audio = &audio_;
    e.capture = &capture_;
    e.systemLanguage = browserLanguage();
    e.clock = [this] { return virtualTime_; };
    e.screenSize = drawable;
    e.pixelRatio = static_cast<float>(emscripten_get_device_pixel_ratio());
    // A page cannot close itself; stopping the loop would only leave it dead.
    e.canQuit = false;
    std::string base = pageBaseUrl();
    e.fieldOverrides["csvLoader.baseURL"] = base;
    log("web: content from " + base + "data/, system language " + e.systemLanguage);
    engine_ = std::make_unique<Engine>(std::move(e));
    registerAppComponents();

    AutomationDriver driver;
    driver.frame = [this] {
        engineFrame();
        draw();
    };
    automation_ = std::make_unique<Automation>(driver, automationOut_);
    if (!engine_->loadScene(options.scene)) {
        error = "cannot load the scene " + options.scene;
        return false;
    }
    clockStart_ = nowSeconds();
    return true;
}

void WebApp::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                          e.window.event == SDL_WINDOWEVENT_RESIZED)) {
            glm::ivec2 d = window_->drawableSize();
            input_.setSizes(window_->windowSize(), d);
            engine_->setScreenSize(d);
            continue;
        }
        bool editing = (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) &&
                       (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER ||
                        e.key.keysym.sym == SDLK_BACKSPACE);
        // While a text box has the keyboard, Return and Backspace edit its text only.
        if (!(uiReady_ && ui_.handleEvent(e) && editing)) input_.handle(e);
    }
    input_.flushTouches();
}

void WebApp::engineFrame() {
    Input::beginFrame();
    engine_->frame();
    engine_->guiPass();
    virtualTime_ += kFrameTime;
    ++engineFrames_;
}

void WebApp::draw() {
    const Scene* scene = engine_->scene();
    const Camera* camera = scene ? Camera::main() : nullptr;
    glm::vec2 drawable = window_->drawableSize();
    renderer_.draw(scene, camera, drawable);
    if (uiReady_) ui_.draw(scene, engine_->resources(), drawable);
    capture_.afterDraw(static_cast<int>(drawable.x), static_cast<int>(drawable.y));
}

void WebApp::browserFrame() {
    pumpEvents();
    double due = (nowSeconds() - clockStart_) / kFrameTime;
    // After a stall (a background tab, a slow load) count afresh rather than race.
    if (due - static_cast<double>(engineFrames_) > 4 * kMaxCatchUpFrames) {
        clockStart_ = nowSeconds() - static_cast<double>(engineFrames_) * kFrameTime;
        due = static_cast<double>(engineFrames_);
    }
    int steps = std::clamp(static_cast<int>(due - static_cast<double>(engineFrames_)), 1, 1 + kMaxCatchUpFrames);
    for (int i = 0; i < steps; ++i) engineFrame();
    // A selected point's sheet shows its sign and schema and may speak its name: fetch them
    // now, ahead of the background queue, so that they are there when the sheet opens.
    if (csvLoader::selectedPoint != prefetchedFor_) {
        prefetchedFor_ = csvLoader::selectedPoint;
        if (const auto* p = csvLoader::selectedPoint) {
            for (const std::string& path :
                 {"textures/signes/" + p->Id + ".png", "textures/shemas/" + p->numFr + "_FR.jpg",
                  "textures/shemas/" + p->numEn + "_EN.jpg", "sound/voix/" + p->Id + ".ogg", "sound/voix/" + p->Id + ".wav"})
                js_want_media(("/assets/" + path).c_str());
        }
    }
    // Files that came since: the interface looks again for the pictures it missed, and so
    // do the sheets and the chart viewer.
    if (int fetched = js_media_fetched(); fetched != mediaFetched_) {
        mediaFetched_ = fetched;
        ui_.forgetMissingPictures();
        engine_->noteResourcesArrived();
    }
    draw();
    // While a text box is edited the page focuses a hidden text field, so that a phone
    // shows its keyboard; what is typed there comes back through vireo_text().
    bool editing = uiReady_ && ui_.editingText();
    if (editing != keyboardShown_) {
        keyboardShown_ = editing;
        js_keyboard(editing ? 1 : 0);
    }
    if (!drawn_) {
        drawn_ = true;
        js_first_frame();
    }
    tellOfflineIndicator();
}

// The page's offline indicator speaks the atlas's language and stays above its bottom
// buttons.
void WebApp::tellOfflineIndicator() {
    if (csvLoader::languageShort != offlineLanguage_) {
        offlineLanguage_ = csvLoader::languageShort;
        js_offline_language(offlineLanguage_.c_str());
    }
    if (engineFrames_ - layoutCheckedAt_ < kLayoutCheckFrames) return;
    layoutCheckedAt_ = engineFrames_;
    glm::vec2 drawable = window_->drawableSize();
    float clear = bottomControlsHeight(interfaceControls(engine_->scene(), drawable), drawable) /
                  static_cast<float>(emscripten_get_device_pixel_ratio());
    if (std::fabs(clear - keptClear_) >= 1.0f) {
        keptClear_ = clear;
        js_offline_keep_clear(clear);
    }
}

bool WebApp::step(const std::string& line, std::string& output) {
    automationOut_.str("");
    bool ok = automation_->runStep(line);
    output = automationOut_.str();
    return ok;
}

extern "C" void vireo_js_helpers();

void WebApp::startAudio() {
    if (audio_.sdl.isOpen()) return;
    vireo_js_helpers();
    audio_.sdl.open();
}

nlohmann::json WebApp::controlsJson() const {
    glm::vec2 drawable = window_->drawableSize();
    nlohmann::json list = nlohmann::json::array();
    for (const Rect& r : interfaceControls(engine_->scene(), drawable)) list.push_back({r.x, r.y, r.width, r.height});
    return list;
}

nlohmann::json WebApp::webState() {
    glm::ivec2 d = window_->drawableSize(), w = window_->windowSize();
    const desktop::FrameStats& stats = renderer_.stats();
    return {{"audio", audio_.sdl.isOpen()},
            {"canvas", {w.x, w.y}},
            {"drawable", {d.x, d.y}},
            {"pixelRatio", emscripten_get_device_pixel_ratio()},
            {"samples", window_->samples()},
            {"drawCalls", stats.drawCalls},
            {"triangles", stats.triangles},
            {"interfaceDrawCommands", ui_.drawCommands()},
            {"engineFrames", engineFrames_},
            {"voices", {{"started", audio_.sdl.voicesStarted()}, {"playing", audio_.sdl.voicesPlaying()},
                        {"last", audio_.lastStarted}}},
            {"interfaceControls", controlsJson()},
            {"httpActive", http_.active()},
            {"preferencesUnsaved", prefs_->dirty()},
            {"screenshotsOffered", capture_.saved()}};
}

nlohmann::json WebApp::measureFrames(int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        double t0 = emscripten_get_now();
        engineFrame();
        draw();
        unsigned char pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        ms.push_back(emscripten_get_now() - t0);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double m : ms) sum += m;
    glm::ivec2 d = window_->drawableSize();
    return {{"mode", "scene"},
            {"frames", frames},
            {"meanMs", frames ? sum / frames : 0.0},
            {"medianMs", frames ? sorted[sorted.size() / 2] : 0.0},
            {"drawCalls", renderer_.stats().drawCalls},
            {"triangles", renderer_.stats().triangles},
            {"drawable", {d.x, d.y}},
            {"samples", window_->samples()}};
}

void WebApp::captureNow(const std::string& file) {
    capture_.captureNextFrame(file);
    draw();
}

WebApp* app = nullptr;
std::string lastReply;

// The desktop's screenshot and frame_time steps, for the page; and the page's own state.
void registerWebAutomation() {
    Automation::addCommand("screenshot", "screenshot FILE     offer the frame as drawn as a PNG download named FILE",
                           [](const std::vector<std::string>& args, std::string& error) {
                               if (args.size() != 1) return error = "needs one file name", false;
                               app->captureNow(args[0]);
                               return true;
                           });
    Automation::addCommand("frame_time", "frame_time N        time N drawn frames; prints JSON",
                           [](const std::vector<std::string>& args, std::string& error) {
                               int n = args.size() == 1 ? std::atoi(args[0].c_str()) : 0;
                               if (n <= 0 || n > 10000) return error = "needs a frame count (1-10000)", false;
                               app->out() << "{\"frameTime\":" << app->measureFrames(n).dump() << "}" << std::endl;
                               return true;
                           });
    Automation::addDumpSection([](nlohmann::json& state) {
        if (app) state["web"] = app->webState();
    });
}

}  // namespace
}  // namespace vireo::web

using vireo::web::app;
using vireo::web::lastReply;

extern "C" {
// The automation state as JSON text (valid until the next call).
EMSCRIPTEN_KEEPALIVE const char* vireo_dump() {
    lastReply = app ? app->state().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
    return lastReply.c_str();
}
// Runs one automation step; JSON {"ok": bool, "output": text printed by the step}.
EMSCRIPTEN_KEEPALIVE const char* vireo_step(const char* line) {
    nlohmann::json reply = {{"ok", false}, {"output", ""}};
    if (app) {
        std::string output;
        reply["ok"] = app->step(line ? line : "", output);
        reply["output"] = output;
    }
    lastReply = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return lastReply.c_str();
}
// Called by the page inside the first user gesture.
EMSCRIPTEN_KEEPALIVE void vireo_start_audio() {
    if (app) app->startAudio();
}
// Called by the page when it is hidden or closed: every preference write made durable.
EMSCRIPTEN_KEEPALIVE void vireo_flush() {
    if (app) app->flush();
}
// Text typed in the page's hidden text field, as SDL text events (at most 31 bytes each,
// cut between characters).
EMSCRIPTEN_KEEPALIVE void vireo_text(const char* utf8) {
    std::string text = utf8 ? utf8 : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t n = std::min<size_t>(text.size() - at, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        while (n > 0 && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) --n;
        if (n == 0) break;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.timestamp = SDL_GetTicks();
        std::memcpy(e.text.text, text.data() + at, n);
        e.text.text[n] = '\0';
        SDL_PushEvent(&e);
        at += n;
    }
}
// 1 once the content is loaded.
EMSCRIPTEN_KEEPALIVE int vireo_loaded() { return vireo::csvLoader::bInitialised ? 1 : 0; }
}

int main(int argc, char** argv) {
    vireo::addLogSink([](std::string_view line) { vireo::web::js_console_log(std::string(line).c_str()); });
    vireo::web::Options options;
    vireo::web::parseOptions(argc, argv, options);
    vireo::web::registerWebAutomation();
    static vireo::web::WebApp instance;
    std::string error;
    if (!instance.start(options, error)) {
        vireo::log("web: cannot start: " + error);
        return 1;
    }
    app = &instance;
    emscripten_set_main_loop([] { app->browserFrame(); }, 0, false);
    return 0;
}
