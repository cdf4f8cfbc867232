// Automation of the 3D view: clicks on markers, and the camera, marker looks and shown
// meridians in the state dump.
#include "automation/model_automation.h"

#include "automation/Automation.h"
#include "camera/DeplacementCamera.h"
#include "content/csvLoader.h"
#include "engine.h"
#include "input/input.h"
#include "model/FindNormal.h"
#include "shell/Ui_Display.h"
#include "render/renderer.h"

namespace vireo {
namespace {

nlohmann::json vec(glm::vec3 v) { return {v.x, v.y, v.z}; }

const char* lookOf(const AcupunturePoint& p, const SceneObject* marker) {
    if (!marker) return nullptr;
    auto* r = marker->get<MeshRenderer>();
    if (!r) return "none";
    if (r->shownMaterial() == AcupunturePoint::pointUnselectedMat) return "unselected";
    if (r->propertyBlock() == p.meridianColorBlock) return "meridian";
    if (r->propertyBlock() == p.colorBlock) return "point";
    return "initial";
}

// A point's dot or an alternative's ring, on its primary side or mirrored.
SceneObject* markerNamed(const std::string& id, bool mirror) {
    if (AcupunturePoint* p = csvLoader::askForPointData(id)) return mirror ? p->pointSphereMirror : p->pointSphere;
    if (AlternativeLocation* a = csvLoader::askForAlternativeData(id)) return mirror ? a->ringMirror : a->ring;
    return nullptr;
}

// A dot is aimed at its centre; a ring at its tube, on the side away from its point's dot
// (the ring's hole shows the dot or the skin).
glm::vec3 aimAt(const SceneObject& marker, const std::string& id, bool mirror) {
    AlternativeLocation* a = csvLoader::askForAlternativeData(id);
    AcupunturePoint* p = a ? csvLoader::askForPointData(a->point) : nullptr;
    SceneObject* dot = p ? (mirror ? p->pointSphereMirror : p->pointSphere) : nullptr;
    auto* renderer = marker.get<MeshRenderer>();
    if (!dot || !renderer || !renderer->mesh) return marker.position();
    glm::vec3 axis = marker.rotation() * glm::vec3(0, 1, 0);
    glm::vec3 away = marker.position() - dot->position();
    away -= axis * glm::dot(away, axis);
    if (glm::length(away) < 1e-6f) away = marker.rotation() * glm::vec3(1, 0, 0);
    float tubeMiddle = 0.5f * (renderer->mesh->boundsMax().x - renderer->mesh->boundsMin().x) * 0.85f;
    return marker.position() + glm::normalize(away) * tubeMiddle * marker.lossyScale().x;
}

// Where a point's marker (or its mirror marker) shows on the screen.
bool markerOnScreen(const std::vector<std::string>& args, glm::vec2& at, std::string& error) {
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "mirror"))
        return error = "needs a point or alternative Id and optionally mirror", false;
    if (!csvLoader::askForPointData(args[0]) && !csvLoader::askForAlternativeData(args[0]))
        return error = "no point or alternative " + args[0], false;
    SceneObject* marker = markerNamed(args[0], args.size() == 2);
    if (!marker) return error = args[0] + " has no such marker", false;
    Camera* camera = Camera::main();
    if (!camera) return error = "no main camera", false;
    glm::vec3 s = camera->worldToScreenPoint(aimAt(*marker, args[0], args.size() == 2), Engine::current().screenSize());
    if (s.z <= 0) return error = args[0] + " is behind the camera", false;
    at = {s.x, s.y};
    return true;
}

bool hoverMarker(const std::vector<std::string>& args, std::string& error) {
    glm::vec2 at;
    if (!markerOnScreen(args, at, error)) return false;
    Input::moveMouse(at);
    return true;
}

bool clickMarker(const std::vector<std::string>& args, std::string& error) {
    glm::vec2 at;
    if (!markerOnScreen(args, at, error)) return false;
    Input::moveMouse(at);
    // Pressed and released in the next frame: a click well under the 0.2 s limit.
    Engine::current().invoke(nullptr, 0.0, [at] {
        Input::moveMouse(at);
        Input::pressMouse(0);
        Input::releaseMouse(0);
    });
    return true;
}

