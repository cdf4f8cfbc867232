#include "glb_read.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace drawings {

namespace {

using nlohmann::json;

struct File {
    json doc;
    std::vector<unsigned char> bin;
};

uint32_t u32(const std::vector<unsigned char>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Elements of an accessor as T (float vectors or whole-number indices), empty when malformed.
template <class T, int N>
bool readAccessor(const File& f, int index, std::vector<T>& out) {
    const json& accs = f.doc.value("accessors", json::array());
    if (index < 0 || index >= static_cast<int>(accs.size())) return false;
    const json& a = accs[index];
    const json& views = f.doc.value("bufferViews", json::array());
    int vi = a.value("bufferView", -1);
    if (vi < 0 || vi >= static_cast<int>(views.size())) return false;
    const json& v = views[vi];
    const int type = a.value("componentType", 0);
    const size_t count = a.value("count", size_t(0));
    const size_t comp = type == 5126 || type == 5125 ? 4 : type == 5123 ? 2 : type == 5121 ? 1 : 0;
    if (!comp) return false;
    const size_t elem = comp * N, stride = v.value("byteStride", size_t(0)) ? v.value("byteStride", size_t(0)) : elem;
    const size_t base = v.value("byteOffset", size_t(0)) + a.value("byteOffset", size_t(0));
    if (count && base + stride * (count - 1) + elem > f.bin.size()) return false;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = f.bin.data() + base + i * stride;
        if constexpr (N == 3) {
            if (type != 5126) return false;
            std::memcpy(&out[i], p, sizeof(float) * 3);
        } else {
            uint32_t x = 0;
            if (comp == 4) std::memcpy(&x, p, 4);
            else if (comp == 2) {
                uint16_t s;
                std::memcpy(&s, p, 2);
                x = s;
            } else x = *p;
            out[i] = x;
        }
    }
    return true;
}

GlbNode readNode(const File& f, int index, int depth) {
    const json& gn = f.doc["nodes"][index];
    GlbNode n;
    n.name = gn.value("name", std::string());
    if (gn.contains("translation") && gn["translation"].size() == 3)
        for (int k = 0; k < 3; ++k) n.translation[k] = gn["translation"][k].get<float>();
    if (gn.contains("scale") && gn["scale"].size() == 3)
        for (int k = 0; k < 3; ++k) n.scale[k] = gn["scale"][k].get<float>();
    int mi = gn.value("mesh", -1);
    const json& meshes = f.doc.value("meshes", json::array());
    if (mi >= 0 && mi < static_cast<int>(meshes.size()))
        for (const json& prim : meshes[mi].value("primitives", json::array())) {
            const json& attr = prim.value("attributes", json::object());
            if (!attr.contains("POSITION") || prim.value("mode", 4) != 4) continue;
            bodygen::Mesh m;
            bool ok = readAccessor<glm::vec3, 3>(f, attr["POSITION"].get<int>(), m.positions);
            if (attr.contains("NORMAL")) ok = ok && readAccessor<glm::vec3, 3>(f, attr["NORMAL"].get<int>(), m.normals);
            ok = ok && readAccessor<uint32_t, 1>(f, prim.value("indices", -1), m.indices);
            for (uint32_t i : m.indices) ok = ok && i < m.positions.size();
            if (ok && m.normals.size() != m.positions.size()) m.normals.assign(m.positions.size(), glm::vec3(0, 0, 1));
            if (!ok) continue;
            n.hasMesh = true;
            n.mesh = std::move(m);
            break;
        }
    if (depth < 32)
        for (const json& c : gn.value("children", json::array()))
            if (c.is_number_integer() && c.get<int>() >= 0 && c.get<int>() < static_cast<int>(f.doc["nodes"].size()))
                n.children.push_back(readNode(f, c.get<int>(), depth + 1));
    return n;
}

}  // namespace

bool readGlbFile(const std::string& path, std::vector<GlbNode>& roots, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot be read");
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 20 || u32(b, 0) != 0x46546C67u || u32(b, 4) != 2) return fail("not a glTF 2.0 binary file");
    File f;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t len = u32(b, at), type = u32(b, at + 4);
        if (at + 8 + len > b.size()) return fail("a chunk runs past the end");
        if (type == 0x4E4F534Au) {
            f.doc = json::parse(b.begin() + at + 8, b.begin() + at + 8 + len, nullptr, false);
            if (f.doc.is_discarded()) return fail("its JSON cannot be read");
        } else if (type == 0x004E4942u) {
            f.bin.assign(b.begin() + at + 8, b.begin() + at + 8 + len);
        }
        at += 8 + ((len + 3) & ~3u);
    }
    if (!f.doc.is_object() || !f.doc.contains("nodes")) return fail("no nodes");
    int scene = f.doc.value("scene", 0);
    const json& scenes = f.doc.value("scenes", json::array());
    if (scene < 0 || scene >= static_cast<int>(scenes.size())) return fail("no scene");
    for (const json& r : scenes[scene].value("nodes", json::array()))
        if (r.is_number_integer() && r.get<int>() >= 0 && r.get<int>() < static_cast<int>(f.doc["nodes"].size()))
            roots.push_back(readNode(f, r.get<int>(), 0));
    return true;
}

}  // namespace drawings
