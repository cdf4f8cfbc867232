// HidePlaceholderOnFocus: an input field's placeholder hides while the field has the
// keyboard focus, and comes back when the field loses it with an empty text.
#pragma once
#include "scene/component.h"

namespace vireo {

class InputField;

class HidePlaceholderOnFocus : public ComponentOf<HidePlaceholderOnFocus> {
public:
    VIREO_COMPONENT(HidePlaceholderOnFocus)
    InputField* input = nullptr;  // the input field of its own element

    void start() override;
    void update() override;
};

}  // namespace vireo
