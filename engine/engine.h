// The engine: one running scene, its frame loop, and the devices the platform provides.
//
// A platform fills an EngineDesc (sokol style: zero values are sensible; a missing device
// simply does nothing), constructs the Engine, loads the first scene by name and calls
// frame() in its loop. Order inside a frame: the clock is read and HTTP is polled; every
// component not started yet starts; every component's update(); deferred sequences whose
// wait ended resume and due timed calls fire; every lateUpdate(); objects whose
// destruction was asked are removed; a scene load asked during the frame happens. The
// platform then runs the GUI pass (guiPass(): every component's onGui() once per GUI event
// of the frame, see gui/gui.h) and draws.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "devices.h"
#include "resources/resources.h"
#include "scene/scene.h"
#include "scene/sequence.h"

namespace vireo {

struct EngineDesc {
    std::filesystem::path assetsDir;            // packaged resources
    std::filesystem::path persistentDataPath;   // the app's own data folder
    PreferencesStore* preferences = nullptr;
    HttpClient* http = nullptr;
    NotesOutbox* notesOutbox = nullptr;
    AudioDevice* audio = nullptr;
    ScreenCapture* capture = nullptr;
    std::function<double()> clock;              // seconds since start; default: steady clock
    std::function<std::tm()> localTime;         // the local date and time; default: the system's
    std::string systemLanguage = "English";     // the device language's English name
    glm::vec2 screenSize{1280, 800};
    // Screen pixels per density-independent pixel (a browser's CSS pixel): 1 on an ordinary
    // monitor, 2 to 4 on phones.
    float pixelRatio = 1.0f;
    std::function<void()> quit;                 // ends the platform's loop
    // False where the application cannot close itself (a browser page): nothing offers to quit.
    bool canQuit = true;
    // How long a frame may wait, in real seconds, for replies that sequences wait for
    // (WaitForReply); replies that are in are taken within the frame in any case. A front
    // end whose frames are slow to draw waits a frame's time, so that a chain of requests
    // is not held to one step per drawn frame.
    double replyWait = 0.0;
    // Component settings that win over every scene's own ("csvLoader.baseURL" -> value).
    std::map<std::string, nlohmann::json> fieldOverrides;
};

class Engine {
public:
    explicit Engine(EngineDesc desc);
    ~Engine();
    static Engine& current();
    static bool exists();

    // Scene management. loadScene replaces the running scene at once (start-up, tests);
    // requestSceneLoad does it at the end of the current frame (a reload from a component).
    bool loadScene(const std::string& name);
    void requestSceneLoad(const std::string& name);
    Scene* scene() const { return scene_.get(); }

    void frame();
    // Layout, the frame's input events, then a repaint; reads the input of the last frame.
    void guiPass();
    long frameCount() const { return frameCount_; }
    double time() const { return time_; }            // time at the start of the frame
    double deltaTime() const { return deltaTime_; }

    // Deferred sequences and timed calls owned by a component.
    void startSequence(Component* owner, Sequence&& sequence) { sequences_.start(owner, std::move(sequence)); }
    void invoke(Component* owner, double delaySeconds, std::function<void()> fn) {
        sequences_.invoke(owner, delaySeconds, std::move(fn), time_);
    }
    const SequenceScheduler& sequences() const { return sequences_; }

    Resources& resources() { return resources_; }
    // Counts the times files came in after start (a browser's background download), so
    // that what found a resource missing can look again.
    long resourceArrivals() const { return resourceArrivals_; }
    void noteResourcesArrived() { ++resourceArrivals_; }
    PreferencesStore* preferences() const { return desc_.preferences; }
    HttpClient* http() const { return desc_.http; }
    NotesOutbox* notesOutbox() const { return desc_.notesOutbox; }
    AudioDevice* audio() const { return desc_.audio; }
    ScreenCapture* capture() const { return desc_.capture; }
    std::tm localTime() const;
    const std::filesystem::path& persistentDataPath() const { return desc_.persistentDataPath; }
    const std::string& systemLanguage() const { return desc_.systemLanguage; }
    glm::vec2 screenSize() const { return desc_.screenSize; }
    void setScreenSize(glm::vec2 size) { desc_.screenSize = size; }
    void setAudio(AudioDevice* audio) { desc_.audio = audio; }
    float pixelRatio() const { return desc_.pixelRatio; }
    bool canQuit() const { return desc_.canQuit; }
    void setCanQuit(bool can) { desc_.canQuit = can; }
    void setPixelRatio(float ratio) { desc_.pixelRatio = ratio; }
    void quit();
    bool quitRequested() const { return quitRequested_; }

    // Writes a whole text file inside the persistent data folder (UTF-8, no byte-order
    // mark), replacing it atomically. Throws std::runtime_error on failure.
    void writeTextFile(const std::string& fileName, const std::string& text) const;

private:
    // The components of active objects in tree order: those not started yet, and the started
    // ones that take part in each phase. Taken again only when the tree or an active flag
    // changed, a component started or one turned out to skip a step.
    struct PhaseLists {
        const Scene* scene = nullptr;
        long structure = -1, baseSteps = -1;
        std::vector<Component*> unstarted, updating, lateUpdating, gui;
    };
    const PhaseLists& phaseLists();
    bool mayRun(const Component* c) const;
    void takeReplies();
    void runPhase(std::vector<Component*> PhaseLists::*list, void (Component::*step)());
    void unloadScene();
    PhaseLists lists_;
    EngineDesc desc_;
    Resources resources_;
    std::unique_ptr<Scene> scene_;
    SequenceScheduler sequences_;
    std::string pendingScene_;
    long frameCount_ = 0;
    long resourceArrivals_ = 0;
    double time_ = 0.0, deltaTime_ = 0.0, startClock_ = 0.0;
    bool quitRequested_ = false;
};

// Shorthands for app code.
inline PreferencesStore& preferences() { return *Engine::current().preferences(); }

}  // namespace vireo
