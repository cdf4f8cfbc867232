// Turning a signed distance field into a smooth closed triangle mesh.
//
// Surface nets on a sparse grid: only blocks of cells near the surface are sampled (an
// octree descent culls the rest), each cell crossed by the surface gets one vertex,
// moved onto the surface by Newton steps, and each grid edge crossed by the surface gives
// one quad. For a field symmetric in x, only the half x >= 0 is built: the vertices of
// the mid-line cells sit exactly on x = 0, the half is decimated with that border locked
// and then mirrored, so the final mesh is exactly symmetric and closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "sdf.h"

namespace bodygen {

struct Mesh {
    std::vector<glm::vec3> positions, normals;
    std::vector<uint32_t> indices;
    size_t triangleCount() const { return indices.size() / 3; }
};

struct DetailPart {
    std::vector<Box> boxes;
    double share = 0.0;
};

struct MeshOptions {
    double cell = 0.0015;          // grid spacing, metres
    size_t maxTriangles = 150000;  // after decimation
    bool mirrorX = false;          // build x >= 0 and mirror (the field must be symmetric)
    // Parts that keep a larger share of the triangles (the face, hands, feet): each part's
    // triangles (those whose centre lies in one of its boxes and in no earlier part's) are
    // decimated apart, to `share` of the budget, their seams with the rest kept as they are.
    std::vector<DetailPart> detail;
};

struct MeshReport {
    size_t rawTriangles = 0;
    size_t openEdges = 0;          // edges of the final mesh not shared by exactly two triangles
    size_t missingQuads = 0;       // surface crossings whose cells could not all be found
    double simplifyError = 0.0;    // meshoptimizer's relative error
    size_t foldedTriangles = 0;    // triangles still facing into the body after the repair
};

Mesh meshField(const Field& field, const Box& bounds, const MeshOptions& options, MeshReport* report = nullptr);

// Edges used by a number of triangles other than two (0 for a closed, manifold-edged mesh).
size_t countOpenEdges(const Mesh& mesh);

}  // namespace bodygen
