#include "charts/ControleDeplacementMap.h"

#include <algorithm>

#include "camera/DetectMouvement.h"
#include "charts/GUI_GestionMap.h"
#include "core/log.h"
#include "engine.h"
#include "scene/scene_object.h"

namespace vireo {

void ControleDeplacementMap::start() { ScriptMap = object()->get<GUI_GestionMap>(); }

void ControleDeplacementMap::update() {
    if (!GUI_GestionMap::MapEnabled || OnButton || prevOnButton || tactile || !ScriptMap) {
        distanceSlide = {0, 0};
        distanceZoom = 0;
    } else {
        DetectMouvement::Calculate();
        distanceSlide = DetectMouvement::distanceSlide;
        centreMouvement = DetectMouvement::centreMouvement;
        clickChanged = DetectMouvement::clickChanged;
        click = DetectMouvement::click;
        clickDroit = DetectMouvement::clickDroit;
        distanceZoom = DetectMouvement::distanceZoom * 2;
        drag();
        zoomStep();
    }
    prevOnButton = OnButton;
    OnButton = false;
}

void ControleDeplacementMap::drag() {
    // The gesture record counts y from the bottom of the screen, the chart from the top.
    const float H = Engine::current().screenSize().y;
    const glm::vec2 pointer{centreMouvement.x, H - centreMouvement.y};
    if (clickChanged) {
        oldPositionMap = ScriptMap->MapHitPosition(pointer.x, pointer.y);
    } else if (click && distanceSlide != glm::vec2(0.0f)) {
        glm::vec2 p = ScriptMap->MapHitPosition(pointer.x, pointer.y);
        ScriptMap->MoveCamera(ScriptMap->GetCameraPos() - (p - oldPositionMap));
    }
}

void ControleDeplacementMap::zoomStep() {
    const float s = ScriptMap->GetScale();
    if (clickDroit && distanceZoom == 0) {
        distanceZoom = distanceSlide.y / Engine::current().screenSize().y;
        log(std::to_string(distanceZoom));
    }
    ScriptMap->ChangeScale(s + std::clamp(distanceZoom, -0.1f, 0.1f) * 0.5f);
}

}  // namespace vireo
