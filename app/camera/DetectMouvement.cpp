#include "camera/DetectMouvement.h"

#include <cmath>

#include "core/static_state.h"
#include "engine.h"
#include "input/input.h"

namespace vireo {

glm::vec2 DetectMouse::distanceSlide{0}, DetectMouse::distancePan{0}, DetectMouse::centreMouvement{0};
float DetectMouse::distanceZoom = 0;
bool DetectMouse::click = false, DetectMouse::clickDroit = false, DetectMouse::clickMolette = false,
     DetectMouse::clickChanged = false;
int DetectMouse::lastClick = -1;
float DetectMouse::startClick = 0, DetectMouse::dureeClick = 0;

int DetectTouch::nbTouch = -1;
bool DetectTouch::touchChanged = false;
glm::vec2 DetectTouch::CurTouchPos1{0}, DetectTouch::CurTouchPos2{0}, DetectTouch::DeltaTouchPos1{0},
    DetectTouch::DeltaTouchPos2{0}, DetectTouch::centreMouvement{0}, DetectTouch::distanceSlide{0},
    DetectTouch::distancePan{0};
float DetectTouch::pinchDistance = 0, DetectTouch::pinchDistanceDelta = 0, DetectTouch::turnAngle = 0,
      DetectTouch::turnAngleDelta = 0, DetectTouch::startClick = 0, DetectTouch::dureeTouch = 0,
      DetectTouch::screenRatio = 0;

glm::vec2 DetectMouvement::distanceSlide{0}, DetectMouvement::distancePan{0}, DetectMouvement::centreMouvement{0};
float DetectMouvement::distanceZoom = 0, DetectMouvement::dureeClick = 0;
bool DetectMouvement::clickChanged = false, DetectMouvement::click = false, DetectMouvement::clickDroit = false,
     DetectMouvement::clickMolette = false, DetectMouvement::tactile = false;
int DetectMouvement::nbTouch = 0;

static StaticReset resetGestures{[] {
    DetectMouse::reset();
    DetectTouch::reset();
    DetectMouvement::reset();
}};

namespace {
float now() { return Engine::exists() ? static_cast<float>(Engine::current().time()) : 0.0f; }
}  // namespace

void DetectMouse::reset() {
    distanceSlide = distancePan = centreMouvement = glm::vec2(0);
    distanceZoom = 0;
    click = clickDroit = clickMolette = clickChanged = false;
    lastClick = -1;
    startClick = dureeClick = 0;
}

void DetectMouse::Calculate() {
    if (lastClick == -1) {
        for (int b = 0; b < 3; ++b)
            if (Input::getMouseButton(b)) {
                lastClick = b;
                clickChanged = true;
                break;
            }
    } else if (Input::getMouseButton(lastClick)) {
        clickChanged = false;
    } else {
        int other = -1;
        for (int b = 0; b < 3 && other < 0; ++b)
            if (Input::getMouseButton(b)) other = b;
        lastClick = other;
        clickChanged = true;
    }
    click = Input::getMouseButton(0);
    clickDroit = Input::getMouseButton(1);
    clickMolette = Input::getMouseButton(2);
    centreMouvement = Input::mousePosition();
    if (click && clickChanged) startClick = now();
    distanceSlide = {Input::getAxis("Mouse X"), Input::getAxis("Mouse Y")};
    distanceZoom = Input::getAxis("Mouse ScrollWheel");
    distancePan = distanceSlide;
    if (click && glm::length(distanceSlide) < 0.2f) {
        dureeClick = now() - startClick;
    } else {
        dureeClick = 0;
        startClick = now();
    }
}

void DetectTouch::reset() {
    nbTouch = -1;
    touchChanged = false;
    CurTouchPos1 = CurTouchPos2 = DeltaTouchPos1 = DeltaTouchPos2 = centreMouvement = distanceSlide = distancePan =
        glm::vec2(0);
    pinchDistance = pinchDistanceDelta = turnAngle = turnAngleDelta = startClick = dureeTouch = screenRatio = 0;
}

float DetectTouch::TurnDelta(glm::vec2 pos1, glm::vec2 pos2, glm::vec2 prev1, glm::vec2 prev2) {
    float delta = std::fmod(Angle(pos1, pos2) - Angle(prev1, prev2), 360.0f);
    if (delta > 180.0f) delta -= 360.0f;
    if (delta <= -180.0f) delta += 360.0f;
    return delta;
}

float DetectTouch::Angle(glm::vec2 pos1, glm::vec2 pos2) {
    glm::vec2 d = pos2 - pos1;
    float len = glm::length(d);
    if (len == 0.0f) return 0.0f;
    float a = glm::degrees(std::acos(std::clamp(d.x / len, -1.0f, 1.0f)));
    return d.y >= 0 ? a : 360.0f - a;
}

void DetectTouch::Calculate() {
    glm::vec2 screen = Engine::exists() ? Engine::current().screenSize() : glm::vec2(0);
    screenRatio = static_cast<float>((static_cast<int>(screen.x) + static_cast<int>(screen.y)) / 2);
    int count = Input::touchCount();
    if (count == nbTouch) {
        touchChanged = false;
    } else {
        touchChanged = true;
        nbTouch = count;
        startClick = now();
        if (count >= 2) {
            CurTouchPos1 = Input::getTouch(0).position;
            CurTouchPos2 = Input::getTouch(1).position;
        }
    }
    nbTouch = count;
    if (count == 1 && touchChanged) startClick = now();
    if (count >= 1) {
        glm::vec2 p0 = Input::getTouch(0).position;
        DeltaTouchPos1 = p0 - CurTouchPos1;
        CurTouchPos1 = p0;
        centreMouvement = p0;
    }
    if (count >= 2) {
        glm::vec2 p0 = Input::getTouch(0).position, p1 = Input::getTouch(1).position;
        DeltaTouchPos2 = p1 - CurTouchPos2;
        CurTouchPos2 = p1;
        centreMouvement = {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f};
    }
    pinchDistanceDelta = pinchDistance = turnAngleDelta = turnAngle = 0;
    if (count == 1) {
        distanceSlide = touchChanged ? glm::vec2(0) : DeltaTouchPos1;
        centreMouvement = Input::getTouch(0).position;
    } else {
        distanceSlide = glm::vec2(0);
    }
    if (count == 1 && screenRatio > 0 && glm::length(distanceSlide) / screenRatio < 0.005f) {
        dureeTouch = now() - startClick;
    } else {
        dureeTouch = 0;
        startClick = now();
    }
    if (count == 2) {
        glm::vec2 prev1 = CurTouchPos1 - DeltaTouchPos1, prev2 = CurTouchPos2 - DeltaTouchPos2;
        turnAngle = Angle(CurTouchPos1, CurTouchPos2);
        turnAngleDelta = TurnDelta(CurTouchPos1, CurTouchPos2, prev1, prev2);
        if (std::abs(turnAngleDelta) > minTurnAngle) {
            turnAngleDelta *= pinchTurnRatio;
        } else {
            turnAngleDelta = 0;
            turnAngle = 0;
        }
        pinchDistance = glm::distance(CurTouchPos1, CurTouchPos2);
        pinchDistanceDelta = pinchDistance - glm::distance(prev1, prev2);
        if (std::abs(pinchDistanceDelta) > minZoomDistance) {
            pinchDistanceDelta /= screenRatio;
        } else {
            pinchDistanceDelta = 0;
            pinchDistance = 0;
        }
        glm::vec2 d = DeltaTouchPos1 - DeltaTouchPos2;
        if (std::abs(d.x) + std::abs(d.y) < maxDifVectorPan)
            distancePan = (DeltaTouchPos1 + DeltaTouchPos2) * 15.0f / (screenRatio * 2.0f);
        else
            distancePan = glm::vec2(0);
    }
}

void DetectMouvement::reset() {
    distanceSlide = distancePan = centreMouvement = glm::vec2(0);
    distanceZoom = dureeClick = 0;
    clickChanged = click = clickDroit = clickMolette = tactile = false;
    nbTouch = 0;
}

void DetectMouvement::Calculate() {
    tactile = false;
    DetectMouse::Calculate();
    DetectTouch::Calculate();
    nbTouch = DetectTouch::nbTouch;
    bool ctrl = Input::getKey(Key::LeftControl), shift = Input::getKey(Key::LeftShift);
    bool left = Input::getMouseButton(0);
    if (nbTouch <= 0 || ctrl || shift) {
        distancePan = DetectMouse::distancePan;
        distanceZoom = DetectMouse::distanceZoom / 3.0f;
        distanceSlide = DetectMouse::distanceSlide * 12.0f;
        centreMouvement = DetectMouse::centreMouvement;
        clickChanged = DetectMouse::clickChanged;
        dureeClick = DetectMouse::dureeClick;
        click = left && !ctrl && !shift;
        clickDroit = Input::getMouseButton(1) || (shift && left);
        clickMolette = Input::getMouseButton(2) || (ctrl && left);
        return;
    }
    distancePan = DetectTouch::distancePan;
    distanceZoom = DetectTouch::pinchDistanceDelta;
    distanceSlide = DetectTouch::distanceSlide;
    centreMouvement = DetectTouch::centreMouvement;
    clickChanged = DetectTouch::touchChanged;
    dureeClick = DetectTouch::dureeTouch;
    // Four fingers or more: the record keeps its buttons and is not marked as a touch frame.
    if (nbTouch >= 4) return;
    tactile = true;
    click = nbTouch == 1;
    clickDroit = nbTouch == 2;
    clickMolette = nbTouch == 3;
}

}  // namespace vireo
