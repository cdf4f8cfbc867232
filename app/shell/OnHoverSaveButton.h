// OnHoverSaveButton: the notes block's save label lightens while the pointer is over it.
#pragma once
#include <glm/glm.hpp>

#include "scene/component.h"
#include "ui/pointer_events.h"
#include "ui/ui_types.h"

namespace vireo {

class Text;

class OnHoverSaveButton : public ComponentOf<OnHoverSaveButton>, public PointerEnterHandler, public PointerExitHandler {
public:
    VIREO_COMPONENT(OnHoverSaveButton)
    Text* text = nullptr;  // the save button's label
    LocalRef textPlace;

    static constexpr glm::vec4 hoverColor{100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1.0f};
    static constexpr glm::vec4 restColor{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1.0f};

    void awake() override;
    void onPointerEnter(const PointerEvent&) override;
    void onPointerExit(const PointerEvent&) override;
};

}  // namespace vireo
