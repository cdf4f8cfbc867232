// FocusInputfield: a control that hands the keyboard focus to an input field.
#pragma once
#include "scene/component.h"
#include "ui/ui_types.h"

namespace vireo {

class InputField;

class FocusInputfield : public ComponentOf<FocusInputfield> {
public:
    VIREO_COMPONENT(FocusInputfield)
    InputField* input = nullptr;
    LocalRef inputPlace;

    void awake() override;
    void FocusField();
};

}  // namespace vireo
