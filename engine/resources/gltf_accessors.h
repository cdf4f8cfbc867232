// Reading a glTF accessor's elements out of its buffer, for the engine's model loader and
// the tools that read back the body model: one reader, so that both refuse the same broken
// files (a view or buffer that does not exist, elements past the end of their buffer, a
// component type other than the one asked for) by giving no elements instead of garbage.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace tinygltf {
class Model;
struct Primitive;
class TinyGLTF;
}  // namespace tinygltf

namespace vireo::gltf {

// Three numbers an element (POSITION, NORMAL) as floats: 32-bit floats, or the 8- and 16-bit
// integers of quantized meshes (KHR_mesh_quantization), normalized ones mapped to -1..1 or
// 0..1; empty when the accessor holds anything else.
std::vector<glm::vec3> readVec3(const tinygltf::Model& model, int accessor);
// NORMAL: readVec3, made unit length again (8-bit normals are off by up to a percent).
std::vector<glm::vec3> readNormals(const tinygltf::Model& model, int accessor);
// Indices of 8, 16 or 32 bits, widened; empty when the accessor holds anything else.
std::vector<uint32_t> readIndices(const tinygltf::Model& model, int accessor);
// A primitive's triangles, three corners each: its indices (its vertices in order when it
// has none), a strip unrolled in the winding of its first triangle, leaving out the
// triangles with a repeated corner that join one strip to the next. A triangle naming a
// vertex at or past `vertices` is dropped whole. Empty for points and lines.
std::vector<uint32_t> readTriangles(const tinygltf::Model& model, const tinygltf::Primitive& primitive, size_t vertices);
// Our models carry no images, and a file that does gets them skipped, not decoded.
void skipImages(tinygltf::TinyGLTF& loader);

}  // namespace vireo::gltf
