// The three looks of a point's markers and the whole-set highlight passes.
#include <cmath>

#include "audio/audio.h"
#include "content/MarkerLook.h"
#include "content/csvLoader.h"
#include "engine.h"
#include "model/DisplayState.h"
#include "physics/physics.h"
#include "render/renderer.h"

namespace vireo {

PropertyBlock AcupunturePoint::unselectBlock;
std::shared_ptr<Material> AcupunturePoint::pointUnselectedMat;
std::shared_ptr<Material> AcupunturePoint::pointSelectedMat;

namespace {
void showOnMarkers(AcupunturePoint& p, PointLook look) {
    if (p.looks.primary) p.looks.primary->show(look);
    if (DisplayState::bMirror && p.looks.mirror) p.looks.mirror->show(look);
}

// Every point's markers at once, as showOnMarkers would give them one by one.
void showOnEveryMarker(PointLook look) {
    MarkerLook::showEverywhere(false, look);
    if (DisplayState::bMirror) MarkerLook::showEverywhere(true, look);
}
}  // namespace

void AcupunturePoint::displayPointColor() { showOnMarkers(*this, PointLook::point); }
void AcupunturePoint::displayMeridianColor() { showOnMarkers(*this, PointLook::meridian); }
void AcupunturePoint::hide() { showOnMarkers(*this, PointLook::unselected); }

void AcupunturePoint::playAudio() {
    Camera* camera = Camera::main();
    csvLoader::_audio = camera ? camera->object()->get<AudioSource>() : nullptr;
    csvLoader::sound = Engine::current().resources().audioClip("sound/voix/" + Id);
    if (csvLoader::sound && csvLoader::_audio) csvLoader::_audio->playOneShot(*csvLoader::sound, 0.7f);
}

void Meridian::displayPoints() {
    for (AcupunturePoint* p : assignedPoints) p->displayMeridianColor();
}

void csvLoader::showAllPoints() {
    if (lastHighlightedMeridianId == "all") return;
    if (!bInitialised || newPoints.empty()) return;
    showOnEveryMarker(PointLook::meridian);
    lastHighlightedMeridianId = "all";
}

void csvLoader::hideAllPoints() {
    if (lastHighlightedMeridianId == "none") return;
    if (newPoints.empty()) return;
    showOnEveryMarker(PointLook::unselected);
    lastHighlightedMeridianId = "none";
}

namespace {
// A marker drawn smaller than this (density-independent pixels across) cannot be aimed at.
constexpr float kClickablePixels = 10.0f;

// A dot's size is its sphere's; a ring's, its mesh's.
float markerRadius(const SceneObject& marker) {
    if (auto* sphere = marker.get<SphereCollider>()) return sphere->radius;
    auto* renderer = marker.get<MeshRenderer>();
    if (!renderer || !renderer->mesh) return 0.0f;
    glm::vec3 extent = renderer->mesh->boundsMax() - renderer->mesh->boundsMin();
    return 0.5f * std::max(extent.x, std::max(extent.y, extent.z));
}

void keepClickable(SceneObject* marker, const Camera& camera, float pixelsPerUnitAtOne) {
    float radius = marker ? markerRadius(*marker) : 0.0f;
    if (radius <= 0.0f || !marker->activeInHierarchy()) return;
    float depth = glm::dot(marker->position() - camera.object()->position(), camera.object()->forward());
    if (depth <= 0) return;
    glm::vec3 parent = marker->parent() ? marker->parent()->lossyScale() : glm::vec3(1.0f);
    float worldDiameter = 2.0f * radius * std::abs(parent.x);
    float onScreen = worldDiameter * pixelsPerUnitAtOne / depth;
    float needed = kClickablePixels * Engine::current().pixelRatio();
    // Close up the marker keeps its own size; further away it grows to stay clickable.
    marker->setLocalScale(glm::vec3(onScreen >= needed || onScreen <= 0 ? 1.0f : needed / onScreen));
}
}  // namespace

void csvLoader::keepMarkersClickable() {
    Camera* camera = Camera::main();
    if (!camera) return;
    float viewHeight = camera->pixelRect(Engine::current().screenSize()).w;
    float pixelsPerUnitAtOne = viewHeight / (2.0f * std::tan(glm::radians(camera->fieldOfView) * 0.5f));
    // The sizes depend only on the view and on which markers stand where: while neither
    // changed (a still view), the pass over every marker is skipped.
    struct View {
        glm::mat4 camera;
        float pixelsPerUnit, pixelRatio;
        long scene, structure;
        size_t points;
        bool rings;
        bool operator==(const View&) const = default;
    };
    static View last{};
    View now{camera->object()->localToWorld(), pixelsPerUnitAtOne, Engine::current().pixelRatio(),
             camera->object()->scene()->serial(), camera->object()->scene()->structureVersion(), newPoints.size(),
             showAlternatives};
    if (now == last) return;
    last = now;
    for (auto& [id, p] : newPoints) {
        keepClickable(p->pointSphere, *camera, pixelsPerUnitAtOne);
        keepClickable(p->pointSphereMirror, *camera, pixelsPerUnitAtOne);
    }
    for (auto& [id, a] : newAlternatives) {
        keepClickable(a->ring, *camera, pixelsPerUnitAtOne);
        keepClickable(a->ringMirror, *camera, pixelsPerUnitAtOne);
    }
}

void csvLoader::displayAlternatives(bool show) {
    showAlternatives = show;
    for (auto& [id, a] : newAlternatives)
        for (SceneObject* ring : {a->ring, a->ringMirror})
            if (ring) ring->setActive(show);
}

void csvLoader::highlightPoint(AcupunturePoint* point) {
    if (!point) return;
    if ((selectedPoint && selectedPoint != point) || mode != Mode::point) return;
    Meridian* m = askForMeridienData(point->meridien);
    if (m && m->Id != lastHighlightedMeridianId) {
        hideAllPoints();
        m->displayPoints();
        lastHighlightedMeridianId = m->Id;
    }
}

}  // namespace vireo
