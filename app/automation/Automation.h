// The automation interface: a script of steps that drives the atlas and prints its state.
//
// One step per line ("#" starts a comment):
//   frames N        run N frames at the fixed frame time
//   wait SECONDS    run frames at the fixed frame time for that long
//   until_loaded    run frames until the content is loaded (gives up after 120 s of real time)
//   dump            print the state as one JSON object on stdout
// Subsystems add their own steps (addCommand) and dump keys (addDumpSection).
#pragma once
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vireo {

// What the automation needs from the platform: running one whole frame.
struct AutomationDriver {
    std::function<void()> frame;          // input, engine frame, drawing, GUI pass
    double frameTime = 1.0 / 60.0;        // the fixed frame time of scripted runs
};

class Automation {
public:
    using Command = std::function<bool(const std::vector<std::string>& args, std::string& error)>;
    // A plain function, so that adding one twice (subsystems register again on a new run)
    // adds it once.
    using DumpSection = void (*)(nlohmann::json& state);

    explicit Automation(AutomationDriver driver, std::ostream& out);
    static void addCommand(const std::string& name, const std::string& usage, Command command);
    static void addDumpSection(DumpSection section);
    static std::string usage();
    // A step's number argument: the whole word is a finite decimal number.
    static bool number(const std::string& word, float& out);

    // Runs every step; returns false (after logging the line) at the first failing step.
    bool runScript(const std::string& text);
    bool runStep(const std::string& line);
    nlohmann::json state() const;
    void runFrames(long count);
    bool untilLoaded(double maxRealSeconds = 120.0);

private:
    AutomationDriver driver_;
    std::ostream& out_;
};

}  // namespace vireo
