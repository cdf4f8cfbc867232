// The interface hover guard: after every frame it decides whether the pointer (or the
// first finger) is over the interface, so that the orbit camera does not begin a gesture,
// a click or a hover there. A finger lands where the pointer was not, so a press is judged
// again where it happens (judgePress), not where the last one lifted.
#pragma once
#include <glm/glm.hpp>

#include "scene/component.h"

namespace vireo {

class OnGui : public ComponentOf<OnGui> {
public:
    VIREO_COMPONENT(OnGui)
    static bool cursorHover;
    bool cursorHoverInspector = false;
    bool waitForRelease = false;
    bool inGui = false;
    SceneObject* appManager = nullptr;
    SceneObject* topMenu = nullptr;
    SceneObject* fiche = nullptr;

    void start() override;
    void onDestroy() override;
    void lateUpdate() override;
    void setHover(bool value);
    // Decides again for the pointer as it is now; the camera calls it on the frame a press begins.
    static void judgePress();
    static void resetClassState();

private:
    static OnGui* instance;
    bool overInterface() const;
    void decide(bool value);
};

}  // namespace vireo
