#include "model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content.h"
#include "glb.h"

namespace drawings {

namespace {

// The directions the atlas gives by hand to a few markers instead of the ray cast.
const std::map<std::string, vec3> kFixedFacing = {
    {"42E", {0, 1, 1}},   {"2R", {-1, -1, 0}},  {"4RT", {-1, -1, 0}}, {"1TR", {0, 0, -1}},
    {"2TR", {0, 0, -1}},  {"3TR", {0, 0, -1}},  {"2VB", {1, 0, 0}},   {"16TR", {1, 0, 0}},
    {"17TR", {1, 0, 0}},  {"18TR", {1, 0, 0}},  {"19TR", {1, 0, 0}},  {"7R", {-1, 0, -1}},
    {"8R", {-1, 0, -1}},  {"2C", {-0.67f, -0.49f, 0.55f}},
};

vec3 rgb(int r, int g, int b) { return vec3(r, g, b) / 255.0f; }

std::vector<std::vector<std::string>> readCsv(const std::string& path, std::vector<std::string>& log) {
    bool ok = false;
    std::string text = bodygen::readFile(path, &ok);
    if (!ok) {
        log.push_back(path + ": cannot be read");
        return {};
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    return bodygen::parseCsv(text);
}

std::map<std::string, size_t> header(const std::vector<std::vector<std::string>>& rows) {
    std::map<std::string, size_t> h;
    if (!rows.empty())
        for (size_t i = 0; i < rows[0].size(); ++i) h[rows[0][i]] = i;
    return h;
}

bool parseFloat(const std::string& s, float& out) {
    try {
        size_t used = 0;
        out = std::stof(s, &used);
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// The node's mesh in world metres (translation and scale only: the exporter writes no rotation).
void appendNode(const bodygen::LoadedNode& n, bodygen::Mesh& out, bool mirror) {
    uint32_t base = static_cast<uint32_t>(out.positions.size());
    glm::vec3 s(n.scale), t(n.translation);
    for (size_t i = 0; i < n.mesh.positions.size(); ++i) {
        vec3 p = n.mesh.positions[i] * s + t;
        vec3 nn = i < n.mesh.normals.size() ? n.mesh.normals[i] : vec3(0, 0, 1);
        if (mirror) {
            p.x = -p.x;
            nn.x = -nn.x;
        }
        out.positions.push_back(p);
        out.normals.push_back(nn);
    }
    for (size_t i = 0; i + 2 < n.mesh.indices.size(); i += 3) {
        uint32_t a = n.mesh.indices[i], b = n.mesh.indices[i + 1], c = n.mesh.indices[i + 2];
        if (mirror) std::swap(b, c);  // a mirror image turns the winding round
        out.indices.insert(out.indices.end(), {base + a, base + b, base + c});
    }
}

vec3 skinNormalAt(const bodygen::TriangleBvh& bvh, const vec3& p) {
    bodygen::Hit h = bvh.closest(glm::dvec3(p));
    if (!h.hit) return {0, 0, 1};
    return vec3(bvh.smoothNormal(h));
}

// The atlas's rule: away from the nearest reference point, the skin's normal where a ray
// from outside meets it. The ray starts close to the marker so that it meets the marker's own
// skin rather than a limb in front of it.
vec3 facingOf(const Model& m, const Point& p) {
    auto fixed = kFixedFacing.find(p.id);
    if (fixed != kFixedFacing.end()) return glm::normalize(fixed->second);
    const vec3 at = p.markers[0].position;
    vec3 nearest(0.0f);
    float best = std::numeric_limits<float>::infinity();
    for (const auto& c : m.centrals) {
        float d = glm::distance(c, at);
        if (d < best) best = d, nearest = c;
    }
    vec3 dir = at - nearest;
    if (glm::length(dir) < 1e-6f) return p.markers[0].normal;
    dir = glm::normalize(dir);
    glm::dvec3 origin = glm::dvec3(at + dir * 0.03f);
    bodygen::Hit h = m.skinBvh->raycast(origin, -glm::dvec3(dir), 0.06, bodygen::Facing::Front);
    if (!h.hit) return p.markers[0].normal;
    return glm::normalize(vec3(m.skinBvh->smoothNormal(h)));
}

}  // namespace

vec3 atlasColour(const std::string& s) {
    // The named colours and their mapping, as the atlas shows markers and meridians.
    const vec3 rouge = rgb(178, 0, 0), jaune = rgb(234, 208, 62), bleu = rgb(27, 137, 242),
               rougeClair = rgb(220, 93, 80), vert = rgb(84, 207, 100), gris = rgb(201, 198, 198),
               grisFonce = rgb(107, 92, 92);
    if (s == "red") return rougeClair;
    if (s == "alt_red") return rouge;
    if (s == "white" || s == "alt_white") return gris;
    if (s == "black" || s == "alt_black") return grisFonce;
    if (s == "yellow" || s == "alt_yellow") return jaune;
    if (s == "green" || s == "alt_green") return vert;
    if (s == "blue" || s == "alt_blue") return bleu;
    return gris;
}

bool safeFileName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; }) &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 128; });
}

