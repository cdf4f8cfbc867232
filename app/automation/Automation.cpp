#include "automation/Automation.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <ostream>
#include <sstream>

#include "content/csvLoader.h"
#include "core/log.h"

namespace vireo {
namespace {
struct Registered {
    std::string usage;
    Automation::Command command;
};
std::map<std::string, Registered>& commands() {
    static std::map<std::string, Registered> all;
    return all;
}
std::vector<Automation::DumpSection>& sections() {
    static std::vector<Automation::DumpSection> all;
    return all;
}

template <class Record>
nlohmann::json idOrNull(const Record* r) {
    return r ? nlohmann::json(r->Id) : nlohmann::json(nullptr);
}

const char* modeName(Mode m) {
    switch (m) {
        case Mode::point: return "point";
        case Mode::meridian: return "meridian";
        case Mode::multiple: return "multiple";
        case Mode::fonction: return "fonction";
    }
    return "point";
}

void contentSection(nlohmann::json& s) {
    size_t mirrors = 0;
    for (auto& [id, p] : csvLoader::newPoints)
        if (p->pointSphereMirror) ++mirrors;
    s["loaded"] = csvLoader::bInitialised;
    s["languageShort"] = csvLoader::languageShort;
    s["nomenclature"] = csvLoader::nomenclature;
    s["counts"] = {{"points", csvLoader::newPoints.size()},
                   {"mirrorMarkers", mirrors},
                   {"meridians", csvLoader::newMeridiens.size()},
                   {"functions", csvLoader::newFunctionSpes.size()},
                   {"pathologies", csvLoader::newPathologies.size()},
                   {"notes", csvLoader::NotesPerso.size()},
                   {"translations", csvLoader::csvTranslation.size()}};
    s["mode"] = modeName(csvLoader::mode);
    s["selectedPoint"] = idOrNull(csvLoader::selectedPoint);
    s["selectedPointMirror"] = csvLoader::selectedPointMirror;
    s["selectedMeridian"] = idOrNull(csvLoader::selectedMeridian);
    s["selectedFun"] = idOrNull(csvLoader::selectedFun);
    s["lastHighlightedMeridianId"] = csvLoader::lastHighlightedMeridianId;
}
}  // namespace

Automation::Automation(AutomationDriver driver, std::ostream& out) : driver_(std::move(driver)), out_(out) {
    // The content keys come first, whatever the subsystems registered before.
    auto& all = sections();
    if (std::find(all.begin(), all.end(), &contentSection) == all.end()) all.insert(all.begin(), contentSection);
}

bool Automation::number(const std::string& word, float& out) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(out);
}

void Automation::addCommand(const std::string& name, const std::string& usage, Command command) {
    commands()[name] = {usage, std::move(command)};
}

void Automation::addDumpSection(DumpSection section) {
    auto& all = sections();
    if (section && std::find(all.begin(), all.end(), section) == all.end()) all.push_back(section);
}

std::string Automation::usage() {
    std::string text =
        "  frames N            run N frames at the fixed frame time (1/60 s)\n"
        "  wait SECONDS        run frames at the fixed frame time for that long\n"
        "  until_loaded        run frames until the content is loaded\n"
        "  dump                print the state as one JSON object on stdout\n";
    for (auto& [name, c] : commands()) text += "  " + c.usage + "\n";
    return text;
}

nlohmann::json Automation::state() const {
    nlohmann::json s = nlohmann::json::object();
    for (auto& section : sections()) section(s);
    return s;
}

void Automation::runFrames(long count) {
    for (long i = 0; i < count; ++i) driver_.frame();
}

bool Automation::untilLoaded(double maxRealSeconds) {
    auto start = std::chrono::steady_clock::now();
    while (!csvLoader::bInitialised) {
        driver_.frame();
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > maxRealSeconds) return false;
    }
    return true;
}

bool Automation::runStep(const std::string& raw) {
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return true;
    const std::string& verb = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    auto number = [&](double& out) {
        if (args.size() != 1) return false;
        try {
            size_t used = 0;
            out = std::stod(args[0], &used);
            return used == args[0].size() && out >= 0 && std::isfinite(out);
        } catch (...) {
            return false;
        }
    };
    double n = 0;
    if (verb == "frames") {
        if (!number(n)) return log("script: frames needs a count: " + raw), false;
        runFrames(static_cast<long>(n));
    } else if (verb == "wait") {
        if (!number(n)) return log("script: wait needs seconds: " + raw), false;
        runFrames(static_cast<long>(std::ceil(n / driver_.frameTime - 1e-9)));
    } else if (verb == "until_loaded") {
        if (!untilLoaded()) return log("script: content not loaded after 120 s"), false;
    } else if (verb == "dump") {
        out_ << state().dump() << std::endl;
    } else if (auto it = commands().find(verb); it != commands().end()) {
        std::string error;
        if (!it->second.command(args, error)) return log("script: " + raw + ": " + error), false;
    } else {
        log("script: unknown step: " + raw);
        return false;
    }
    return true;
}

bool Automation::runScript(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!runStep(line)) return false;
    return true;
}

}  // namespace vireo
