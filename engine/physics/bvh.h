// Bounding volume hierarchy over a triangle mesh, for ray casts that stay cheap every frame.
#pragma once
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "render/mesh.h"

namespace vireo {

struct TriangleHit {
    float t = 0.0f;
    uint32_t triangle = 0;
    float u = 0.0f, v = 0.0f;  // barycentric weights of vertices 1 and 2
};

class TriangleBvh {
public:
    explicit TriangleBvh(std::shared_ptr<const Mesh> mesh);
    // Nearest hit with 0 <= t <= maxT of a ray in the mesh's space (both faces count).
    bool raycast(const glm::vec3& origin, const glm::vec3& dir, float maxT, TriangleHit& hit) const;
    // The same by testing every triangle: the reference the tree is measured against.
    bool raycastBruteForce(const glm::vec3& origin, const glm::vec3& dir, float maxT, TriangleHit& hit) const;
    const Mesh& mesh() const { return *mesh_; }
    // Outward face normal of a triangle: its winding normal, turned to agree with the
    // mesh's vertex normals when it has them.
    glm::vec3 faceNormal(uint32_t triangle) const;

private:
    struct Node {
        glm::vec3 min, max;
        uint32_t first, count;  // leaf when count > 0; else first = right child index
    };
    uint32_t build(uint32_t begin, uint32_t end);
    std::array<const glm::vec3*, 3> corners(uint32_t triangle) const;
    bool hitTriangle(uint32_t tri, const glm::vec3& o, const glm::vec3& d, float maxT, TriangleHit& hit) const;

    std::shared_ptr<const Mesh> mesh_;
    std::vector<Node> nodes_;
    std::vector<uint32_t> order_;
    // While the tree is built: each triangle with the code of its place in space above it,
    // sorted by code.
    std::vector<uint64_t> keys_;
};

}  // namespace vireo
