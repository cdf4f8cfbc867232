// A small reader of the binary glTF files the body generator writes: named nodes with
// translation and scale, one triangle mesh each (POSITION, NORMAL, indices). Kept apart
// from the engine's and the generator's glTF code so that the media checks can link both.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "mesher.h"

namespace drawings {

struct GlbNode {
    std::string name;
    glm::vec3 translation{0.0f}, scale{1.0f};
    bool hasMesh = false;
    bodygen::Mesh mesh;  // in the node's own coordinates
    std::vector<GlbNode> children;
};

bool readGlbFile(const std::string& path, std::vector<GlbNode>& roots, std::string* error);

}  // namespace drawings
