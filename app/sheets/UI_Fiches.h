// The 3D view's room beside the older sheet panel: every frame the main camera's viewport
// leaves the left quarter to the menu (displayMenu) and the right half to the sheet
// (displayFiche).
#pragma once
#include "scene/component.h"

namespace vireo {

class AcupunturePoint;

class UI_Fiches : public ComponentOf<UI_Fiches> {
public:
    VIREO_COMPONENT(UI_Fiches)
    bool displayMenu = false;
    bool displayFiche = false;

    void update() override;
    void SetupFichePoint(AcupunturePoint* Point);
};

}  // namespace vireo
