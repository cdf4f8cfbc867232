#include "camera/CunRuler.h"

#include <cmath>
#include <cstdio>

#include "camera/DeplacementCamera.h"
#include "content/AcupunturePoint.h"
#include "core/log.h"
#include "core/static_state.h"
#include "engine.h"
#include "model/DisplayState.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "ui/text.h"
#include "ui/toggle.h"

namespace vireo {

bool CunRuler::active = false;
CunRuler* CunRuler::instance = nullptr;

static StaticReset resetRuler{[] { CunRuler::resetClassState(); }};

void CunRuler::resetClassState() {
    active = false;
    instance = nullptr;
}

namespace {

// Drawn just above the skin, so that the skin never hides it, thin enough to read a point
// under it.
constexpr float kLift = 0.002f, kTubeRadius = 0.0016f, kEndRadius = 0.004f;
constexpr int kTubeSides = 8;
// A pick this near a marker takes its point: closer than the selection's 3 cm, since nearly
// all the skin lies that near some point and the ruler must reach the places between.
constexpr float kSnap = 0.01f;

std::string uiText(const std::string& key, const std::string& english) {
    const std::string* text = csvLoader::csvTranslation.find(key);
    return text ? *text : english;
}

std::string decimal(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string s = buffer;
    if (csvLoader::languageShort == "FR")
        for (char& c : s)
            if (c == '.') c = ',';
    return s;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    if (size_t at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

std::string regionText(BodyRegion region) {
    static const char* english[] = {"upper arm", "forearm", "thigh", "lower leg", "trunk, front", "trunk, back", "head"};
    return uiText(std::string("ruler_region_") + regionName(region), english[static_cast<size_t>(region)]);
}

std::shared_ptr<Mesh> tubeAlong(const std::vector<SkinPoint>& path) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "cunRulerPath";
    for (size_t i = 0; i < path.size(); ++i) {
        glm::vec3 along = path[std::min(i + 1, path.size() - 1)].position - path[i > 0 ? i - 1 : 0].position;
        glm::vec3 n = path[i].normal;
        glm::vec3 side = glm::cross(along, n);
        side = glm::length(side) > 0 ? glm::normalize(side) : glm::vec3(1, 0, 0);
        glm::vec3 up = glm::normalize(glm::cross(side, along));
        glm::vec3 centre = path[i].position + n * kLift;
        for (int k = 0; k < kTubeSides; ++k) {
            float a = 6.2831853f * static_cast<float>(k) / kTubeSides;
            glm::vec3 out = side * std::cos(a) + up * std::sin(a);
            mesh->positions.push_back(centre + out * kTubeRadius);
            mesh->normals.push_back(out);
        }
    }
    for (uint32_t i = 0; i + 1 < path.size(); ++i)
        for (uint32_t k = 0; k < kTubeSides; ++k) {
            uint32_t a = i * kTubeSides + k, b = i * kTubeSides + (k + 1) % kTubeSides;
            uint32_t c = a + kTubeSides, d = b + kTubeSides;
            mesh->indices.insert(mesh->indices.end(), {a, c, b, b, c, d});
        }
    return mesh;
}

}  // namespace

void CunRuler::start() {
    instance = this;
    active = false;
    if (panel) panel->setActive(false);
    fitLayout();
}

void CunRuler::fitLayout() {
    if (toggle && toggle->activeSelf() == DisplayState::mobile) toggle->setActive(!DisplayState::mobile);
}

void CunRuler::onDestroy() {
    if (instance == this) instance = nullptr;
    active = false;
}

// The graph of the skin takes a moment to build: it is made the first time the mode is used.
// The skin is the display's own, known whether or not it shows: on a phone the side menu that
// enters the mode has the view hidden at that moment. What is missing is sought again at the
// next entry rather than given up for the session.
bool CunRuler::prepare() {
    if (!measuresSought_) {
        measuresSought_ = true;
        if (auto text = Engine::current().resources().text("models/body_measures")) measures_ = BodyMeasures::parse(*text);
        else log("body measures: models/body_measures.json is missing, the cun ruler is off");
    }
    if (!skin_) {
        body_ = DisplayState::body;
        auto* collider = body_ ? body_->get<MeshCollider>() : nullptr;
        const TriangleBvh* bvh = collider ? collider->bvh() : nullptr;
        if (bvh) skin_ = std::make_shared<SkinPath>(*bvh);
        else log("cun ruler: no body mesh to measure on");
    }
    return measures_ && skin_;
}

void CunRuler::setRuler(bool on) {
    if (on == active) return;
    if (on) {
        prepare();
        active = true;
        modeAtEntry_ = csvLoader::mode;
        if (DisplayState::mobile) DisplayState::showTopMenu(false);
    } else {
        active = false;
        ends_.clear();
        path_.clear();
        reading_.reset();
        clearDrawing();
    }
    if (auto* t = toggle ? toggle->get<Toggle>() : nullptr) t->setIsOnWithoutNotify(active);
    showPanel();
}

bool CunRuler::leave() {
    if (!active || !instance) return false;
    instance->setRuler(false);
    return true;
}

void CunRuler::update() {
    fitLayout();
    if (!active) return;
    // Another mode of the view ends the measure: a change of selection mode, or the chart
    // viewer, which switches the orbit camera off while it is open.
    auto* camera = DeplacementCamera::thisTransform ? DeplacementCamera::thisTransform->get<DeplacementCamera>() : nullptr;
    if (csvLoader::mode != modeAtEntry_ || (camera && !camera->enabled)) setRuler(false);
}

void CunRuler::pick(const RaycastHit& hit) {
    if (!active || !instance || !hit.object) return;
    SceneObject* marker = csvLoader::askForPointData(hit.object->name) ? hit.object : nullptr;
    if (!marker && hit.object->name != "body_HD") return;
    if (!marker) marker = DeplacementCamera::markerNear(hit.point, kSnap);
    if (marker) instance->addEnd({marker->position(), csvLoader::askForPointData(marker->name)->Id});
    else instance->addEnd({hit.point, ""});
}

void CunRuler::addEnd(End end) {
    if (ends_.size() == 2) {
        ends_.clear();
        path_.clear();
        reading_.reset();
    }
    ends_.push_back(std::move(end));
    if (ends_.size() == 2) measure();
    draw();
    showPanel();
}

void CunRuler::measure() {
    if (!measures_ || !skin_ || !body_) return;
    glm::mat4 toLocal = body_->worldToLocal(), toWorld = body_->localToWorld();
    glm::vec3 a = glm::vec3(toLocal * glm::vec4(ends_[0].position, 1)), b = glm::vec3(toLocal * glm::vec4(ends_[1].position, 1));
    std::vector<SkinPoint> local = skin_->between(a, b);
    if (local.empty()) {
        log("cun ruler: no path along the skin between the two places");
        return;
    }
    for (const auto& p : local)
        path_.push_back({glm::vec3(toWorld * glm::vec4(p.position, 1)), glm::normalize(glm::vec3(toWorld * glm::vec4(p.normal, 0)))});
    reading_ = measures_->read(path_);
}

void CunRuler::clearDrawing() {
    for (SceneObject* o : drawn_) object()->scene()->destroy(o);
    drawn_.clear();
}

void CunRuler::draw() {
    clearDrawing();
    Scene& scene = *object()->scene();
    auto look = Engine::current().resources().material(material);
    auto drawnMesh = [&](const char* name, std::shared_ptr<Mesh> mesh, glm::vec3 at) {
        SceneObject* o = scene.createObject(name, object());
        o->setPosition(at);
        auto* r = o->add<MeshRenderer>();
        r->mesh = std::move(mesh);
        if (look) r->setSharedMaterial(look);
        drawn_.push_back(o);
    };
    static const auto endMesh = makeSphere(kEndRadius, 8, 12);
    for (const auto& end : ends_) drawnMesh("cunRulerEnd", endMesh, end.position);
    if (path_.size() >= 2) drawnMesh("cunRulerPath", tubeAlong(path_), glm::vec3(0));
}

std::string CunRuler::panelText() const {
    if (!measures_ || !skin_) return uiText("ruler_unavailable", "The body's measures are missing: the ruler cannot measure.");
    if (ends_.size() < 2) return uiText("ruler_hint", "Click or tap two places on the skin; near a point, the ruler takes the point.");
    if (!reading_) return uiText("ruler_no_path", "No path along the skin joins these two places.");
    std::string regions;
    for (BodyRegion r : reading_->regions) regions += (regions.empty() ? "" : ", ") + regionText(r);
    std::string text = uiText("ruler_reading", "{cun} cun ({region}) · {cm} cm");
    text = replaced(replaced(replaced(text, "{cun}", decimal(reading_->cun)), "{region}", regions), "{cm}", decimal(reading_->centimetres));
    auto nameOf = [](const End& e) {
        AcupunturePoint* p = e.pointId.empty() ? nullptr : csvLoader::askForPointData(e.pointId);
        return p ? p->nomenclature : std::string("•");
    };
    if (ends_[0].pointId.empty() && ends_[1].pointId.empty()) return text;
    std::string named = uiText("ruler_ends", "{from} → {to}: ");
    return replaced(replaced(named, "{from}", nameOf(ends_[0])), "{to}", nameOf(ends_[1])) + text;
}

void CunRuler::showPanel() {
    if (!panel) return;
    panel->setActive(active);
    if (auto* text = panel->getInChildren<Text>()) text->text = panelText();
}

}  // namespace vireo