// Every alternative: whether its rings show, and where on the screen a tap meets each
// ring's tube (null when behind the camera).
nlohmann::json alternativesState() {
    nlohmann::json out = nlohmann::json::object();
    Camera* cam = Camera::main();
    auto screen = [cam](const SceneObject* ring, const std::string& id, bool mirror) {
        if (!cam || !ring || !Engine::exists()) return nlohmann::json(nullptr);
        glm::vec3 at = cam->worldToScreenPoint(aimAt(*ring, id, mirror), Engine::current().screenSize());
        return at.z > 0 ? nlohmann::json{at.x, at.y} : nlohmann::json(nullptr);
    };
    for (auto& [id, a] : csvLoader::newAlternatives)
        out[id] = {{"point", a->point},
                   {"source", a->source},
                   {"shown", a->ring && a->ring->activeInHierarchy()},
                   {"mirrorShown", a->ringMirror && a->ringMirror->activeInHierarchy()},
                   {"screen", screen(a->ring, id, false)},
                   {"mirrorScreen", screen(a->ringMirror, id, true)}};
    return out;
}

// A finger's tap on a marker, as a touch screen gives it: the finger and the pointer it
// moves land together and lift in the next frame.
bool tapMarker(const std::vector<std::string>& args, std::string& error) {
    glm::vec2 at;
    if (!markerOnScreen(args, at, error)) return false;
    Input::setTouches({{0, at}});
    Input::moveMouse(at);
    Input::pressMouse(0);
    Engine::current().invoke(nullptr, 0.0, [] {
        Input::releaseMouse(0);
        Input::setTouches({});
    });
    return true;
}

void modelSection(nlohmann::json& s) {
    nlohmann::json camera = nullptr;
    if (DeplacementCamera::thisTransform && DeplacementCamera::cible) {
        glm::vec3 c = DeplacementCamera::thisTransform->position(), t = DeplacementCamera::cible->position();
        camera = {{"position", vec(c)}, {"target", vec(t)}, {"distance", glm::distance(c, t)},
                  {"forward", vec(DeplacementCamera::thisTransform->forward())},
                  {"inLerp", DeplacementCamera::inLerp}};
    }
    s["camera"] = camera;
    nlohmann::json looks = nlohmann::json::object();
    auto look = [](const AcupunturePoint& p, const SceneObject* marker) {
        const char* name = lookOf(p, marker);
        return name ? nlohmann::json(name) : nlohmann::json(nullptr);
    };
    for (auto& [id, p] : csvLoader::newPoints) looks[id] = {look(*p, p->pointSphere), look(*p, p->pointSphereMirror)};
    s["markers"] = looks;
    // Where each primary marker shows (pixels from the bottom-left, null when
    // behind the camera), so a driver can tap it as a finger would.
    nlohmann::json onScreen = nlohmann::json::object();
    if (Camera* cam = Camera::main(); cam && Engine::exists()) {
        const glm::vec2 size = Engine::current().screenSize();
        for (auto& [id, p] : csvLoader::newPoints) {
            if (!p->pointSphere) continue;
            const glm::vec3 at = cam->worldToScreenPoint(p->pointSphere->position(), size);
            onScreen[id] = at.z > 0 ? nlohmann::json{at.x, at.y} : nlohmann::json(nullptr);
        }
    }
    s["markerScreen"] = onScreen;
    nlohmann::json shown = nlohmann::json::array();
    for (auto& [id, m] : csvLoader::newMeridiens)
        if (m->displayed) shown.push_back(id);
    s["displayedMeridians"] = shown;
    AcupunturePoint* selected = csvLoader::selectedPoint;
    FindNormal* normal = selected && selected->pointSphere ? selected->pointSphere->get<FindNormal>() : nullptr;
    s["selectedPointNormal"] = normal ? vec(normal->normal) : nlohmann::json(nullptr);
    s["alternatives"] = alternativesState();
    s["selectedLocation"] = csvLoader::selectedLocation ? nlohmann::json(csvLoader::selectedLocation->Id) : nlohmann::json(nullptr);
    s["view3d"] = Ui_Display::acuScene ? nlohmann::json(Ui_Display::acuScene->activeSelf()) : nlohmann::json(nullptr);
}

}  // namespace

void registerModelAutomation() {
    Automation::addCommand("click_marker", "click_marker ID [mirror]  click a point's marker (or an alternative's ring) where the camera shows it",
                           clickMarker);
    Automation::addCommand("tap_marker", "tap_marker ID [mirror]  tap a point's marker with a finger", tapMarker);
    Automation::addCommand("hover_marker", "hover_marker ID [mirror]  move the pointer onto a point's marker (or ring)", hoverMarker);
    Automation::addDumpSection(modelSection);
}

}  // namespace vireo
