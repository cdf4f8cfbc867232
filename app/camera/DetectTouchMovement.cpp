#include "camera/DetectTouchMovement.h"

#include <cmath>

#include "camera/DetectMouvement.h"
#include "core/static_state.h"
#include "engine.h"
#include "input/multitouch.h"

namespace vireo {

int DetectTouchMovement::nbTouch = -1;
bool DetectTouchMovement::touchChanged = false;
glm::vec2 DetectTouchMovement::CurTouchPos1{0}, DetectTouchMovement::CurTouchPos2{0},
    DetectTouchMovement::DeltaTouchPos1{0}, DetectTouchMovement::DeltaTouchPos2{0},
    DetectTouchMovement::centreMouvement{0}, DetectTouchMovement::distanceSlide{0}, DetectTouchMovement::distancePan{0};
float DetectTouchMovement::pinchDistance = 0, DetectTouchMovement::pinchDistanceDelta = 0,
      DetectTouchMovement::turnAngle = 0, DetectTouchMovement::turnAngleDelta = 0, DetectTouchMovement::startClick = 0,
      DetectTouchMovement::dureeTouch = 0;

static StaticReset resetTouchMovement{[] { DetectTouchMovement::reset(); }};

namespace {
float now() { return Engine::exists() ? static_cast<float>(Engine::current().time()) : 0.0f; }
glm::vec2 pointer(int i) { return MultiTouch::pointers()[static_cast<size_t>(i)].position; }
}  // namespace

void DetectTouchMovement::reset() {
    nbTouch = -1;
    touchChanged = false;
    CurTouchPos1 = CurTouchPos2 = DeltaTouchPos1 = DeltaTouchPos2 = centreMouvement = distanceSlide = distancePan =
        glm::vec2(0);
    pinchDistance = pinchDistanceDelta = turnAngle = turnAngleDelta = startClick = dureeTouch = 0;
}

void DetectTouchMovement::Calculate() {
    float screenWidth = Engine::exists() ? Engine::current().screenSize().x : 0.0f;
    int count = MultiTouch::count();
    if (count == nbTouch) {
        touchChanged = false;
    } else {
        touchChanged = true;
        nbTouch = count;
        startClick = now();
        if (count >= 2) {
            CurTouchPos1 = pointer(0);
            CurTouchPos2 = pointer(1);
        }
    }
    nbTouch = count;
    if (count == 1 && touchChanged) startClick = now();
    if (count >= 1) {
        DeltaTouchPos1 = pointer(0) - CurTouchPos1;
        CurTouchPos1 = pointer(0);
        centreMouvement = pointer(0);
    }
    if (count >= 2) {
        glm::vec2 p0 = pointer(0), p1 = pointer(1);
        DeltaTouchPos2 = p1 - CurTouchPos2;
        CurTouchPos2 = p1;
        centreMouvement = {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f};
    }
    pinchDistanceDelta = pinchDistance = turnAngleDelta = turnAngle = 0;
    if (count == 1) {
        distanceSlide = DeltaTouchPos1;
        centreMouvement = pointer(0);
    } else {
        distanceSlide = glm::vec2(0);
    }
    if (count == 1 && screenWidth > 0 && glm::length(distanceSlide) / screenWidth < 0.005f) {
        dureeTouch = now() - startClick;
    } else {
        dureeTouch = 0;
        startClick = now();
    }
    if (count != 2) return;

    glm::vec2 prev1 = CurTouchPos1 - DeltaTouchPos1, prev2 = CurTouchPos2 - DeltaTouchPos2;
    turnAngle = DetectTouch::Angle(CurTouchPos1, CurTouchPos2);
    turnAngleDelta = DetectTouch::TurnDelta(CurTouchPos1, CurTouchPos2, prev1, prev2);
    if (std::abs(turnAngleDelta) > minTurnAngle) {
        turnAngleDelta *= pinchTurnRatio;
    } else {
        turnAngleDelta = 0;
        turnAngle = 0;
    }
    pinchDistance = glm::distance(CurTouchPos1, CurTouchPos2);
    pinchDistanceDelta = pinchDistance - glm::distance(prev1, prev2);
    if (std::abs(pinchDistanceDelta) <= minZoomDistance) {
        pinchDistanceDelta = 0;
        pinchDistance = 0;
    }
    glm::vec2 d = DeltaTouchPos1 - DeltaTouchPos2;
    distancePan = std::abs(d.x) + std::abs(d.y) < maxDifVectorPan ? (DeltaTouchPos1 + DeltaTouchPos2) * 0.5f : glm::vec2(0);
}

}  // namespace vireo
