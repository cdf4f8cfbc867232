#include "shell/OnHoverSaveButton.h"

#include "scene/scene_object.h"
#include "ui/text.h"

namespace vireo {

void OnHoverSaveButton::awake() {
    if (!textPlace.isSet()) return;
    SceneObject* label = textPlace.resolve(*object());
    text = label ? label->get<Text>() : nullptr;
}

void OnHoverSaveButton::onPointerEnter(const PointerEvent&) {
    if (text) text->color = hoverColor;
}

void OnHoverSaveButton::onPointerExit(const PointerEvent&) {
    if (text) text->color = restColor;
}

}  // namespace vireo
