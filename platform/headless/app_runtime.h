// What every native front end shares: options, the data folder, the preferences, the
// content server (embedded when none is given), the engine with its devices, the main
// scene and the automation interface.
#pragma once
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/Automation.h"
#include "core/log.h"
#include "engine.h"

namespace vireo {
namespace server {
class ContentServer;
}
class SqlitePreferences;
class SqliteNotesOutbox;
class CurlHttp;

struct AppOptions {
    bool headless = false;
    bool help = false;
    bool exitWhenLoaded = false;
    std::string serverUrl;                                  // empty: embedded server
    std::filesystem::path dataDir;                          // empty: the XDG default
    std::filesystem::path assetsDir;                        // empty: the built-in default
    std::vector<std::pair<std::string, std::string>> prefs; // written before start-up
    std::string script;
    std::string scene = "vireo";
    AudioDevice* audio = nullptr;                            // empty: plays nothing
};

bool parseAppOptions(int argc, char** argv, AppOptions& options, std::string& error);
std::string appUsage();

// The user's pictures folder named by XDG_PICTURES_DIR in the text of a user-dirs.dirs file
// ("$HOME/..." or an absolute path); `home`/Pictures when the file does not name one.
std::filesystem::path picturesFolderFrom(const std::string& userDirsText, const std::filesystem::path& home);
// The same from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config/user-dirs.dirs).
std::filesystem::path picturesFolder();

// The screen capture the engine sees: the window's when a front end drew one in
// (setCaptureDevice), else a headless one that has no pixels and says so in the log.
class RuntimeCapture : public ScreenCapture {
public:
    std::filesystem::path picturesFolder() const override;
    void captureNextFrame(const std::filesystem::path& file) override;
    ScreenCapture* window = nullptr;
};

// Plays nothing: the headless platform has no sound output; it remembers what it was given.
class SilentAudio : public AudioDevice {
public:
    void playOneShot(const AudioClip& clip, float volume) override;
    std::string lastClip;
    float lastVolume = 0;
    int plays = 0;
};

class AppRuntime {
public:
    explicit AppRuntime(AppOptions options);
    ~AppRuntime();
    // A windowed front end brings its sound output, before or after start().
    void setAudioDevice(AudioDevice* device);
    // A windowed front end writes screenshots from what it draws; nullptr: none again.
    // May be called after start().
    void setCaptureDevice(ScreenCapture* device) { capture_.window = device; }
    bool start(std::string& error);
    // One headless frame: the fixed frame time, and a short wait on the network while
    // requests are under way so that scripted runs do not spin.
    void frame();
    bool runScriptFile(const std::string& path);
    // A windowed front end replaces the headless frame with its own (input, frame, drawing).
    void setFrameFunction(std::function<void()> frame) { frameFunction_ = std::move(frame); }
    void runFrame() { frameFunction_ ? frameFunction_() : frame(); }
    Engine& engine() { return *engine_; }
    Automation& automation() { return *automation_; }
    const std::string& baseUrl() const { return baseUrl_; }

private:
    AppOptions options_;
    std::unique_ptr<LogFile> logFile_;
    int logSinks_[2] = {0, 0};
    std::unique_ptr<server::ContentServer> server_;
    std::unique_ptr<SqlitePreferences> prefs_;
    std::unique_ptr<SqliteNotesOutbox> notes_;
    std::unique_ptr<CurlHttp> http_;
    SilentAudio audio_;
    RuntimeCapture capture_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Automation> automation_;
    std::string baseUrl_;
    double virtualTime_ = 0.0;
    std::function<void()> frameFunction_;
};

}  // namespace vireo
