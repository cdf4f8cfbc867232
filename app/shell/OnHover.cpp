#include "shell/OnHover.h"

#include "menus/underlineBehaviour.h"
#include "scene/scene_object.h"

namespace vireo {

namespace {
underlineBehaviour* behaviourOf(SceneObject* underline) {
    return underline ? underline->get<underlineBehaviour>() : nullptr;
}
}  // namespace

void OnHover::awake() {
    if (underlinePlace.isSet()) underline = underlinePlace.resolve(*object());
}

void OnHover::onPointerEnter(const PointerEvent&) {
    if (auto* b = behaviourOf(underline)) b->extendUnderline();
}

void OnHover::onPointerExit(const PointerEvent&) {
    if (auto* b = behaviourOf(underline)) b->retractUnderline();
}

}  // namespace vireo
