#include "shell/HidePlaceholderOnFocus.h"

#include "scene/scene_object.h"
#include "ui/graphic.h"
#include "ui/input_field.h"

namespace vireo {

namespace {
void showPlaceholder(const InputField& field, bool shown) {
    SceneObject* placeholder = field.placeholderObject();
    if (!placeholder) return;
    for (auto& c : placeholder->components())
        if (dynamic_cast<Graphic*>(c.get())) c->enabled = shown;
}
}  // namespace

void HidePlaceholderOnFocus::start() { input = object()->get<InputField>(); }

void HidePlaceholderOnFocus::update() {
    if (!input) return;
    if (input->isFocused()) showPlaceholder(*input, false);
    else if (input->text().empty()) showPlaceholder(*input, true);
}

}  // namespace vireo
