#include "camera/OnGui.h"

#include "camera/DetectMouvement.h"
#include "core/static_state.h"
#include "engine.h"
#include "input/input.h"
#include "ui/event_system.h"

namespace vireo {

bool OnGui::cursorHover = false;
OnGui* OnGui::instance = nullptr;

static StaticReset resetOnGui{[] { OnGui::resetClassState(); }};

void OnGui::resetClassState() {
    cursorHover = false;
    instance = nullptr;
}

void OnGui::start() {
    instance = this;
    cursorHover = cursorHoverInspector;
}

void OnGui::onDestroy() {
    if (instance == this) instance = nullptr;
}

// Touches are tested as the mouse is, by the interface's own hit test at the first finger,
// so that a tap on any panel or button stays out of the scene.
bool OnGui::overInterface() const {
    EventSystem* events = EventSystem::current();
    if (!events) return false;
    glm::vec2 pointer = Input::touchCount() > 0 ? Input::getTouch(0).position : events->pointerPosition();
    return events->isPointOverInterface(pointer) || events->selected();
}

void OnGui::lateUpdate() { setHover(overInterface()); }

// Only the guard is decided again: the gesture record is the camera's to take this frame.
void OnGui::judgePress() {
    if (instance) instance->decide(instance->overInterface());
}

void OnGui::setHover(bool value) {
    decide(value);
    if (!waitForRelease && !value) DetectMouvement::Calculate();
}

void OnGui::decide(bool value) {
    inGui = value;
    if (!waitForRelease) cursorHover = value;
    cursorHoverInspector = cursorHover;
}

}  // namespace vireo
