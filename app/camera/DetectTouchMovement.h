// The touch detector of the free-navigation rig: the steps of DetectTouch, with the fingers
// taken from the multi-touch pointer source instead of the engine's touch list, measured in
// plain pixels (no screen ratio): the pinch is its growth in pixels, the two-finger pan the
// half sum of both movements, and the held-still test compares with the screen width.
// A single finger's slide is its movement on every call, the one where the count changed
// included. Class-wide state, called by the touch controller only.
#pragma once
#include <glm/glm.hpp>

namespace vireo {

class DetectTouchMovement {
public:
    static int nbTouch;
    static bool touchChanged;
    static glm::vec2 CurTouchPos1, CurTouchPos2, DeltaTouchPos1, DeltaTouchPos2, centreMouvement, distanceSlide,
        distancePan;
    static float pinchDistance, pinchDistanceDelta, turnAngle, turnAngleDelta, startClick, dureeTouch;
    static constexpr float minTurnAngle = 1.2f;
    static constexpr float minZoomDistance = 5.0f;
    static constexpr float maxDifVectorPan = 10.0f;
    static constexpr float pinchTurnRatio = 1.5707964f;
    static void Calculate();
    static void reset();
};

}  // namespace vireo
