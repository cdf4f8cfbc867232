#include "generator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "body.h"
#include "bvh.h"
#include "central_points.h"
#include "content.h"
#include "glb.h"
#include "measures.h"
#include "mesher.h"
#include "organs.h"
#include "placement.h"
#include "preview.h"
#include "tubes.h"

namespace bodygen {

// The atlas's named colours (channel values over 255), so that the model shows a meridian
// in the colour its points take.
static glm::dvec4 namedColour(const std::string& name) {
    auto rgb = [](int r, int g, int b) { return glm::dvec4(r / 255.0, g / 255.0, b / 255.0, 1.0); };
    if (name == "red") return rgb(220, 93, 80);
    if (name == "alt_red") return rgb(178, 0, 0);
    if (name == "black" || name == "alt_black") return rgb(107, 92, 92);
    if (name == "yellow" || name == "alt_yellow") return rgb(234, 208, 62);
    if (name == "green" || name == "alt_green") return rgb(84, 207, 100);
    if (name == "blue" || name == "alt_blue") return rgb(27, 137, 242);
    return rgb(201, 198, 198);
}

namespace {

// Markers whose normal the app fixes by hand: no ray is cast for them.
const std::map<std::string, dvec3> kFixedNormals = {
    {"42E", {0, 1, 1}},      {"2R", {-1, -1, 0}},   {"1TR", {0, 0, -1}},  {"2TR", {0, 0, -1}},  {"3TR", {0, 0, -1}},
    {"2VB", {1, 0, 0}},      {"16TR", {1, 0, 0}},   {"17TR", {1, 0, 0}},  {"18TR", {1, 0, 0}},  {"19TR", {1, 0, 0}},
    {"7R", {-1, 0, -1}},     {"8R", {-1, 0, -1}},   {"2C", {-0.67, -0.49, 0.55}},
};

std::vector<std::string> range(const std::string& ch, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(ch + std::to_string(i));
    return out;
}
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The courses of the main meridians through their points; where the numbering jumps
// (the Stomach's face branch, the Bladder's two back lines) the course is split into the
// branches an atlas draws.
std::vector<std::vector<std::string>> mainCourse(const Channel& c) {
    if (c.code == "ST") return {range("ST", 1, 8), join({"ST5"}, range("ST", 9, 45))};
    if (c.code == "BL")
        return {range("BL", 1, 30), range("BL", 31, 40), join(join({"BL10"}, range("BL", 41, 54)), {"BL40"}),
                join({"BL40"}, range("BL", 55, 67))};
    return {range(c.code, 1, c.count)};
}

// The internal pathways ("bp_" objects) of the main meridians: waypoints inside the body.
// "@organ" is an organ's anchor, "~name" an inner landmark, a point code lies 12 mm under
// that point ("GV4:25": 25 mm).
const std::map<std::string, std::vector<std::vector<std::string>>>& internalPathways() {
    static const std::map<std::string, std::vector<std::vector<std::string>>> paths = {
        {"P", {{"@stomach", "@large_intestine", "@stomach", "~diaphragm", "@lungs", "~throat", "LU1"}}},
        {"GI", {{"ST12", "@lungs", "~diaphragm", "@large_intestine"}}},
        {"E", {{"ST12", "~diaphragm", "@stomach", "@spleen"}, {"@stomach", "ST30"}}},
        {"RP", {{"SP13", "@spleen", "@stomach", "~diaphragm", "~throat", "~tongue"}, {"@stomach", "@heart"}}},
        {"C", {{"@heart", "~diaphragm", "@small_intestine"}, {"@heart", "~throat", "~eye"}, {"@heart", "@lungs", "HT1"}}},
        {"IG", {{"ST12", "@heart", "~diaphragm", "@stomach", "@small_intestine"}}},
        {"V", {{"GV20", "@brain"}, {"BL23", "@kidneys", "@bladder"}}},
        {"R", {{"GV1", "~lumbar", "@kidneys", "@bladder"}, {"@kidneys", "@liver", "~diaphragm", "@lungs", "~throat", "~tongue"},
               {"@lungs", "@heart", "@pericardium"}}},
        {"MC", {{"PC1", "@pericardium", "~diaphragm", "CV12", "CV7"}}},
        {"TR", {{"ST12", "@pericardium", "~diaphragm", "CV12", "CV7"}}},
        {"VB", {{"ST12", "~diaphragm", "@liver", "@gallbladder", "ST30"}}},
        {"F", {{"LR12", "~genitals", "CV3", "@stomach", "@liver", "@gallbladder", "~diaphragm", "@lungs", "~throat", "~nasopharynx",
                "~eye", "GV20"}}},
        {"VG", {{"@uterus", "GV1:15", "GV2:25", "GV3:25", "GV4:25", "GV5:25", "GV6:25", "GV7:25", "GV8:25", "GV9:25", "GV10:25",
                 "GV11:25", "GV12:25", "GV13:25", "GV14:25", "GV15:25", "GV16:25", "@brain"}}},
        {"VC", {{"@uterus", "CV1"}, {"CV24", "~mouth", "ST1"}}},
    };
    return paths;
}

const std::map<std::string, dvec3>& innerLandmarks() {
    static const std::map<std::string, dvec3> marks = {
        {"diaphragm", {0.030, 1.225, 0.010}}, {"throat", {0.008, 1.490, 0.010}},  {"tongue", {0.006, 1.540, 0.045}},
        {"eye", {0.032, 1.626, 0.060}},       {"nasopharynx", {0.006, 1.590, 0.040}}, {"lumbar", {0.020, 1.100, -0.050}},
        {"genitals", {0.015, 0.875, 0.035}},  {"mouth", {0.020, 1.557, 0.075}},
    };
    return marks;
}

// Where each main meridian hands over to the next in the daily circulation.
struct StarSpec {
    std::string name, a, b;  // at the skin midway between points a and b (b empty: at a)
};
const std::vector<StarSpec> kStars = {
    {"star_P", "LI1", ""},      {"star_GI", "LI20", "ST1"},  {"star_E", "SP1", ""},      {"star_RP", "SP21", "HT1"},
    {"star_C", "HT9", "SI1"},   {"star_IG", "BL1", ""},      {"star_V", "BL67", ""},     {"star_R", "KI27", "PC1"},
    {"star_MC", "TE1", ""},     {"star_TR", "TE23", "GB1"},  {"star_VB", "LR1", ""},     {"star_F", "LR14", "LU1"},
};

// The needle's direction at a placed point, by its needling row (zero without one).
dvec3 needleFor(const PlacedRule& p, const NeedlingTable& needling, std::vector<std::string>& warnings) {
    auto row = needling.rows.find(p.code);
    if (row == needling.rows.end()) return dvec3(0.0);
    std::string why;
    dvec3 d = needleDirection({.normal = p.normal, .distal = p.distal}, row->second, &why);
    if (!why.empty()) warnings.push_back("needling of " + p.code + ": " + why);
    return d;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

glm::vec3 previewColour(const std::string& channel) {
    static const std::map<std::string, glm::vec3> c = {
        {"LU", {1.0f, 1.0f, 1.0f}}, {"LI", {0.6f, 0.9f, 1.0f}}, {"ST", {1.0f, 0.85f, 0.1f}}, {"SP", {0.8f, 0.6f, 0.0f}},
        {"HT", {1.0f, 0.3f, 0.3f}}, {"SI", {0.7f, 0.0f, 0.0f}}, {"BL", {0.1f, 0.5f, 1.0f}}, {"KI", {0.0f, 0.2f, 0.6f}},
        {"PC", {1.0f, 0.5f, 0.8f}}, {"TE", {0.6f, 0.1f, 0.6f}}, {"GB", {0.2f, 0.9f, 0.3f}}, {"LR", {0.0f, 0.5f, 0.1f}},
        {"GV", {0.2f, 0.2f, 0.2f}}, {"CV", {0.5f, 0.5f, 0.5f}},
    };
    auto it = c.find(channel);
    return it == c.end() ? glm::vec3(1, 0, 1) : it->second;
}

struct Views {
    std::string name;
    View view;
    glm::vec3 lo, hi;
    float scale;
};

struct PreviewScene {
    const Mesh* body;
    std::vector<std::pair<std::string, Mesh>> tubes;  // the main meridians
    const std::vector<std::pair<std::string, Mesh>>* pathways;
    const std::vector<Mesh>* organs;
    std::vector<Mesh> stars;                           // placed where they stand
};

void writePreviews(const std::string& dir, const PreviewScene& scene, const std::vector<PlacedRule>& points,
                   const std::vector<CentralPoint>& centrals) {
    const Mesh& body = *scene.body;
    const auto& tubes = scene.tubes;
    std::filesystem::create_directories(dir);
    std::vector<PreviewDot> dots;
    for (const auto& p : points) {
        const Channel* c = channelOf(p.code);
        glm::vec3 col = previewColour(c->code);
        dots.push_back({glm::vec3(p.position), col});
        if (!c->midline) dots.push_back({glm::vec3(-p.position.x, p.position.y, p.position.z), col});
    }
    std::vector<PreviewMesh> meshes = {{&body, {0.78f, 0.76f, 0.74f}, 1.0f}};
    for (const auto& [name, m] : tubes) meshes.push_back({&m, {0.9f, 0.3f, 0.1f}, 10.0f});
    const std::vector<Views> views = {
        {"front", View::Front, {-0.6f, -0.02f, -0.3f}, {0.6f, 1.8f, 0.3f}, 550},
        {"back", View::Back, {-0.6f, -0.02f, -0.3f}, {0.6f, 1.8f, 0.3f}, 550},
        {"right", View::Right, {-0.6f, -0.02f, -0.3f}, {0.6f, 1.8f, 0.3f}, 550},
        {"left", View::Left, {-0.6f, -0.02f, -0.3f}, {0.6f, 1.8f, 0.3f}, 550},
        {"head_front", View::Front, {-0.11f, 1.48f, -0.16f}, {0.11f, 1.77f, 0.16f}, 3000},
        {"head_right", View::Right, {-0.11f, 1.48f, -0.16f}, {0.11f, 1.77f, 0.16f}, 3000},
        {"head_back", View::Back, {-0.11f, 1.45f, -0.16f}, {0.11f, 1.77f, 0.16f}, 3000},
        {"head_top", View::Top, {-0.11f, 1.45f, -0.16f}, {0.11f, 1.78f, 0.16f}, 3000},
        {"trunk_front", View::Front, {-0.25f, 0.80f, -0.2f}, {0.25f, 1.52f, 0.3f}, 1300},
        {"trunk_back", View::Back, {-0.25f, 0.80f, -0.3f}, {0.25f, 1.52f, 0.2f}, 1300},
        {"trunk_right", View::Right, {0.0f, 0.80f, -0.2f}, {0.3f, 1.52f, 0.2f}, 1300},
        {"arm_front", View::Front, {0.12f, 0.65f, -0.15f}, {0.55f, 1.50f, 0.15f}, 1300},
        {"arm_back", View::Back, {0.12f, 0.65f, -0.15f}, {0.55f, 1.50f, 0.15f}, 1300},
        {"hand_palm", View::Front, {0.33f, 0.70f, -0.1f}, {0.55f, 0.96f, 0.1f}, 3500},
        {"hand_back", View::Back, {0.33f, 0.70f, -0.1f}, {0.55f, 0.96f, 0.1f}, 3500},
        {"leg_front", View::Front, {0.0f, 0.0f, -0.2f}, {0.25f, 0.95f, 0.2f}, 1300},
        {"leg_back", View::Back, {0.0f, 0.0f, -0.2f}, {0.25f, 0.95f, 0.2f}, 1300},
        {"leg_outside", View::Right, {0.0f, 0.0f, -0.2f}, {0.25f, 0.95f, 0.2f}, 1300},
        {"leg_inside", View::Left, {0.0f, 0.0f, -0.2f}, {0.25f, 0.95f, 0.2f}, 1300},
        {"foot_top", View::Top, {0.0f, -0.01f, -0.1f}, {0.2f, 0.12f, 0.22f}, 3500},
        {"foot_inside", View::Left, {0.0f, -0.01f, -0.1f}, {0.2f, 0.16f, 0.22f}, 3500},
        {"foot_outside", View::Right, {0.0f, -0.01f, -0.1f}, {0.2f, 0.16f, 0.22f}, 3500},
        {"foot_sole", View::Bottom, {0.0f, -0.01f, -0.1f}, {0.2f, 0.05f, 0.22f}, 3500},
    };
    for (const auto& v : views) {
        PreviewRequest r;
        r.path = dir + "/" + v.name + ".png";
        r.view = v.view;
        r.lo = v.lo;
        r.hi = v.hi;
        r.pixelsPerMetre = v.scale;
        r.dotRadius = v.scale > 2000 ? 5.0f : 3.0f;
        renderPreview(r, meshes, dots);
    }
    // The body alone.
    for (const auto& [name, view] : {std::pair{"body_front", View::Front}, {"body_back", View::Back}, {"body_right", View::Right}}) {
        PreviewRequest r;
        r.path = dir + "/" + name + ".png";
        r.view = view;
        r.pixelsPerMetre = 550;
        renderPreview(r, {{&body, {0.78f, 0.76f, 0.74f}, 1.0f}}, {});
    }
    {
        // The ear alone: its folds are hidden under the courses and dots.
        PreviewRequest r;
        r.path = dir + "/ear_right.png";
        r.view = View::Right;
        r.lo = {0.0f, 1.56f, -0.09f};
        r.hi = {0.11f, 1.68f, 0.03f};
        r.pixelsPerMetre = 6000;
        renderPreview(r, {{&body, {0.78f, 0.76f, 0.74f}, 1.0f}}, {});
    }
    for (const auto& [name, view] : {std::pair{"face_front", View::Front}, {"face_right", View::Right}}) {
        PreviewRequest r;
        r.path = dir + "/" + name + ".png";
        r.view = view;
        r.lo = {-0.11f, 1.50f, -0.16f};
        r.hi = {0.11f, 1.77f, 0.16f};
        r.pixelsPerMetre = 2500;
        renderPreview(r, {{&body, {0.78f, 0.76f, 0.74f}, 1.0f}}, {});
    }
    // One channel at a time, with its course, from the four sides.
    for (size_t i = 0; i < channels().size() && i < tubes.size(); ++i) {
        const Channel& ch = channels()[i];
        std::vector<PreviewDot> own;
        for (const auto& p : points)
            if (channelOf(p.code) == &ch) own.push_back({glm::vec3(p.position), {1.0f, 0.9f, 0.0f}});
        std::vector<PreviewMesh> m = {{&body, {0.78f, 0.76f, 0.74f}, 1.0f}, {&tubes[i].second, {0.2f, 0.4f, 1.0f}, 10.0f}};
        for (const auto& [name, view] : {std::pair{"front", View::Front}, {"back", View::Back}, {"right", View::Right}, {"left", View::Left}}) {
            PreviewRequest r;
            r.path = dir + "/ch_" + ch.code + "_" + name + ".png";
            r.view = view;
            r.pixelsPerMetre = 550;
            r.dotRadius = 4.0f;
            renderPreview(r, m, own);
        }
    }
    // Organs with the internal pathways, and the stars on the body.
    {
        std::vector<PreviewMesh> inner;
        const glm::vec3 tones[] = {{0.9f, 0.6f, 0.6f}, {0.8f, 0.2f, 0.2f}, {0.9f, 0.5f, 0.7f}, {0.5f, 0.3f, 0.2f}, {0.3f, 0.6f, 0.3f},
                                   {0.6f, 0.2f, 0.4f}, {0.9f, 0.7f, 0.5f}, {0.9f, 0.8f, 0.6f}, {0.7f, 0.6f, 0.4f}, {0.6f, 0.3f, 0.3f},
                                   {0.9f, 0.9f, 0.5f}, {0.8f, 0.7f, 0.8f}, {0.9f, 0.6f, 0.8f}};
        for (size_t i = 0; i < scene.organs->size(); ++i) inner.push_back({&(*scene.organs)[i], tones[i % 13], 1.0f});
        for (const auto& [name, m] : *scene.pathways) inner.push_back({&m, {0.1f, 0.3f, 0.9f}, 10.0f});
        for (const auto& [name, view] : {std::pair{"organs_front", View::Front}, {"organs_right", View::Right}, {"organs_back", View::Back}}) {
            PreviewRequest r;
            r.path = dir + "/" + name + ".png";
            r.view = view;
            r.lo = {-0.25f, 0.80f, -0.2f};
            r.hi = {0.25f, 1.80f, 0.2f};
            r.pixelsPerMetre = 900;
            renderPreview(r, inner, {});
        }
        std::vector<PreviewMesh> withStars = {{&body, {0.78f, 0.76f, 0.74f}, 1.0f}};
        for (const auto& s : scene.stars) withStars.push_back({&s, {1.0f, 0.8f, 0.0f}, 1.0f});
        for (const auto& [name, view] : {std::pair{"stars_front", View::Front}, {"stars_right", View::Right}}) {
            PreviewRequest r;
            r.path = dir + "/" + name + ".png";
            r.view = view;
            r.pixelsPerMetre = 550;
            renderPreview(r, withStars, {});
        }
    }
    std::vector<PreviewDot> cps;
    for (const auto& c : centrals) cps.push_back({glm::vec3(c.position), {1, 0, 0}});
    PreviewRequest r;
    r.path = dir + "/centrals.png";
    r.pixelsPerMetre = 550;
    renderPreview(r, {}, cps);
}

// ---------------------------------------------------------------- body and points
// The placed points by international code.
using PointIndex = std::map<std::string, PlacedRule>;

// Every alternative of the table has its rule and every rule its row; the file holds the
// ones that are both, at their rounded positions.
std::string alternativesFile(const PlacementResult& placed, const ContentTables& tables, GeneratorReport& rep) {
    std::vector<PlacedAlternative> out;
    for (const auto& a : placed.alternatives) {
        bool listed = std::any_of(tables.alternatives.begin(), tables.alternatives.end(), [&](const AlternativeText& t) { return t.key() == a.code; });
        if (!listed) rep.errors.push_back("placement.txt:" + std::to_string(a.line) + ": " + a.code + " has no row in alternatives.csv");
        out.push_back({a.code, glm::round(a.position * 1e5) / 1e5, a.normal});
    }
    for (const auto& t : tables.alternatives) {
        bool placedToo = std::any_of(out.begin(), out.end(), [&](const PlacedAlternative& p) { return p.key == t.key(); });
        if (!placedToo) rep.errors.push_back("alternatives.csv: " + t.key() + " has no placement rule that places it");
    }
    return alternativesCsv(out, tables);
}

Mesh meshSkin(const Body& body, GeneratorReport& rep) {
    MeshOptions mo;
    mo.cell = 0.001;  // the lids, nails and folds of the ear are one or two millimetres across
    mo.mirrorX = true;
    // The face and ears, the hands and the feet are where the points crowd and close-ups are
    // looked at: they keep over half of the triangles (a third left to themselves). The lids,
    // the folds of the ear and the thenar crease are the smallest forms: they come first and
    // stay nearly whole.
    mo.detail = {{.boxes = {{dvec3(0.010, 1.602, 0.058), dvec3(0.058, 1.660, 0.106)},
                            {dvec3(0.052, 1.562, -0.080), dvec3(0.100, 1.662, 0.012)},
                            {dvec3(0.398, 0.846, -0.002), dvec3(0.464, 0.904, 0.030)}},
                  .share = 0.23},
                 {.boxes = {{dvec3(0.0, 1.50, -0.08), dvec3(0.12, 1.70, 0.14)},
                            {dvec3(0.33, 0.60, -0.12), dvec3(0.60, 0.98, 0.12)},
                            {dvec3(0.0, -0.02, -0.12), dvec3(0.25, 0.10, 0.30)}},
                  .share = 0.35}};
    MeshReport mr;
    Mesh mesh = meshField(body.skin, body.bounds, mo, &mr);
    rep.bodyTriangles = mesh.triangleCount();
    rep.rawTriangles = mr.rawTriangles;
    rep.pinchedEdges = mr.openEdges;
    rep.foldedTriangles = mr.foldedTriangles;
    rep.simplifyError = mr.simplifyError;
    if (mr.missingQuads) rep.errors.push_back("the skin has " + std::to_string(mr.missingQuads) + " holes");
    return mesh;
}

std::optional<PlacementResult> placeTable(const GeneratorOptions& opt, const Body& body, const TriangleBvh& skin,
                                          GeneratorReport& rep) {
    bool ok = false;
    std::string table = readFile(opt.sourceRoot + "/tools/bodygen/placement.txt", &ok);
    if (!ok) {
        rep.errors.push_back("cannot read tools/bodygen/placement.txt");
        return std::nullopt;
    }
    PlacementResult placed = placePoints(table, body, skin);
    for (const auto& p : placed.problems) rep.errors.push_back(p);
    rep.points = placed.points.size();
    // Every later use sees the position as the points file holds it (0.01 mm steps).
    for (auto& p : placed.points) p.position = glm::round(p.position * 1e5) / 1e5;
    return placed;
}

std::vector<Marker> markersOf(const std::vector<PlacedRule>& points) {
    std::vector<Marker> markers;
    for (const auto& p : points) {
        auto code = parseCode(p.code);
        std::string id = frenchNumber(*code->first, code->second);
        auto fixed = kFixedNormals.find(id);
        markers.push_back({id, p.position, p.normal, fixed == kFixedNormals.end() ? dvec3(0.0) : fixed->second});
    }
    return markers;
}

// body_HD.glb (the skin and the reference points) and POINTS.csv.
CentralPointsResult writeBodyAndPoints(const GeneratorOptions& opt, const Body& body, const Mesh& skinMesh, const TriangleBvh& skin,
                                       const std::vector<PlacedRule>& points, const ContentTables& tables, GeneratorReport& rep) {
    CentralPointsResult centrals = buildCentralPoints(body, skin, markersOf(points));
    for (const auto& p : centrals.problems) rep.errors.push_back(p);
    rep.centralPoints = centrals.points.size();
    rep.extraCentralPoints = centrals.extra;

    GlbNode bodyNode{"body_HD", &skinMesh, {}, {1, 1, 1}, {}, std::nullopt};
    GlbNode cpNode{"CentralsPoints", nullptr, {}, {1, 1, 1}, {}, std::nullopt};
    for (const auto& c : centrals.points) cpNode.children.push_back({c.name, nullptr, c.position, {1, 1, 1}, {}, std::nullopt});
    std::string err;
    if (!writeGlb(opt.modelsDir + "/body_HD.glb", {bodyNode, cpNode}, &err)) rep.errors.push_back(err);
    std::vector<PlacedPoint> forCsv;
    for (const auto& p : points) forCsv.push_back({p.code, p.position, p.cun, needleFor(p, tables.needling, rep.warnings)});
    if (!writeText(opt.dataDir + "/POINTS.csv", pointsCsv(forCsv, tables))) rep.errors.push_back("cannot write POINTS.csv");
    return centrals;
}

// ---------------------------------------------------------------- meridians
using NamedMeshes = std::vector<std::pair<std::string, Mesh>>;

// A course through its points, each branch draped on the skin; a code without a position is
// left out with a warning.
Mesh courseMesh(const std::vector<std::vector<std::string>>& branches, const std::string& id, const PointIndex& points,
                const TriangleBvh& skin, GeneratorReport& rep) {
    const TubeStyle style;
    Mesh m;
    for (const auto& b : branches) {
        std::vector<dvec3> pts;
        bool allMid = true;
        for (const auto& code : b) {
            auto it = points.find(code);
            if (it == points.end()) {
                rep.warnings.push_back(id + ": no position for " + code);
                continue;
            }
            pts.push_back(it->second.position);
            allMid = allMid && channelOf(code)->midline;
        }
        if (pts.size() < 2) continue;
        addTube(m, drapeCourse(pts, skin, allMid, style.lift), style, 0.1);
    }
    return m;
}

// The main meridians (in channel order), then the other courses of courses.csv.
NamedMeshes buildCourses(const ContentTables& tables, const PointIndex& points, const TriangleBvh& skin, GeneratorReport& rep) {
    NamedMeshes out;
    for (const auto& c : channels()) out.push_back({c.meridian, courseMesh(mainCourse(c), c.meridian, points, skin, rep)});
    std::set<std::string> mainIds;
    for (const auto& c : channels()) mainIds.insert(c.meridian);
    for (const auto& [id, branches] : tables.courses) {
        if (mainIds.count(id) || id.rfind("axis_", 0) == 0) {
            rep.warnings.push_back("courses.csv: " + id + " is drawn from its own points, its row is ignored");
            continue;
        }
        out.push_back({id, courseMesh(branches, id, points, skin, rep)});
    }
    return out;
}

// A waypoint of an internal pathway (see internalPathways).
dvec3 waypoint(const std::string& w, const std::map<std::string, dvec3>& anchors, const PointIndex& points) {
    if (w[0] == '@') return anchors.at(w.substr(1));
    if (w[0] == '~') return innerLandmarks().at(w.substr(1));
    size_t colon = w.find(':');
    double depth = colon == std::string::npos ? 0.012 : std::stod(w.substr(colon + 1)) / 1000.0;
    const PlacedRule& p = points.at(w.substr(0, colon));
    return p.position - p.normal * depth;
}

NamedMeshes buildPathways(const std::vector<Organ>& organs, const PointIndex& points) {
    std::map<std::string, dvec3> anchors;
    for (const auto& o : organs) anchors[o.name] = o.anchor;
    NamedMeshes out;
    for (const auto& c : channels()) {
        std::string suffix = c.meridian.substr(4);
        auto it = internalPathways().find(suffix);
        if (it == internalPathways().end()) continue;
        Mesh m;
        TubeStyle inner;
        inner.radius = 0.002;
        for (const auto& branch : it->second) {
            std::vector<dvec3> pts;
            for (const auto& w : branch) pts.push_back(waypoint(w, anchors, points));
            if (c.midline)
                for (auto& p : pts) p.x = 0.0;
            addTube(m, thinLine(smoothCurve(pts, 0.004), 0.0003, 0.02), inner, 0.1);
        }
        out.push_back({"bp_" + suffix, m});
        if (!c.midline) out.push_back({"bp_" + suffix + "_mirror", mirrorX(m)});
    }
    return out;
}

// Each tube in its row's colour (the colour names of MERIDIANS.csv, as the atlas maps
// them); a pathway in its main meridian's colour.
void writeMeridians(const GeneratorOptions& opt, const NamedMeshes& courses, const NamedMeshes& pathways, GeneratorReport& rep) {
    std::map<std::string, std::string> colourNames;
    for (const auto& row : parseCsv(readFile(opt.sourceRoot + "/assets/data/MERIDIANS.csv") + ","))
        if (row.size() > 2 && row[0] != "Id") colourNames[row[0]] = row[2];
    auto colourOf = [&](const std::string& id) -> std::optional<glm::dvec4> {
        auto it = colourNames.find(id);
        if (it == colourNames.end()) return std::nullopt;
        return namedColour(it->second);
    };
    std::vector<GlbNode> nodes;
    for (const auto& [name, m] : courses) nodes.push_back({name, &m, {}, {10, 10, 10}, {}, colourOf(name)});
    for (const auto& [name, m] : pathways) {
        std::string suffix = name.substr(3, name.rfind("_mirror") == name.size() - 7 ? name.size() - 10 : std::string::npos);
        nodes.push_back({name, &m, {}, {10, 10, 10}, {}, colourOf("mai_" + suffix)});
    }
    rep.meridianNodes = nodes.size();
    std::string err;
    if (!writeGlb(opt.modelsDir + "/meridians.glb", nodes, &err)) rep.errors.push_back(err);
}

// ---------------------------------------------------------------- organs and stars
std::vector<Mesh> meshOrgans(const std::vector<Organ>& organs, const Body& body, GeneratorReport& rep) {
    std::vector<Mesh> meshes;
    meshes.reserve(organs.size());
    for (const auto& o : organs) {
        MeshOptions om;
        om.cell = 0.002;
        om.maxTriangles = 6000;
        meshes.push_back(meshField(o.field, o.bounds, om));
        size_t outside = 0;
        for (const auto& p : meshes.back().positions)
            if (body.skin.distance(dvec3(p)) > -0.002) ++outside;
        if (outside) rep.warnings.push_back("organ " + o.name + ": " + std::to_string(outside) + " vertices closer than 2 mm to the skin");
        if (meshes.back().positions.empty()) rep.errors.push_back("organ " + o.name + " has no surface");
    }
    return meshes;
}

void writeOrgans(const GeneratorOptions& opt, const std::vector<Organ>& organs, const std::vector<Mesh>& meshes, GeneratorReport& rep) {
    std::vector<GlbNode> nodes;
    for (size_t i = 0; i < organs.size(); ++i) nodes.push_back({organs[i].name, &meshes[i], {}, {1, 1, 1}, {}, std::nullopt});
    rep.organs = nodes.size();
    std::string err;
    if (!writeGlb(opt.modelsDir + "/organs.glb", nodes, &err)) rep.errors.push_back(err);
}

struct Star {
    std::string name;
    Mesh mesh;  // around its own origin
    dvec3 centre;
};

std::vector<Star> placeStars(const PointIndex& points, const TriangleBvh& skin, GeneratorReport& rep) {
    std::vector<Star> stars;
    for (const auto& s : kStars) {
        auto a = points.find(s.a), b = s.b.empty() ? a : points.find(s.b);
        if (a == points.end() || b == points.end()) {
            rep.errors.push_back(s.name + ": its points are not placed");
            continue;
        }
        Hit h = skin.closest((a->second.position + b->second.position) * 0.5);
        dvec3 n = skin.smoothNormal(h);
        Star star{s.name, {}, h.point + n * 0.004};
        addStar(star.mesh, dvec3(0.0), n, 0.012, 0.003);
        stars.push_back(std::move(star));
    }
    rep.stars = stars.size();
    return stars;
}

void writeStars(const GeneratorOptions& opt, const std::vector<Star>& stars, GeneratorReport& rep) {
    std::vector<GlbNode> nodes;
    for (const auto& s : stars) nodes.push_back({s.name, &s.mesh, s.centre, {1, 1, 1}, {}, std::nullopt});
    std::string err;
    if (!writeGlb(opt.modelsDir + "/stars.glb", nodes, &err)) rep.errors.push_back(err);
}

PreviewScene previewScene(const Mesh& skin, const NamedMeshes& courses, const NamedMeshes& pathways, const std::vector<Mesh>& organs,
                          const std::vector<Star>& stars) {
    PreviewScene scene{&skin, {}, &pathways, &organs, {}};
    for (size_t i = 0; i < channels().size(); ++i) scene.tubes.push_back(courses[i]);
    for (const auto& s : stars) {
        Mesh placedStar = s.mesh;
        for (auto& p : placedStar.positions) p += glm::vec3(s.centre);
        scene.stars.push_back(placedStar);
    }
    return scene;
}

}  // namespace

bool generate(const GeneratorOptions& opt, GeneratorReport& rep) {
    auto start = std::chrono::steady_clock::now();
    std::filesystem::create_directories(opt.modelsDir);
    std::filesystem::create_directories(opt.dataDir);

    Body body = buildBody();
    Mesh skinMesh = meshSkin(body, rep);
    TriangleBvh skin(skinMesh);

    ContentTables tables = readContentTables(opt.sourceRoot + "/tools/content");
    for (const auto& p : tables.problems) rep.warnings.push_back(p);
    std::optional<PlacementResult> placed = placeTable(opt, body, skin, rep);
    if (!placed) return false;
    PointIndex points;
    for (const auto& p : placed->points) points[p.code] = p;
    CentralPointsResult centrals = writeBodyAndPoints(opt, body, skinMesh, skin, placed->points, tables, rep);
    if (!writeText(opt.dataDir + "/ALTERNATIVES.csv", alternativesFile(*placed, tables, rep)))
        rep.errors.push_back("cannot write ALTERNATIVES.csv");
    if (!writeText(opt.modelsDir + "/body_measures.json", measuresJson(body, skin, *placed)))
        rep.errors.push_back("cannot write body_measures.json");

    NamedMeshes courses = buildCourses(tables, points, skin, rep);
    std::vector<Organ> organs = buildOrgans();
    NamedMeshes pathways = buildPathways(organs, points);
    writeMeridians(opt, courses, pathways, rep);

    std::vector<Mesh> organMeshes = meshOrgans(organs, body, rep);
    writeOrgans(opt, organs, organMeshes, rep);
    std::vector<Star> stars = placeStars(points, skin, rep);
    writeStars(opt, stars, rep);

    rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!opt.previewDir.empty())
        writePreviews(opt.previewDir, previewScene(skinMesh, courses, pathways, organMeshes, stars), placed->points, centrals.points);
    return rep.errors.empty();
}

}  // namespace bodygen
