// ToggleRaycast: switches the interface's pointer hit testing on and off. While it is off
// no control reacts to the pointer and the pointer never counts as over the interface.
#pragma once
#include "scene/component.h"

namespace vireo {

class ToggleRaycast : public ComponentOf<ToggleRaycast> {
public:
    VIREO_COMPONENT(ToggleRaycast)
    void setRaycasterButton(bool value);
};

}  // namespace vireo
