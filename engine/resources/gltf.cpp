#include <tiny_gltf.h>

#include <fstream>
#include <glm/gtc/type_ptr.hpp>

#include "core/log.h"
#include "resources/gltf_accessors.h"
#include "resources/resources.h"

namespace vireo {
namespace {

// The first primitive's arrays become the mesh's own; later ones are copied behind them.
template <class T>
void appendTo(std::vector<T>& to, std::vector<T>&& from) {
    if (to.empty()) to = std::move(from);
    else to.insert(to.end(), from.begin(), from.end());
}

std::shared_ptr<Mesh> readMesh(const tinygltf::Model& m, int meshIndex) {
    if (meshIndex < 0 || meshIndex >= static_cast<int>(m.meshes.size())) return nullptr;
    const auto& gm = m.meshes[static_cast<size_t>(meshIndex)];
    auto mesh = std::make_shared<Mesh>();
    mesh->name = gm.name;
    for (const auto& prim : gm.primitives) {
        auto pos = prim.attributes.find("POSITION");
        if (pos == prim.attributes.end()) continue;
        auto positions = gltf::readVec3(m, pos->second);
        auto nrm = prim.attributes.find("NORMAL");
        auto normals = nrm != prim.attributes.end() ? gltf::readNormals(m, nrm->second) : std::vector<glm::vec3>{};
        const auto triangles = gltf::readTriangles(m, prim, positions.size());
        if (triangles.empty()) continue;
        uint32_t offset = static_cast<uint32_t>(mesh->positions.size());
        mesh->indices.reserve(mesh->indices.size() + triangles.size());
        for (uint32_t i : triangles) mesh->indices.push_back(i + offset);
        if (normals.size() == positions.size()) appendTo(mesh->normals, std::move(normals));
        appendTo(mesh->positions, std::move(positions));
    }
    if (mesh->normals.size() != mesh->positions.size()) mesh->normals.clear();
    return mesh;
}

ModelNode readNode(const tinygltf::Model& m, int index, int depth) {
    const auto& gn = m.nodes[static_cast<size_t>(index)];
    ModelNode node;
    node.name = gn.name;
    if (gn.matrix.size() == 16) {
        glm::dmat4 mat = glm::make_mat4(gn.matrix.data());
        node.translation = glm::vec3(mat[3]);
        glm::vec3 sx(mat[0]), sy(mat[1]), sz(mat[2]);
        node.scale = {glm::length(sx), glm::length(sy), glm::length(sz)};
        node.rotation = glm::quat_cast(glm::mat3(sx / node.scale.x, sy / node.scale.y, sz / node.scale.z));
    } else {
        if (gn.translation.size() == 3) node.translation = {gn.translation[0], gn.translation[1], gn.translation[2]};
        if (gn.rotation.size() == 4)
            node.rotation = glm::quat(static_cast<float>(gn.rotation[3]), static_cast<float>(gn.rotation[0]),
                                      static_cast<float>(gn.rotation[1]), static_cast<float>(gn.rotation[2]));
        if (gn.scale.size() == 3) node.scale = {gn.scale[0], gn.scale[1], gn.scale[2]};
    }
    node.mesh = readMesh(m, gn.mesh);
    if (gn.mesh >= 0 && gn.mesh < static_cast<int>(m.meshes.size()))
        for (const auto& prim : m.meshes[static_cast<size_t>(gn.mesh)].primitives)
            if (prim.material >= 0 && prim.material < static_cast<int>(m.materials.size())) {
                const auto& f = m.materials[static_cast<size_t>(prim.material)].pbrMetallicRoughness.baseColorFactor;
                if (f.size() == 4) node.color = glm::vec4(f[0], f[1], f[2], f[3]);
                break;
            }
    if (depth < 64)
        for (int c : gn.children)
            if (c >= 0 && c < static_cast<int>(m.nodes.size())) node.children.push_back(readNode(m, c, depth + 1));
    return node;
}

}  // namespace

GltfRead readGltf(const std::filesystem::path& file) {
    tinygltf::TinyGLTF loader;
    gltf::skipImages(loader);
    tinygltf::Model gm;
    std::string err, warn;
    bool ok = false;
    if (file.extension() == ".glb") {
        // Read here rather than by the library, which zeroes its buffer before reading into it.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        std::unique_ptr<unsigned char[]> bytes(size > 0 ? new unsigned char[static_cast<size_t>(size)] : nullptr);
        if (size <= 0 || size > std::streamoff{UINT32_MAX} || !in.seekg(0) || !in.read(reinterpret_cast<char*>(bytes.get()), size))
            return {nullptr, "resources: cannot read model " + file.string() + ": the file cannot be read"};
        ok = loader.LoadBinaryFromMemory(&gm, &err, &warn, bytes.get(), static_cast<unsigned>(size),
                                         file.parent_path().string());
    } else {
        ok = loader.LoadASCIIFromFile(&gm, &err, &warn, file.string());
    }
    if (!ok) return {nullptr, "resources: cannot read model " + file.string() + ": " + err};
    auto model = std::make_shared<Model>();
    model->name = file.stem().string();
    int sceneIndex = gm.defaultScene >= 0 ? gm.defaultScene : 0;
    std::vector<int> roots;
    if (sceneIndex < static_cast<int>(gm.scenes.size())) roots = gm.scenes[static_cast<size_t>(sceneIndex)].nodes;
    else
        for (int i = 0; i < static_cast<int>(gm.nodes.size()); ++i) roots.push_back(i);
    for (int r : roots)
        if (r >= 0 && r < static_cast<int>(gm.nodes.size())) model->roots.push_back(readNode(gm, r, 0));
    return {model, ""};
}

std::shared_ptr<Model> loadGltf(const std::filesystem::path& file) {
    GltfRead read = readGltf(file);
    if (!read.model) log(read.problem);
    return read.model;
}

}  // namespace vireo
