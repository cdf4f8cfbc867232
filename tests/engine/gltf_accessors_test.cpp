// The accessor reader the engine and the body tools share, over models built in memory:
// what a well-formed accessor holds (floats, quantized integers, list and strip triangles),
// and no elements for each way a file can be broken.
#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>

#include <glm/geometric.hpp>

#include "resources/gltf_accessors.h"

namespace vireo {
namespace {

// One buffer: three positions (36 bytes), then the indices 0 1 2 as 16-bit (6 bytes, then
// 2 of padding) and as 8-bit numbers (3 bytes).
tinygltf::Model triangle() {
    tinygltf::Model m;
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t shorts[4] = {0, 1, 2, 0};
    const uint8_t bytes[3] = {0, 1, 2};
    auto& data = m.buffers.emplace_back().data;
    data.resize(sizeof positions + sizeof shorts + sizeof bytes);
    std::memcpy(data.data(), positions, sizeof positions);
    std::memcpy(data.data() + 36, shorts, sizeof shorts);
    std::memcpy(data.data() + 44, bytes, sizeof bytes);
    auto view = [&](size_t offset, size_t length) {
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteOffset = offset;
        v.byteLength = length;
        m.bufferViews.push_back(v);
    };
    view(0, 36);
    view(36, 6);
    view(44, 3);
    auto accessor = [&](int bufferView, int componentType, int type, size_t count) {
        tinygltf::Accessor a;
        a.bufferView = bufferView;
        a.componentType = componentType;
        a.type = type;
        a.count = count;
        m.accessors.push_back(a);
    };
    accessor(0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3);
    accessor(1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 3);
    accessor(2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR, 3);
    return m;
}

TEST(GltfAccessors, ReadPositionsAndWidenNarrowIndices) {
    const tinygltf::Model m = triangle();
    EXPECT_EQ(gltf::readVec3(m, 0), (std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(gltf::readIndices(m, 1), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(gltf::readIndices(m, 2), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(GltfAccessors, BrokenAccessorsGiveNoElements) {
    struct Case {
        const char* what;
        std::function<void(tinygltf::Model&)> breakIt;
    };
    const Case cases[] = {
        {"one element past the buffer", [](tinygltf::Model& m) { m.accessors[0].count = 5; }},
        {"a count that would wrap the size around", [](tinygltf::Model& m) { m.accessors[0].count = SIZE_MAX / 4; }},
        {"an offset past the buffer", [](tinygltf::Model& m) { m.accessors[0].byteOffset = 1000; }},
        {"integers where floats are read", [](tinygltf::Model& m) { m.accessors[0].componentType = TINYGLTF_COMPONENT_TYPE_INT; }},
        {"two components where three are read", [](tinygltf::Model& m) { m.accessors[0].type = TINYGLTF_TYPE_VEC2; }},
        {"no buffer view", [](tinygltf::Model& m) { m.accessors[0].bufferView = -1; }},
        {"a buffer view that does not exist", [](tinygltf::Model& m) { m.accessors[0].bufferView = 7; }},
        {"a buffer that does not exist", [](tinygltf::Model& m) { m.bufferViews[0].buffer = 3; }},
        {"a stride shorter than an element", [](tinygltf::Model& m) { m.bufferViews[0].byteStride = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tinygltf::Model m = triangle();
        c.breakIt(m);
        EXPECT_TRUE(gltf::readVec3(m, 0).empty());
    }
    const tinygltf::Model m = triangle();
    EXPECT_TRUE(gltf::readVec3(m, 3).empty()) << "no such accessor";
    EXPECT_TRUE(gltf::readVec3(m, -1).empty());
    EXPECT_TRUE(gltf::readVec3(m, 1).empty()) << "indices are not positions";
    EXPECT_TRUE(gltf::readIndices(m, 0).empty()) << "positions are not indices";
}

// A model whose only buffer is `bytes`, viewed with `stride`, and one accessor over it.
tinygltf::Model oneAccessor(std::vector<unsigned char> bytes, size_t stride, int componentType, int type, size_t count,
                            bool normalized = false) {
    tinygltf::Model m;
    m.buffers.emplace_back().data = std::move(bytes);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteLength = m.buffers[0].data.size();
    v.byteStride = stride;
    m.bufferViews.push_back(v);
    tinygltf::Accessor a;
    a.bufferView = 0;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    a.normalized = normalized;
    m.accessors.push_back(a);
    return m;
}

template <class T>
std::vector<unsigned char> bytesOf(std::initializer_list<T> values) {
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST(GltfAccessors, QuantizedVectorsAreDecodedAsTheExtensionSays) {
    struct Case {
        const char* what;
        tinygltf::Model model;
        std::vector<glm::vec3> expected;
    };
    const Case cases[] = {
        {"normalized bytes, the lowest clamped at -1, padded to four bytes",
         oneAccessor(bytesOf<int8_t>({127, -127, 0, 99, -128, 0, 127, 99}), 4, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, 2, true),
         {{1, -1, 0}, {-1, 0, 1}}},
        {"normalized unsigned bytes",
         oneAccessor(bytesOf<uint8_t>({255, 0, 51, 0}), 4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC3, 1, true),
         {{1, 0, 0.2f}}},
        {"normalized shorts",
         oneAccessor(bytesOf<int16_t>({32767, -32767, 0, 7}), 8, TINYGLTF_COMPONENT_TYPE_SHORT, TINYGLTF_TYPE_VEC3, 1, true),
         {{1, -1, 0}}},
        {"unsigned shorts as they are",
         oneAccessor(bytesOf<uint16_t>({1, 2, 65535, 9}), 8, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC3, 1),
         {{1, 2, 65535}}},
        {"bytes as they are",
         oneAccessor(bytesOf<int8_t>({-3, 0, 7, 0}), 4, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, 1), {{-3, 0, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = gltf::readVec3(c.model, 0);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[i][k], c.expected[i][k]) << "element " << i << ", component " << k;
    }
    const auto unit = gltf::readNormals(
        oneAccessor(bytesOf<int8_t>({90, 90, 0, 0}), 4, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, 1, true), 0);
    ASSERT_EQ(unit.size(), 1u);
    EXPECT_FLOAT_EQ(glm::length(unit[0]), 1.0f) << "a quantized normal is made unit length again";
    EXPECT_TRUE(gltf::readVec3(oneAccessor(bytesOf<int8_t>({1, 2, 3, 0}), 2, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, 1), 0)
                    .empty())
        << "a stride shorter than a quantized element";
}

TEST(GltfAccessors, TrianglesFromListsAndStrips) {
    struct Case {
        const char* what;
        int mode;
        std::vector<uint32_t> indices;  // empty: the primitive has none
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"a list", TINYGLTF_MODE_TRIANGLES, {0, 1, 2, 2, 1, 3}, {0, 1, 2, 2, 1, 3}},
        {"a triangle naming a missing vertex is dropped whole, the next kept", TINYGLTF_MODE_TRIANGLES,
         {0, 1, 2, 0, 2, 9, 1, 2, 3, 4}, {0, 1, 2, 1, 2, 3}},
        {"no indices: the vertices in order", TINYGLTF_MODE_TRIANGLES, {}, {0, 1, 2}},
        {"a strip, every second triangle turned to keep the winding", TINYGLTF_MODE_TRIANGLE_STRIP, {0, 1, 2, 3, 4},
         {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"two strips joined by repeated corners", TINYGLTF_MODE_TRIANGLE_STRIP, {0, 1, 2, 3, 3, 4, 4, 5, 6},
         {0, 1, 2, 2, 1, 3, 4, 5, 6}},
        {"lines have no triangles", TINYGLTF_MODE_LINE, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes(c.indices.size() * 4);
        if (!bytes.empty()) std::memcpy(bytes.data(), c.indices.data(), bytes.size());
        tinygltf::Model m = oneAccessor(bytes, 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, c.indices.size());
        tinygltf::Primitive prim;
        prim.mode = c.mode;
        prim.indices = c.indices.empty() ? -1 : 0;
        EXPECT_EQ(gltf::readTriangles(m, prim, c.indices.empty() ? 3 : 7), c.expected);
    }
}

}  // namespace
}  // namespace vireo
