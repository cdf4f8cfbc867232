#include "sheets/UI_Fiches.h"

#include "content/AcupunturePoint.h"
#include "core/log.h"
#include "render/renderer.h"

namespace vireo {

void UI_Fiches::update() {
    Camera* camera = Camera::main();
    if (!camera) return;
    camera->viewport = {0, 0, 1, 1};
    float menu = displayMenu ? 0.25f : 0.0f;
    float fiche = displayFiche ? 0.5f : 0.0f;
    camera->viewport = {menu, 0.0f, 1.0f - fiche - menu, 1.0f};
}

void UI_Fiches::SetupFichePoint(AcupunturePoint* Point) {
    if (Point && Point->pointSphere) log("Create Fiche Point " + Point->Id);
}

}  // namespace vireo
