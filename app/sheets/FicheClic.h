// Opens the older sheet panel from the 3D view: a short click (or tap) on the body selects
// the point whose marker is nearest to where the click met the body, within `rayon`
// (markers are a few millimetres across, too small to aim at from across a room), and
// shows its sheet in `fiche`. With `vue` set, the 3D view gives the sheet its half of the
// screen only while a sheet is open, so that the screen centre, around which the rig
// turns, stays in the middle of the view the rest of the time.
#pragma once
#include <glm/glm.hpp>

#include "scene/component.h"

namespace vireo {

class AcupunturePoint;
class UiFiche;
class UI_Fiches;

class FicheClic : public ComponentOf<FicheClic> {
public:
    VIREO_COMPONENT(FicheClic)
    UiFiche* fiche = nullptr;
    UI_Fiches* vue = nullptr;
    float rayon = 0.04f;        // scene units around the click
    float clicMax = 0.3f;       // longest press that counts as a click, seconds
    float glissementMax = 6.0f; // farthest the pointer may move during it, pixels

    void update() override;
    // The point whose marker (primary or mirror) lies nearest to `at` within `rayon`.
    AcupunturePoint* pointNear(const glm::vec3& at, bool& mirror) const;
    // Selects the point under the screen position and opens its sheet; false if none.
    bool openAt(glm::vec2 screenPoint);

private:
    float pressTime = -1.0f;
    glm::vec2 pressAt{0.0f};
};

}  // namespace vireo
