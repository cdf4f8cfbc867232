#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include "glb.h"
#include "resources/gltf_accessors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace bodygen {

namespace {

// The models are downloaded by the browser, compressed: positions keep a fixed number of
// binary places, at most 1/32768 m apart once the parents' scale is applied (0.03 mm, far
// below what a screen shows), so that the low bits of each float are zeros. A power of two,
// so that every rounded value is exact in a float.
double positionStep(double scale) {
    constexpr double worldStep = 1.0 / 32768.0;
    if (!(scale > 0.0)) return worldStep;
    return std::ldexp(1.0, static_cast<int>(std::floor(std::log2(worldStep / scale))));
}

std::vector<glm::vec3> roundedPositions(const std::vector<glm::vec3>& positions, double step) {
    std::vector<glm::vec3> out(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = static_cast<float>(std::round(positions[i][c] / step) * step);
    return out;
}

// Normals in 8 bits a component (KHR_mesh_quantization), padded to four bytes a vertex as
// glTF aligns vertex attributes; a fraction of a degree off, which shading does not show.
std::vector<int8_t> byteNormals(const std::vector<glm::vec3>& normals) {
    std::vector<int8_t> out(normals.size() * 4, 0);
    for (size_t i = 0; i < normals.size(); ++i) {
        const glm::vec3 unit = glm::length(normals[i]) > 0.0f ? glm::normalize(normals[i]) : normals[i];
        for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<int8_t>(std::lround(unit[c] * 127.0f));
    }
    return out;
}

bool hasRepeatedCorner(const std::vector<uint32_t>& triangles) {
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        if (triangles[i] == triangles[i + 1] || triangles[i + 1] == triangles[i + 2] || triangles[i] == triangles[i + 2]) return true;
    return false;
}

// The triangles as one strip: the strips meshoptimizer finds, joined by triangles with a
// repeated corner, which readers skip. About 0.6 of the list's indices, and two thirds of
// its compressed size. A mesh with such a triangle of its own stays a list, so that
// reading the file gives back every triangle written.
std::optional<std::vector<uint32_t>> asStrip(const std::vector<uint32_t>& triangles, size_t vertices) {
    if (triangles.empty() || hasRepeatedCorner(triangles)) return std::nullopt;
    std::vector<uint32_t> ordered(triangles.size());
    meshopt_optimizeVertexCacheStrip(ordered.data(), triangles.data(), triangles.size(), vertices);
    std::vector<uint32_t> strip(meshopt_stripifyBound(triangles.size()));
    strip.resize(meshopt_stripify(strip.data(), ordered.data(), ordered.size(), vertices, 0));
    return strip;
}

class Writer {
public:
    Writer() {
        model_.asset.version = "2.0";
        model_.asset.generator = "vireo bodygen";
        model_.buffers.emplace_back();
    }

    // `scale`: how much the parents enlarge this node's coordinates.
    int node(const GlbNode& n, double scale) {
        tinygltf::Node gn;
        gn.name = n.name;
        if (n.translation != glm::dvec3(0.0)) gn.translation = {n.translation.x, n.translation.y, n.translation.z};
        if (n.scale != glm::dvec3(1.0)) gn.scale = {n.scale.x, n.scale.y, n.scale.z};
        scale *= std::max({std::abs(n.scale.x), std::abs(n.scale.y), std::abs(n.scale.z)});
        if (n.mesh) gn.mesh = mesh(*n.mesh, n.name, positionStep(scale));
        if (n.mesh && n.color) model_.meshes[static_cast<size_t>(gn.mesh)].primitives[0].material = material(*n.color);
        std::vector<int> children;
        for (const auto& c : n.children) children.push_back(node(c, scale));
        gn.children = children;
        model_.nodes.push_back(gn);
        return static_cast<int>(model_.nodes.size()) - 1;
    }

    bool write(const std::string& path, const std::vector<int>& roots, std::string* error) {
        tinygltf::Scene scene;
        scene.nodes = roots;
        model_.scenes.push_back(scene);
        model_.defaultScene = 0;
        joinSections();
        if (!model_.meshes.empty()) {
            model_.extensionsUsed = {"KHR_mesh_quantization"};
            model_.extensionsRequired = {"KHR_mesh_quantization"};
        }
        tinygltf::TinyGLTF gltf;
        if (!gltf.WriteGltfSceneToFile(&model_, path, true, true, false, true)) {
            if (error) *error = "cannot write " + path;
            return false;
        }
        return true;
    }

private:
    // One material per colour, in the order colours first appear.
    int material(const glm::dvec4& c) {
        std::vector<double> factor{c.r, c.g, c.b, c.a};
        for (size_t i = 0; i < model_.materials.size(); ++i)
            if (model_.materials[i].pbrMetallicRoughness.baseColorFactor == factor) return static_cast<int>(i);
        tinygltf::Material m;
        m.name = "colour" + std::to_string(model_.materials.size());
        m.pbrMetallicRoughness.baseColorFactor = factor;
        model_.materials.push_back(m);
        return static_cast<int>(model_.materials.size()) - 1;
    }

    // The buffer holds all positions, then all normals, then all indices: like numbers side
    // by side compress much better than the three kinds interleaved mesh by mesh.
    enum Section { Positions, Normals, Indices, SectionCount };

    int view(Section section, const void* data, size_t bytes, int target, size_t stride = 0) {
        auto& buf = sections_[section];
        while (buf.size() % 4) buf.push_back(0);
        size_t offset = buf.size();
        buf.resize(offset + bytes);
        std::memcpy(buf.data() + offset, data, bytes);
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteOffset = offset;
        v.byteLength = bytes;
        v.target = target;
        v.byteStride = stride;
        model_.bufferViews.push_back(v);
        viewSections_.push_back(section);
        return static_cast<int>(model_.bufferViews.size()) - 1;
    }

    // The sections one after the other, each view's offset moved by its section's start.
    void joinSections() {
        size_t start[SectionCount];
        auto& buf = model_.buffers[0].data;
        for (int s = 0; s < SectionCount; ++s) {
            while (buf.size() % 4) buf.push_back(0);
            start[s] = buf.size();
            buf.insert(buf.end(), sections_[s].begin(), sections_[s].end());
        }
        for (size_t v = 0; v < model_.bufferViews.size(); ++v) model_.bufferViews[v].byteOffset += start[viewSections_[v]];
    }

    int accessor(int bufferView, int componentType, int type, size_t count, std::vector<double> mn = {}, std::vector<double> mx = {},
                 bool normalized = false) {
        tinygltf::Accessor a;
        a.normalized = normalized;
        a.bufferView = bufferView;
        a.componentType = componentType;
        a.type = type;
        a.count = count;
        a.minValues = std::move(mn);
        a.maxValues = std::move(mx);
        model_.accessors.push_back(a);
        return static_cast<int>(model_.accessors.size()) - 1;
    }

    int mesh(const Mesh& m, const std::string& name, double step) {
        const std::vector<glm::vec3> positions = roundedPositions(m.positions, step);
        std::vector<double> mn(3, 1e30), mx(3, -1e30);
        for (const auto& p : positions)
            for (int i = 0; i < 3; ++i) {
                mn[i] = std::min(mn[i], static_cast<double>(p[i]));
                mx[i] = std::max(mx[i], static_cast<double>(p[i]));
            }
        int pos = accessor(view(Positions, positions.data(), positions.size() * sizeof(glm::vec3), TINYGLTF_TARGET_ARRAY_BUFFER),
                           TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, positions.size(), mn, mx);
        const std::vector<int8_t> normals = byteNormals(m.normals);
        int nrm = accessor(view(Normals, normals.data(), normals.size(), TINYGLTF_TARGET_ARRAY_BUFFER, 4), TINYGLTF_COMPONENT_TYPE_BYTE,
                           TINYGLTF_TYPE_VEC3, m.normals.size(), {}, {}, true);
        const std::optional<std::vector<uint32_t>> strip = asStrip(m.indices, m.positions.size());
        tinygltf::Primitive prim;
        prim.attributes["POSITION"] = pos;
        prim.attributes["NORMAL"] = nrm;
        prim.indices = indexAccessor(strip ? *strip : m.indices, m.positions.size());
        prim.mode = strip ? TINYGLTF_MODE_TRIANGLE_STRIP : TINYGLTF_MODE_TRIANGLES;
        tinygltf::Mesh gm;
        gm.name = name;
        gm.primitives.push_back(prim);
        model_.meshes.push_back(gm);
        return static_cast<int>(model_.meshes.size()) - 1;
    }

    // 16-bit where every index fits below the largest value, which glTF reserves.
    int indexAccessor(const std::vector<uint32_t>& indices, size_t vertices) {
        if (vertices > UINT16_MAX) {
            int v = view(Indices, indices.data(), indices.size() * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
            return accessor(v, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, indices.size());
        }
        const std::vector<uint16_t> narrow(indices.begin(), indices.end());
        int v = view(Indices, narrow.data(), narrow.size() * sizeof(uint16_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        return accessor(v, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, narrow.size());
    }

    tinygltf::Model model_;
    std::vector<unsigned char> sections_[SectionCount];
    std::vector<Section> viewSections_;  // of each buffer view
};

LoadedNode readNode(const tinygltf::Model& m, int index, int depth) {
    const auto& gn = m.nodes[static_cast<size_t>(index)];
    LoadedNode n;
    n.name = gn.name;
    if (gn.translation.size() == 3) n.translation = {gn.translation[0], gn.translation[1], gn.translation[2]};
    if (gn.scale.size() == 3) n.scale = {gn.scale[0], gn.scale[1], gn.scale[2]};
    if (gn.rotation.size() == 4) n.rotation = {gn.rotation[0], gn.rotation[1], gn.rotation[2], gn.rotation[3]};
    if (gn.mesh >= 0 && gn.mesh < static_cast<int>(m.meshes.size())) {
        for (const auto& prim : m.meshes[static_cast<size_t>(gn.mesh)].primitives) {
            auto pos = prim.attributes.find("POSITION");
            auto nrm = prim.attributes.find("NORMAL");
            if (pos == prim.attributes.end()) continue;
            n.hasMesh = true;
            n.mesh.positions = vireo::gltf::readVec3(m, pos->second);
            if (nrm != prim.attributes.end()) n.mesh.normals = vireo::gltf::readNormals(m, nrm->second);
            n.mesh.indices = vireo::gltf::readTriangles(m, prim, n.mesh.positions.size());
        }
    }
    if (depth < 32)
        for (int c : gn.children)
            if (c >= 0 && c < static_cast<int>(m.nodes.size())) n.children.push_back(readNode(m, c, depth + 1));
    return n;
}

template <class Vec>
bool finite(const Vec& v) {
    for (int i = 0; i < Vec::length(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

template <class Vec>
std::string describe(const Vec& v) {
    std::string out = "(";
    for (int i = 0; i < Vec::length(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", static_cast<double>(v[i]));
        out += (i ? ", " : "") + std::string(number);
    }
    return out + ")";
}

// "vertex 688: position (nan, nan, nan) is not finite", or empty.
std::string nonFiniteVertex(const std::vector<glm::vec3>& values, const char* what) {
    for (size_t i = 0; i < values.size(); ++i)
        if (!finite(values[i])) return "vertex " + std::to_string(i) + ": " + what + " " + describe(values[i]) + " is not finite";
    return {};
}

// Where the nodes hold a number that is not finite, or empty: such a file is invalid
// glTF, and a reader draws the triangles as nothing or as garbage.
std::string firstNonFinite(const std::vector<GlbNode>& nodes) {
    for (const auto& n : nodes) {
        if (!finite(n.translation)) return "node " + n.name + ": translation " + describe(n.translation) + " is not finite";
        if (!finite(n.scale)) return "node " + n.name + ": scale " + describe(n.scale) + " is not finite";
        if (n.color && !finite(*n.color)) return "node " + n.name + ": colour " + describe(*n.color) + " is not finite";
        if (n.mesh)
            for (auto [values, what] : {std::pair{&n.mesh->positions, "position"}, {&n.mesh->normals, "normal"}})
                if (std::string where = nonFiniteVertex(*values, what); !where.empty()) return "mesh " + n.name + ", " + where;
        if (std::string inChild = firstNonFinite(n.children); !inChild.empty()) return inChild;
    }
    return {};
}

}  // namespace

bool writeGlb(const std::string& path, const std::vector<GlbNode>& roots, std::string* error) {
    if (std::string where = firstNonFinite(roots); !where.empty()) {
        if (error) *error = "not writing " + path + ": " + where;
        return false;
    }
    Writer w;
    std::vector<int> ids;
    for (const auto& r : roots) ids.push_back(w.node(r, 1.0));
    return w.write(path, ids, error);
}

bool readGlb(const std::string& path, std::vector<LoadedNode>& roots, std::string* error) {
    tinygltf::TinyGLTF gltf;
    vireo::gltf::skipImages(gltf);
    tinygltf::Model m;
    std::string err, warn;
    if (!gltf.LoadBinaryFromFile(&m, &err, &warn, path)) {
        if (error) *error = err.empty() ? "cannot read " + path : err;
        return false;
    }
    roots.clear();
    if (m.scenes.empty()) return true;
    for (int r : m.scenes[static_cast<size_t>(std::max(m.defaultScene, 0))].nodes)
        if (r >= 0 && r < static_cast<int>(m.nodes.size())) roots.push_back(readNode(m, r, 0));
    return true;
}

}  // namespace bodygen
