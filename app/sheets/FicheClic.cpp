#include "sheets/FicheClic.h"

#include "content/csvLoader.h"
#include "engine.h"
#include "input/input.h"
#include "physics/physics.h"
#include "render/renderer.h"
#include "sheets/UI_Fiches.h"
#include "sheets/UiFiche.h"
#include "ui/event_system.h"

namespace vireo {

void FicheClic::update() {
    if (vue && fiche) vue->displayFiche = fiche->isOpen();
    float now = static_cast<float>(Engine::current().time());
    if (Input::getMouseButtonDown(0)) {
        EventSystem* events = EventSystem::current();
        bool overInterface = events && events->isPointerOverInterface();
        pressTime = overInterface ? -1.0f : now;
        pressAt = Input::mousePosition();
    }
    if (!Input::getMouseButtonUp(0) || pressTime < 0) return;
    bool isClick = now - pressTime <= clicMax && glm::distance(Input::mousePosition(), pressAt) <= glissementMax;
    pressTime = -1.0f;
    if (isClick) openAt(Input::mousePosition());
}

AcupunturePoint* FicheClic::pointNear(const glm::vec3& at, bool& mirror) const {
    AcupunturePoint* best = nullptr;
    float bestDistance = rayon;
    for (auto& [id, p] : csvLoader::newPoints) {
        for (SceneObject* marker : {p->pointSphere, p->pointSphereMirror}) {
            if (!marker || !marker->activeInHierarchy()) continue;
            float d = glm::distance(marker->position(), at);
            if (d <= bestDistance) {
                bestDistance = d;
                best = p.get();
                mirror = marker == p->pointSphereMirror;
            }
        }
    }
    return best;
}

bool FicheClic::openAt(glm::vec2 screenPoint) {
    Camera* camera = Camera::main();
    Scene* scene = object()->scene();
    if (!camera || !scene || !fiche) return false;
    // The grab planes and the ground would only hide the body.
    unsigned mask = kAllLayers & ~layerMask("planeGrap");
    RaycastHit hit;
    if (!raycast(*scene, camera->screenPointToRay(screenPoint, Engine::current().screenSize()), 10000.0f, mask, hit))
        return false;
    bool mirror = false;
    AcupunturePoint* point = pointNear(hit.point, mirror);
    if (!point) return false;
    // Selecting the point already selected would open the atlas's own sheet; it is only shown again here.
    if (point != csvLoader::selectedPoint || mirror != csvLoader::selectedPointMirror)
        csvLoader::selectPoint(point, mirror, false);
    fiche->SetupFiche(point);
    if (vue) vue->displayFiche = true;
    return true;
}

}  // namespace vireo
