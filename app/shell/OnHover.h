// OnHover: a folder header's hover feedback. While the pointer is over the header, the
// folder's underline is drawn at its open width.
#pragma once
#include "scene/component.h"
#include "ui/pointer_events.h"
#include "ui/ui_types.h"

namespace vireo {

class OnHover : public ComponentOf<OnHover>, public PointerEnterHandler, public PointerExitHandler {
public:
    VIREO_COMPONENT(OnHover)
    SceneObject* underline = nullptr;  // carries the underlineBehaviour
    LocalRef underlinePlace;           // where it sits, as the scene or template gives it

    void awake() override;
    void onPointerEnter(const PointerEvent&) override;
    void onPointerExit(const PointerEvent&) override;
};

}  // namespace vireo
