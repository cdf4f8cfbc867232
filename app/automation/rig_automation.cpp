// Automation of the free-navigation rig and the older sheet panel: multi-touch pointers,
// opening a point's sheet, and both in the state dump.
#include <cmath>

#include "automation/Automation.h"
#include "camera/ControleSouris.h"
#include "camera/ControleTactile.h"
#include "content/csvLoader.h"
#include "engine.h"
#include "input/multitouch.h"
#include "scene/scene.h"
#include "sheets/UiFiche.h"
#include "ui/input_field.h"
#include "ui/text.h"

namespace vireo {
namespace {

nlohmann::json vec(glm::vec3 v) { return {v.x, v.y, v.z}; }

bool parseNumber(const std::string& s, float& out) { return Automation::number(s, out); }

bool multiTouch(const std::vector<std::string>& args, std::string& error) {
    if (args.size() % 3 != 0) return error = "needs triples ID X Y (none lifts every finger)", false;
    std::vector<std::pair<long, glm::vec2>> fingers;
    for (size_t i = 0; i < args.size(); i += 3) {
        float id, x, y;
        if (!parseNumber(args[i], id) || id != std::floor(id) || !parseNumber(args[i + 1], x) ||
            !parseNumber(args[i + 2], y))
            return error = "bad finger '" + args[i] + " " + args[i + 1] + " " + args[i + 2] + "'", false;
        fingers.emplace_back(static_cast<long>(id), glm::vec2(x, y));
    }
    MultiTouch::setPointers(fingers);
    return true;
}

template <class T>
T* firstInScene() {
    Scene* scene = Engine::exists() ? Engine::current().scene() : nullptr;
    if (!scene) return nullptr;
    auto found = scene->findComponents<T>(true);
    return found.empty() ? nullptr : found.front();
}

bool openFiche(const std::vector<std::string>& args, std::string& error) {
    if (args.size() != 1) return error = "needs a point Id", false;
    AcupunturePoint* point = csvLoader::askForPointData(args[0]);
    if (!point) return error = "no point " + args[0], false;
    UiFiche* fiche = firstInScene<UiFiche>();
    if (!fiche) return error = "no sheet panel in this scene", false;
    fiche->SetupFiche(point);
    return true;
}

bool present(Scene& scene, const char* name) {
    SceneObject* o = scene.findByName(name);
    return o && !o->destroyRequested();
}

void rigSection(nlohmann::json& s) {
    Scene* scene = Engine::current().scene();
    auto* mouse = firstInScene<ControleSouris>();
    SceneObject* rigObject = mouse ? mouse->object() : nullptr;
    if (!rigObject)
        if (auto* touch = firstInScene<ControleTactile>()) rigObject = touch->object();
    if (!scene || !rigObject) {
        s["rig"] = nullptr;
        return;
    }
    Camera* camera = rigObject->getInChildren<Camera>();
    nlohmann::json planes = nlohmann::json::array(), pivots = nlohmann::json::array();
    for (const char* name : {"PlanSlideSouris", "PlanSlideTactile"})
        if (present(*scene, name)) planes.push_back(name);
    for (const char* name : {"pointPan", "pointRotation"})
        if (present(*scene, name)) pivots.push_back(name);
    s["rig"] = {{"position", vec(rigObject->position())},
                {"euler", vec(rigObject->eulerAngles())},
                {"pitch", camera ? nlohmann::json(rig::pitchOf(*camera->object())) : nlohmann::json(nullptr)},
                {"planes", planes},
                {"pivots", pivots},
                {"mouseEnabled", mouse ? nlohmann::json(mouse->enabled) : nlohmann::json(nullptr)},
                {"pointers", MultiTouch::count()},
                {"viewport", camera ? nlohmann::json({camera->viewport.x, camera->viewport.y, camera->viewport.z,
                                                      camera->viewport.w})
                                    : nlohmann::json(nullptr)}};
}

std::string textOf(SceneObject* o) {
    auto* t = o ? o->get<Text>() : nullptr;
    return t ? t->text : std::string();
}

void ficheSection(nlohmann::json& s) {
    UiFiche* fiche = firstInScene<UiFiche>();
    if (!fiche) {
        s["fiche"] = nullptr;
        return;
    }
    nlohmann::json blocks = nlohmann::json::array();
    for (auto& c : fiche->object()->children())
        if (!c->destroyRequested()) blocks.push_back(c->name);
    nlohmann::json header = nlohmann::json::array();
    if (fiche->header)
        for (size_t i : {0u, 1u, 2u, 4u}) header.push_back(textOf(fiche->header->child(i)));
    nlohmann::json headings = nlohmann::json::array();
    for (SceneObject* b : {fiche->content01, fiche->content02, fiche->content03})
        if (b) headings.push_back(textOf(b->child(0)));
    SceneObject* noteField = fiche->notesPerso ? fiche->notesPerso->child(1) : nullptr;
    auto* input = noteField ? noteField->get<InputField>() : nullptr;
    s["fiche"] = {{"open", fiche->isOpen()},
                  {"blocks", blocks},
                  {"header", header},
                  {"headings", headings},
                  {"note", input ? nlohmann::json(input->text()) : nlohmann::json(nullptr)}};
}

}  // namespace

void registerRigAutomation() {
    Automation::addCommand("mt_touch", "mt_touch [ID X Y]...  the multi-touch pointers now down (none: all lifted)",
                           multiTouch);
    Automation::addCommand("fiche_open", "fiche_open ID  show a point's sheet in the older sheet panel", openFiche);
    Automation::addDumpSection(rigSection);
    Automation::addDumpSection(ficheSection);
}

}  // namespace vireo
