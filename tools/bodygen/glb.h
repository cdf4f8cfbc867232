// Writing and reading the glTF 2.0 binary files: one primitive per mesh, a triangle strip
// with POSITION and NORMAL, made small for downloading (positions on a fine grid, 8-bit
// normals by KHR_mesh_quantization, 16-bit indices where they fit). A node may give its
// mesh a base colour (the meridians in their colours); otherwise there is no material and
// the scene assigns one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mesher.h"

namespace bodygen {

struct GlbNode {
    std::string name;
    const Mesh* mesh = nullptr;
    glm::dvec3 translation{0.0};
    glm::dvec3 scale{1.0};
    std::vector<GlbNode> children;
    std::optional<glm::dvec4> color;  // base colour of the mesh's material, linear 0..1
};

// Writes the nodes as the roots of the file's single scene. Deterministic: the same
// nodes give the same bytes. Writes nothing when a position, normal, translation or scale
// is not finite; the error names the node or the mesh and the vertex.
bool writeGlb(const std::string& path, const std::vector<GlbNode>& roots, std::string* error);

// A node read back, with its mesh in the node's own coordinates.
struct LoadedNode {
    std::string name;
    glm::dvec3 translation{0.0}, scale{1.0};
    glm::dvec4 rotation{0, 0, 0, 1};
    bool hasMesh = false;
    Mesh mesh;
    std::vector<LoadedNode> children;
};
bool readGlb(const std::string& path, std::vector<LoadedNode>& roots, std::string* error);

}  // namespace bodygen
