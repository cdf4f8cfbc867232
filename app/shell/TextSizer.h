// TextSizer: an input field that grows with its text. Every frame its layout element's
// preferred height becomes the text's preferred height plus the element's minimum height.
#pragma once
#include "scene/component.h"

namespace vireo {

class InputField;

class TextSizer : public ComponentOf<TextSizer> {
public:
    VIREO_COMPONENT(TextSizer)
    InputField* txt = nullptr;  // the input field of its own element

    void start() override;
    void update() override;
};

}  // namespace vireo
