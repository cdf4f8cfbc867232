// OnHoverAudio: a row's sound button shows only while the pointer is over the row.
#pragma once
#include "scene/component.h"
#include "ui/pointer_events.h"
#include "ui/ui_types.h"

namespace vireo {

class OnHoverAudio : public ComponentOf<OnHoverAudio>, public PointerEnterHandler, public PointerExitHandler {
public:
    VIREO_COMPONENT(OnHoverAudio)
    SceneObject* _audio = nullptr;
    LocalRef audioPlace;  // where `_audio` sits, followed into every copy of the row

    void awake() override;
    void onPointerEnter(const PointerEvent&) override;
    void onPointerExit(const PointerEvent&) override;
};

}  // namespace vireo
