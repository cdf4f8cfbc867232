// The multi-touch pointer source: the fingers now on the screen, in a stable order (a
// finger keeps its place while it stays down; a new one goes last), with positions in
// pixels, origin at the bottom-left, y up, as the engine's touches.
//
// It stands beside Input's own touch list and does not replace it: the platform (or the
// automation) hands the same fingers to both, and the components that want pointers by
// identity read them here.
#pragma once
#include <glm/glm.hpp>
#include <utility>
#include <vector>

namespace vireo {

struct TouchPointer {
    long id = 0;
    glm::vec2 position{0.0f};
};

class MultiTouch {
public:
    static const std::vector<TouchPointer>& pointers();
    static int count();
    // The fingers now down; fingers already known keep their order, others follow in the
    // given order; a finger listed twice counts once (its last position).
    static void setPointers(const std::vector<std::pair<long, glm::vec2>>& fingers);
    static void reset();
};

}  // namespace vireo
