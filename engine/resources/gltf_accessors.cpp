#include "resources/gltf_accessors.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <glm/geometric.hpp>

namespace vireo::gltf {
namespace {

// The bytes of an accessor's elements, each `elementSize` long, `stride` apart; null when
// the accessor is not of that size or reaches past its buffer.
struct Elements {
    const unsigned char* first = nullptr;
    size_t count = 0, stride = 0;
};

Elements elementsOf(const tinygltf::Model& m, int index, int type, size_t elementSize) {
    if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) return {};
    const auto& acc = m.accessors[static_cast<size_t>(index)];
    if (acc.type != type || acc.bufferView < 0 || static_cast<size_t>(acc.bufferView) >= m.bufferViews.size()) return {};
    const auto& view = m.bufferViews[static_cast<size_t>(acc.bufferView)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m.buffers.size()) return {};
    const auto& data = m.buffers[static_cast<size_t>(view.buffer)].data;
    const size_t stride = view.byteStride ? view.byteStride : elementSize;
    const size_t base = view.byteOffset + acc.byteOffset;
    if (acc.count == 0 || stride < elementSize || base > data.size()) return {};
    // Written so that a huge count cannot wrap the product around.
    const size_t room = data.size() - base;
    if (room < elementSize || (acc.count - 1) > (room - elementSize) / stride) return {};
    return {data.data() + base, acc.count, stride};
}

template <class T>
std::vector<T> copyElements(const Elements& e) {
    std::vector<T> out(e.count);
    if (e.stride == sizeof(T) && e.count) std::memcpy(out.data(), e.first, e.count * sizeof(T));  // packed: one copy
    else
        for (size_t i = 0; i < e.count; ++i) std::memcpy(&out[i], e.first + i * e.stride, sizeof(T));
    return out;
}

// One integer component as KHR_mesh_quantization decodes it: as it is, or normalized (the
// signed types clamped at -1, since their lowest value lies below it).
template <class T>
float component(const unsigned char* at, bool normalized) {
    T v;
    std::memcpy(&v, at, sizeof v);
    if (!normalized) return static_cast<float>(v);
    return std::max(static_cast<float>(v) / static_cast<float>(std::numeric_limits<T>::max()), -1.0f);
}

template <class T>
std::vector<glm::vec3> widenVec3(const tinygltf::Model& m, int accessor, bool normalized) {
    const Elements e = elementsOf(m, accessor, TINYGLTF_TYPE_VEC3, 3 * sizeof(T));
    std::vector<glm::vec3> out(e.count);
    for (size_t i = 0; i < e.count; ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = component<T>(e.first + i * e.stride + c * sizeof(T), normalized);
    return out;
}

bool noImages(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

}  // namespace

std::vector<glm::vec3> readVec3(const tinygltf::Model& m, int accessor) {
    if (accessor < 0 || static_cast<size_t>(accessor) >= m.accessors.size()) return {};
    const auto& acc = m.accessors[static_cast<size_t>(accessor)];
    switch (acc.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return copyElements<glm::vec3>(elementsOf(m, accessor, TINYGLTF_TYPE_VEC3, sizeof(glm::vec3)));
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return widenVec3<int8_t>(m, accessor, acc.normalized);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return widenVec3<uint8_t>(m, accessor, acc.normalized);
    case TINYGLTF_COMPONENT_TYPE_SHORT:
        return widenVec3<int16_t>(m, accessor, acc.normalized);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return widenVec3<uint16_t>(m, accessor, acc.normalized);
    default:
        return {};
    }
}

std::vector<glm::vec3> readNormals(const tinygltf::Model& m, int accessor) {
    std::vector<glm::vec3> normals = readVec3(m, accessor);
    if (normals.empty() || m.accessors[static_cast<size_t>(accessor)].componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
        return normals;
    for (auto& n : normals)
        if (float length = glm::length(n); length > 0.0f) n /= length;
    return normals;
}

std::vector<uint32_t> readIndices(const tinygltf::Model& m, int accessor) {
    if (accessor < 0 || static_cast<size_t>(accessor) >= m.accessors.size()) return {};
    switch (m.accessors[static_cast<size_t>(accessor)].componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return copyElements<uint32_t>(elementsOf(m, accessor, TINYGLTF_TYPE_SCALAR, sizeof(uint32_t)));
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        const auto narrow = copyElements<uint16_t>(elementsOf(m, accessor, TINYGLTF_TYPE_SCALAR, sizeof(uint16_t)));
        return {narrow.begin(), narrow.end()};
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        const auto narrow = copyElements<uint8_t>(elementsOf(m, accessor, TINYGLTF_TYPE_SCALAR, sizeof(uint8_t)));
        return {narrow.begin(), narrow.end()};
    }
    default:
        return {};
    }
}

std::vector<uint32_t> readTriangles(const tinygltf::Model& m, const tinygltf::Primitive& prim, size_t vertices) {
    const bool list = prim.mode == TINYGLTF_MODE_TRIANGLES || prim.mode == -1;
    if (!list && prim.mode != TINYGLTF_MODE_TRIANGLE_STRIP) return {};
    std::vector<uint32_t> corners = readIndices(m, prim.indices);
    if (prim.indices < 0)
        for (uint32_t i = 0; i < vertices; ++i) corners.push_back(i);
    std::vector<uint32_t> out;
    out.reserve(list ? corners.size() : 3 * corners.size());
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a < vertices && b < vertices && c < vertices) out.insert(out.end(), {a, b, c});
    };
    if (list) {
        for (size_t i = 0; i + 2 < corners.size(); i += 3) add(corners[i], corners[i + 1], corners[i + 2]);
        return out;
    }
    for (size_t i = 0; i + 2 < corners.size(); ++i) {
        const uint32_t a = corners[i], b = corners[i + 1], c = corners[i + 2];
        if (a == b || b == c || a == c) continue;
        if (i % 2 == 0) add(a, b, c);
        else add(b, a, c);
    }
    return out;
}

void skipImages(tinygltf::TinyGLTF& loader) { loader.SetImageLoader(noImages, nullptr); }

}  // namespace vireo::gltf
