// Image: a coloured rectangle, or a picture (sprite: a texture resource path such as
// "textures/icon_targetX2") tinted by the colour. An empty sprite draws the plain colour.
#pragma once
#include <string>

#include "scene/component.h"
#include "ui/graphic.h"

namespace vireo {

class Image : public ComponentOf<Image>, public Graphic {
public:
    VIREO_COMPONENT(Image)
    std::string sprite;
    // The picture keeps its proportions, as large as fits and centred in the rectangle.
    bool preserveAspect = false;
};

}  // namespace vireo
