#include "ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine.h"

namespace vireo {

float Canvas::scale(glm::vec2 screen) const {
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return scaleFactor > 0 ? scaleFactor : 1.0f;
    float byWidth = std::log2(screen.x / referenceResolution.x);
    float byHeight = std::log2(screen.y / referenceResolution.y);
    float t = glm::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    float fitted = std::exp2(byWidth + (byHeight - byWidth) * t);
    float ratio = Engine::exists() ? Engine::current().pixelRatio() : 1.0f;
    return std::max(fitted, minUnitPixels * ratio);
}

Rect Canvas::rect(glm::vec2 screen) const {
    float s = scale(screen);
    return {0, 0, screen.x / s, screen.y / s};
}

}  // namespace vireo
