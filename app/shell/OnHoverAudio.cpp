#include "shell/OnHoverAudio.h"

#include "scene/scene_object.h"

namespace vireo {

void OnHoverAudio::awake() {
    if (audioPlace.isSet()) _audio = audioPlace.resolve(*object());
}

void OnHoverAudio::onPointerEnter(const PointerEvent&) {
    if (_audio) _audio->setActive(true);
}

void OnHoverAudio::onPointerExit(const PointerEvent&) {
    if (_audio) _audio->setActive(false);
}

}  // namespace vireo
