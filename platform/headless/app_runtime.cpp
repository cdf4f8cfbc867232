#include "app_runtime.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app_register.h"
#include "content/csvLoader.h"
#include "content_server.h"
#include "core/log.h"
#include "input/input.h"
#include "curl_http.h"
#include "sqlite_notes_outbox.h"
#include "sqlite_preferences.h"
#include "system_info.h"

#ifndef VIREO_DEFAULT_ASSETS
#define VIREO_DEFAULT_ASSETS "assets"
#endif

namespace vireo {

void SilentAudio::playOneShot(const AudioClip& clip, float volume) {
    lastClip = clip.name;
    lastVolume = volume;
    ++plays;
}

std::filesystem::path picturesFolderFrom(const std::string& text, const std::filesystem::path& home) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        const std::string key = "XDG_PICTURES_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value == "$HOME") return home;
        if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
        if (!value.empty() && value.front() == '/') return value;
    }
    return home / "Pictures";
}

std::filesystem::path picturesFolder() {
    const char* homeEnv = std::getenv("HOME");
    std::filesystem::path home = homeEnv && *homeEnv ? homeEnv : ".";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path configDir = config && *config ? std::filesystem::path(config) : home / ".config";
    std::ifstream in(configDir / "user-dirs.dirs");
    std::stringstream text;
    if (in) text << in.rdbuf();
    return picturesFolderFrom(text.str(), home);
}

std::filesystem::path RuntimeCapture::picturesFolder() const {
    return window ? window->picturesFolder() : vireo::picturesFolder();
}

void RuntimeCapture::captureNextFrame(const std::filesystem::path& file) {
    if (window) return window->captureNextFrame(file);
    log("screenshot: nothing written to " + file.string() + ": a run without a window draws no pixels");
}

std::string appUsage() {
    return "usage: vireo [options]\n"
           "  --headless            run without a window\n"
           "  --server URL          content server base address (default: an embedded server\n"
           "                        on a free loopback port serving the packaged content)\n"
           "  --data-dir DIR        the persistent data folder (preferences, notes, log)\n"
           "  --assets DIR          the packaged resources folder\n"
           "  --pref KEY=VALUE      write a preference before start-up (repeatable)\n"
           "  --scene NAME          the scene to start with (default vireo)\n"
           "  --exit-when-loaded    print the state once the content is loaded, then exit\n"
           "  --script FILE         run an automation script, then exit; its steps:\n" +
           Automation::usage() + "  --help                this text\n";
}

bool parseAppOptions(int argc, char** argv, AppOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") o.headless = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--exit-when-loaded") o.exitWhenLoaded = true;
        else if (a == "--server") {
            if (!value(o.serverUrl)) return false;
            if (o.serverUrl.empty() || o.serverUrl.back() != '/') o.serverUrl += '/';
        } else if (a == "--data-dir") {
            if (!value(v)) return false;
            o.dataDir = v;
        } else if (a == "--assets") {
            if (!value(v)) return false;
            o.assetsDir = v;
        } else if (a == "--script") {
            if (!value(o.script)) return false;
        } else if (a == "--scene") {
            if (!value(o.scene)) return false;
        } else if (a == "--pref") {
            if (!value(v)) return false;
            size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--pref needs KEY=VALUE";
                return false;
            }
            o.prefs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

AppRuntime::AppRuntime(AppOptions options) : options_(std::move(options)) {}

void AppRuntime::setAudioDevice(AudioDevice* device) {
    options_.audio = device;
    if (engine_) engine_->setAudio(device ? device : &audio_);
}

AppRuntime::~AppRuntime() {
    automation_.reset();
    engine_.reset();
    http_.reset();
    notes_.reset();
    prefs_.reset();
    if (server_) server_->stop();
    for (int id : logSinks_)
        if (id) removeLogSink(id);
}

bool AppRuntime::start(std::string& error) {
    std::filesystem::path dataDir = options_.dataDir.empty() ? defaultDataDir() : options_.dataDir;
    std::filesystem::path assets = options_.assetsDir.empty() ? std::filesystem::path(VIREO_DEFAULT_ASSETS) : options_.assetsDir;
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        error = "cannot create the data folder " + dataDir.string() + ": " + ec.message();
        return false;
    }
    logFile_ = std::make_unique<LogFile>(dataDir / "vireo.log");
    logSinks_[0] = addLogSink([](std::string_view line) { std::cerr << line << std::endl; });
    logSinks_[1] = addLogSink([this](std::string_view line) { logFile_->write(line); });

    prefs_ = std::make_unique<SqlitePreferences>(dataDir / "preferences.db");
    if (!prefs_->ok()) {
        error = "cannot open the preferences in " + dataDir.string();
        return false;
    }
    for (auto& [k, v] : options_.prefs) prefs_->setString(k, v);
    prefs_->flush();
    notes_ = std::make_unique<SqliteNotesOutbox>(dataDir / "notes.db");
    if (!notes_->ok()) {
        error = "cannot open the notes outbox in " + dataDir.string();
        return false;
    }

    baseUrl_ = options_.serverUrl;
    if (baseUrl_.empty()) {
        server::ServerDesc desc;
        desc.contentDir = assets / "data";
        desc.notesDir = dataDir / "userdata";
        desc.log = [](const std::string&) {};  // the embedded server's requests stay out of the atlas log
        server_ = std::make_unique<server::ContentServer>(std::move(desc));
        std::string serverError;
        if (!server_->start(&serverError)) {
            error = "cannot start the embedded content server: " + serverError;
            return false;
        }
        baseUrl_ = server_->baseUrl();
    }

    http_ = std::make_unique<CurlHttp>();
    EngineDesc desc;
    desc.assetsDir = assets;
    desc.persistentDataPath = dataDir;
    desc.preferences = prefs_.get();
    desc.notesOutbox = notes_.get();
    desc.http = http_.get();
    desc.audio = options_.audio ? options_.audio : &audio_;
    desc.capture = &capture_;
    desc.systemLanguage = systemLanguageName();
    desc.clock = [this] { return virtualTime_; };
    desc.replyWait = 1.0 / 60.0;
    desc.fieldOverrides["csvLoader.baseURL"] = baseUrl_;
    engine_ = std::make_unique<Engine>(std::move(desc));
    registerAppComponents();

    AutomationDriver driver;
    driver.frame = [this] { runFrame(); };
    automation_ = std::make_unique<Automation>(driver, std::cout);
    if (!engine_->loadScene(options_.scene)) {
        error = "cannot load the scene " + options_.scene;
        return false;
    }
    return true;
}

void AppRuntime::frame() {
    Input::beginFrame();
    if (http_->active() > 0) http_->poll(2);
    engine_->frame();
    engine_->guiPass();
    virtualTime_ += 1.0 / 60.0;
}

bool AppRuntime::runScriptFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        log("script: cannot read " + path);
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return automation_->runScript(ss.str());
}

}  // namespace vireo
