// Gesture detection: the mouse and touch input of one frame turned into a few
// device-independent values (slide, pan, zoom, three "buttons", a pointer centre, a
// held-still time). DetectMouse and DetectTouch each read their device; the front end
// DetectMouvement runs both and publishes the values of one of them. All state is
// class-wide and carries over between calls, so movements are measured from call to call.
#pragma once
#include <glm/glm.hpp>

namespace vireo {

class DetectMouse {
public:
    static glm::vec2 distanceSlide, distancePan, centreMouvement;
    static float distanceZoom;
    static bool click, clickDroit, clickMolette, clickChanged;
    static int lastClick;
    static float startClick, dureeClick;
    static void Calculate();
    static void reset();
};

class DetectTouch {
public:
    static int nbTouch;
    static bool touchChanged;
    static glm::vec2 CurTouchPos1, CurTouchPos2, DeltaTouchPos1, DeltaTouchPos2, centreMouvement, distanceSlide,
        distancePan;
    static float pinchDistance, pinchDistanceDelta, turnAngle, turnAngleDelta, startClick, dureeTouch, screenRatio;
    static constexpr float minTurnAngle = 1.2f;
    static constexpr float minZoomDistance = 5.0f;
    static constexpr float maxDifVectorPan = 10.0f;
    static constexpr float pinchTurnRatio = 1.5707964f;
    static void Calculate();
    // Direction of pos2 - pos1 in degrees, counter-clockwise from +x, in [0, 360).
    static float Angle(glm::vec2 pos1, glm::vec2 pos2);
    // The turn of the line between two fingers since the previous positions, in (-180, 180].
    static float TurnDelta(glm::vec2 pos1, glm::vec2 pos2, glm::vec2 prev1, glm::vec2 prev2);
    static void reset();
};

class DetectMouvement {
public:
    static glm::vec2 distanceSlide, distancePan, centreMouvement;
    static float distanceZoom, dureeClick;
    static bool clickChanged, click, clickDroit, clickMolette, tactile;
    static int nbTouch;
    static void Calculate();
    static void reset();
};

}  // namespace vireo
