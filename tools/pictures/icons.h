// The interface pictures the scene and the templates name, drawn as vector shapes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "raster.h"

namespace pictures {

struct InterfacePicture {
    std::string path;  // resource path under the assets folder, without ".png"
    int width, height;  // pixels
    float unit;         // pixels per design unit (the element's interface units, mostly 2)
    std::function<void(Canvas&)> draw;
};

const std::vector<InterfacePicture>& interfacePictures();

}  // namespace pictures
