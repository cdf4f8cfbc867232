#include "shell/TextSizer.h"

#include <algorithm>

#include "scene/scene_object.h"
#include "ui/input_field.h"
#include "ui/layout_element.h"
#include "ui/text.h"

namespace vireo {

void TextSizer::start() { txt = object()->get<InputField>(); }

void TextSizer::update() {
    auto* element = object()->get<LayoutElement>();
    Text* text = txt ? txt->textComponentText() : nullptr;
    if (!element || !text) return;
    // An unset minimum (negative) counts as none.
    element->preferredHeight = text->preferredHeight() + std::max(element->minHeight, 0.0f);
}

}  // namespace vireo
