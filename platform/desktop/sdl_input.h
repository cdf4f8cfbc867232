// SDL events into the engine's Input: buttons (0 left, 1 right, 2 middle), pointer,
// wheel, the keys the atlas reads, and fingers as touches and as multi-touch pointers.
// Positions become drawable pixels with the origin at the bottom-left; the finger that starts a touch sequence also
// drives the mouse (SDL's own mouse events made from touches are ignored so that it does
// not count twice).
#pragma once
#include <SDL.h>
#include <glm/glm.hpp>
#include <utility>
#include <vector>

namespace vireo::desktop {

class SdlInput {
public:
    // Window size in screen coordinates and drawable size in pixels (they differ on
    // high-density screens).
    void setSizes(glm::vec2 windowSize, glm::vec2 drawableSize);
    void handle(const SDL_Event& event);
    // Hands the fingers now down to Input; call once per frame, after the events. Does
    // nothing while no finger is involved, so touches fed by automation stay as they are.
    void flushTouches();

    glm::vec2 toPixels(float windowX, float windowY) const;

private:
    glm::vec2 fingerToPixels(float x, float y) const;
    glm::vec2 windowSize_{1, 1}, drawableSize_{1, 1};
    std::vector<std::pair<long, glm::vec2>> fingers_;  // in the order they touched down
    long pointerFinger_ = -1;
    bool pointerFingerActive_ = false;
    bool fingersChanged_ = false;
};

}  // namespace vireo::desktop
