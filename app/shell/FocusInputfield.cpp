#include "shell/FocusInputfield.h"

#include "scene/scene_object.h"
#include "ui/input_field.h"

namespace vireo {

void FocusInputfield::awake() {
    if (!inputPlace.isSet()) return;
    SceneObject* field = inputPlace.resolve(*object());
    input = field ? field->get<InputField>() : nullptr;
}

void FocusInputfield::FocusField() {
    if (input) input->activate();
}

}  // namespace vireo
