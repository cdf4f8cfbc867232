#include "shell/ToggleRaycast.h"

#include "core/log.h"
#include "shell/Ui_Display.h"
#include "ui/graphic_raycaster.h"

namespace vireo {

void ToggleRaycast::setRaycasterButton(bool value) {
    if (Ui_Display::uiRaycaster) Ui_Display::uiRaycaster->setEnabled(value);
    else log("ToggleRaycast: the display controller names no interface hit tester");
}

}  // namespace vireo