const Point* Model::find(const std::string& id) const {
    for (const auto& p : points)
        if (p.id == id) return &p;
    return nullptr;
}

bool loadModel(const std::string& assets, Model& m, std::vector<std::string>& log) {
    std::string err;
    std::vector<bodygen::LoadedNode> roots;
    if (!bodygen::readGlb(assets + "/models/body_HD.glb", roots, &err)) {
        log.push_back(err);
        return false;
    }
    for (const auto& r : roots) {
        if (r.name == "body_HD" && r.hasMesh) appendNode(r, m.skin, false);
        if (r.name == "CentralsPoints")
            for (const auto& c : r.children) m.centrals.push_back(vec3(c.translation));
    }
    if (m.skin.indices.empty()) {
        log.push_back("body_HD.glb: no skin mesh");
        return false;
    }
    m.skinBvh = std::make_unique<bodygen::TriangleBvh>(m.skin);

    // Meridians: colours and order from MERIDIANS.csv, names from the language files.
    auto meridians = readCsv(assets + "/data/MERIDIANS.csv", log);
    auto mh = header(meridians);
    if (!mh.count("Id") || !mh.count("color")) {
        log.push_back("MERIDIANS.csv: no Id or color column");
        return false;
    }
    std::map<std::string, vec3> colours;
    for (size_t r = 1; r < meridians.size(); ++r) {
        const auto& row = meridians[r];
        if (row.size() <= std::max(mh["Id"], mh["color"]) || row[mh["Id"]].empty()) continue;
        colours[row[mh["Id"]]] = atlasColour(row[mh["color"]]);
        m.meridianOrder.push_back(row[mh["Id"]]);
    }
    for (const std::string lang : {"FR", "EN"}) {
        auto rows = readCsv(assets + "/data/MERIDIANS_" + lang + ".csv", log);
        auto h = header(rows);
        size_t col = h.count("shortname") ? h["shortname"] : h.count("name") ? h["name"] : SIZE_MAX;
        if (col == SIZE_MAX || !h.count("Id")) {
            log.push_back("MERIDIANS_" + lang + ".csv: no Id or shortname column");
            continue;
        }
        for (size_t r = 1; r < rows.size(); ++r)
            if (rows[r].size() > std::max(col, h["Id"]) && !rows[r][col].empty()) m.names[lang][rows[r][h["Id"]]] = rows[r][col];
    }

    roots.clear();
    if (!bodygen::readGlb(assets + "/models/meridians.glb", roots, &err)) {
        log.push_back(err);
        return false;
    }
    for (const auto& r : roots) {
        if (!r.hasMesh || r.name.rfind("bp_", 0) == 0) continue;
        Course c;
        c.id = r.name;
        auto col = colours.find(r.name);
        c.colour = col != colours.end() ? col->second : atlasColour("");
        appendNode(r, c.mesh, false);
        appendNode(r, c.mesh, true);  // the atlas's mirror copy (scale -10, 10, 10)
        m.courses[c.id] = std::move(c);
    }

    auto rows = readCsv(assets + "/data/POINTS.csv", log);
    auto h = header(rows);
    for (const char* need : {"Id", "numInt", "numFr", "numEn", "x", "y", "z", "color", "meridien", "vessel"})
        if (!h.count(need)) {
            log.push_back(std::string("POINTS.csv: no column ") + need);
            return false;
        }
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.size() == 1 && row[0].empty()) continue;
        if (row.size() < h.size()) {
            log.push_back("POINTS.csv: row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) + " cells, skipped");
            continue;
        }
        Point p;
        p.id = row[h["Id"]];
        p.numInt = row[h["numInt"]];
        p.numFr = row[h["numFr"]];
        p.numEn = row[h["numEn"]];
        p.meridian = row[h["meridien"]];
        p.colour = atlasColour(row[h["color"]]);
        std::string v = row[h["vessel"]];
        for (size_t at = 0; at <= v.size();) {
            size_t comma = std::min(v.find(',', at), v.size());
            if (comma > at) p.vessels.push_back(v.substr(at, comma - at));
            at = comma + 1;
        }
        float x, y, z;
        if (!parseFloat(row[h["x"]], x) || !parseFloat(row[h["y"]], y) || !parseFloat(row[h["z"]], z)) {
            log.push_back("POINTS.csv: " + p.id + " has no valid position, skipped");
            continue;
        }
        // Decimetres in the file, x mirrored: the primary marker is at -x.
        vec3 primary(-x / 10, y / 10, z / 10);
        p.markers.push_back({primary, skinNormalAt(*m.skinBvh, primary)});
        if (std::abs(x) > 0.001f) {
            vec3 mirror(x / 10, y / 10, z / 10);
            p.markers.push_back({mirror, skinNormalAt(*m.skinBvh, mirror)});
        }
        m.points.push_back(std::move(p));
    }
    for (auto& p : m.points) p.facing = facingOf(m, p);
    return !m.points.empty();
}

}  // namespace drawings
