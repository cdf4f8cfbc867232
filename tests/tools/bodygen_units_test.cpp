// The generator's building blocks: numbering, number and cell formatting, the mesher's
// closed symmetric output, the ray casts against brute force, tubes around awkward centre
// lines, the writer's refusal of numbers that are not finite and what its files give back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>

#include <unistd.h>

#include "body.h"
#include "bvh.h"
#include "content.h"
#include "glb.h"
#include "mesher.h"
#include "placement.h"
#include "tubes.h"

namespace bodygen {
namespace {

// The hand-written pairs pin single values, while the closing loop checks the French numbering as
// a whole: a set drops repeats, so 361 codes giving 361 different strings means that no two codes
// collide.
TEST(Numbering, FrenchAndEnglishNumbersFollowTheirTraditions) {
    struct Case {
        const char *code, *fr, *en;
    };
    // The ST and BL rows sit where the two orders part and rejoin. ST1, ST6 and ST8 become 4E, 3E
    // and 1E, and ST9 agrees again as 9E; BL35 is 35V, but BL36 is 50V and BL41 takes 36V, until
    // BL55 is 55V once more.
    const Case cases[] = {
        {"ST1", "4E", "St1"},    {"ST6", "3E", "St6"},     {"ST8", "1E", "St8"},     {"ST9", "9E", "St9"},
        {"BL35", "35V", "UB35"}, {"BL36", "50V", "UB36"},  {"BL40", "54V", "UB40"},  {"BL41", "36V", "UB41"},
        {"BL54", "49V", "UB54"}, {"BL55", "55V", "UB55"},  {"LI4", "4GI", "LI4"},    {"SP6", "6RP", "Sp6"},
        {"HT7", "7C", "Ht7"},    {"SI3", "3IG", "SI3"},    {"KI1", "1R", "Ki1"},     {"PC6", "6MC", "P6"},
        {"TE5", "5TR", "SJ5"},   {"GB34", "34VB", "GB34"}, {"LR3", "3F", "Liv3"},    {"GV20", "20VG", "Du20"},
        {"CV12", "12VC", "Ren12"}, {"LU1", "1P", "Lu1"},
    };
    for (const auto& c : cases) {
        auto parsed = parseCode(c.code);
        // An assertion that stops the test, because the two lines below dereference the parsed
        // result.
        ASSERT_TRUE(parsed) << c.code;
        EXPECT_EQ(frenchNumber(*parsed->first, parsed->second), c.fr) << c.code;
        EXPECT_EQ(englishNumber(*parsed->first, parsed->second), c.en) << c.code;
    }
    std::set<std::string> ids;
    for (const auto& code : allCodes()) {
        auto parsed = parseCode(code);
        ids.insert(frenchNumber(*parsed->first, parsed->second));
    }
    EXPECT_EQ(allCodes().size(), 361u);
    EXPECT_EQ(ids.size(), 361u) << "two points share a French number";
}

TEST(Numbering, CodesOutsideTheClassicalPointsAreRejected) {
    // Each string breaks the format in its own way: numbers just outside a meridian's range (ST0,
    // ST46, GV29), a leading zero, lower case, an unknown prefix, no number at all, or a space
    // inside.
    for (const char* bad : {"ST0", "ST46", "ST036", "st36", "XX1", "LU", "GV29", "CV 1", ""}) EXPECT_FALSE(parseCode(bad)) << bad;
}

TEST(PointsFile, NumbersAndCellsAreWrittenAsTheReaderExpects) {
    // Input is in metres and the text in decimetres with at most four decimals: 0.123456 m is
    // 1.23456 dm and is written 1.2346. Trailing zeros go, so -0.1 gives -1. A value that rounds
    // to nothing must lose its sign too: -0.000004 m is -0.00004 dm and comes out as 0.
    const std::pair<double, const char*> numbers[] = {{0.0, "0"},          {-0.0, "0"},       {0.123456, "1.2346"}, {-0.1, "-1"},
                                                      {1e-7, "0"},         {0.00004, "0.0004"}, {-0.000004, "0"},   {0.17482, "1.7482"}};
    for (const auto& [metres, text] : numbers) EXPECT_EQ(formatDecimetres(metres), text) << metres;
    // A cell is quoted only when it holds a comma or a quote, and inner quotes are doubled;
    // accented letters alone pass through unchanged.
    EXPECT_EQ(csvCell("zhōng fǔ"), "zhōng fǔ");
    EXPECT_EQ(csvCell("fun_1,fun_6"), "\"fun_1,fun_6\"");
    EXPECT_EQ(csvCell("say \"x\""), "\"say \"\"x\"\"\"");
}

// Two blended spheres and a tilted capsule on each side: small, but with a mid-line
// crossing, a pair of bilateral parts and a blend, like the body.
Field testField() {
    Field f;
    f.add(Op::Union, sphere({0, 0.05, 0}, 0.03), 0.0);
    // The centres lie about 41 mm apart and the radii add up to 50 mm, so the two spheres overlap
    // and the blend rounds off a real crease.
    f.add(Op::Union, sphere({0, 0.09, 0.01}, 0.02), 0.01);
    // Given on the positive side only; Side::Both supplies the twin. The tip reaches x = 0.067,
    // inside the 0.08 that the meshing boxes below allow.
    f.add(Op::Union, roundCone({0.02, 0.06, 0}, 0.012, {0.06, 0.03, 0.01}, 0.007), 0.01, Side::Both);
    // The cutter is centred 1 mm in front of the first sphere's foremost point, z = 0.030, and
    // reaches back to 0.025: a dimple about 5 mm deep on the mid-line.
    f.add(Op::Subtract, sphere({0, 0.05, 0.031}, 0.006), 0.003);
    return f;
}

// The shared baseline: the same cell, triangle cap, mirroring and bounds as in the detail test
// below, but without a detail box, so that shares can be compared. The box leaves room around
// every shape of the field.
Mesh testMesh() {
    MeshOptions o;
    o.cell = 0.002;
    o.maxTriangles = 3000;
    o.mirrorX = true;
    return meshField(testField(), Box{dvec3(-0.08, 0.0, -0.05), dvec3(0.08, 0.12, 0.05)}, o);
}

TEST(Mesher, SymmetricFieldGivesAClosedExactlyMirroredSurfaceOnTheZeroLevel) {
    Field f = testField();
    Mesh m = testMesh();
    // Stops the test on an empty or tiny mesh, for which the loops below would pass without
    // checking much.
    ASSERT_GT(m.triangleCount(), 500u);
    EXPECT_LE(m.triangleCount(), 3000u);
    EXPECT_EQ(countOpenEdges(m), 0u);
    // Looked up by exact float value, so a mirrored vertex that is merely close does not count. A
    // mid-line vertex finds itself, since -0 and 0 compare equal in the set's ordering.
    std::set<std::tuple<float, float, float>> vertices;
    for (const auto& p : m.positions) vertices.insert({p.x, p.y, p.z});
    for (const auto& p : m.positions) {
        EXPECT_TRUE(vertices.count({-p.x, p.y, p.z})) << p.x << " " << p.y << " " << p.z;
        // The tolerance is 0.2 mm, a tenth of the 2 mm cell, and it applies after decimation to
        // the triangle cap.
        EXPECT_LT(std::abs(f.distance(dvec3(p))), 2e-4);
    }
    for (size_t i = 0; i < m.normals.size(); ++i) {
        EXPECT_NEAR(glm::length(m.normals[i]), 1.0f, 1e-4f);
        // Outward: the field grows along the normal.
        dvec3 p(m.positions[i]);
        EXPECT_GT(f.distance(p + dvec3(m.normals[i]) * 1e-3), f.distance(p - dvec3(m.normals[i]) * 1e-3));
    }
}

TEST(Mesher, ADetailBoxKeepsItsShareOfTheTrianglesAndItsSeamStaysClosed) {
    // The small arm (on both sides) as the detail: decimated apart, it must meet the rest of
    // the surface without a crack and hold its share of the budget.
    const Box arm{dvec3(0.035, 0.0, -0.05), dvec3(0.08, 0.12, 0.05)};
    // A triangle belongs to the arm when its centroid does. The box covers positive x only, so the
    // absolute value counts the mirrored arm as well; the upper x limit needs no test because no
    // shape of the field reaches it.
    auto inArm = [&](const Mesh& m, size_t t) {
        glm::vec3 c = (m.positions[m.indices[t]] + m.positions[m.indices[t + 1]] + m.positions[m.indices[t + 2]]) / 3.0f;
        return std::abs(c.x) >= arm.lo.x && c.y >= arm.lo.y && c.y <= arm.hi.y && c.z >= arm.lo.z && c.z <= arm.hi.z;
    };
    auto armShare = [&](const Mesh& m) {
        size_t n = 0;
        for (size_t t = 0; t < m.indices.size(); t += 3) n += inArm(m, t) ? 1 : 0;
        return static_cast<double>(n) / static_cast<double>(m.triangleCount());
    };
    MeshOptions o;
    o.cell = 0.002;
    o.maxTriangles = 3000;
    o.mirrorX = true;
    // Half of the 3000 triangles are promised to the arm; the check below accepts 45 percent to
    // leave room for triangles whose centroid falls just across the seam.
    o.detail = {{.boxes = {arm}, .share = 0.5}};
    Mesh m = meshField(testField(), Box{dvec3(-0.08, 0.0, -0.05), dvec3(0.08, 0.12, 0.05)}, o);
    EXPECT_LE(m.triangleCount(), 3000u);
    EXPECT_EQ(countOpenEdges(m), 0u);
    EXPECT_GT(armShare(m), 0.45);
    // Compared with the same surface meshed without a detail box, so the result cannot come from
    // the arm being naturally rich in triangles.
    EXPECT_GT(armShare(m), armShare(testMesh()) * 1.5);
}

TEST(Mesher, ASmallDetailPartStaysWholeAndLeavesTheRestOfItsShareToTheRest) {
    // The dimple as a first part with more share than it has triangles, the arm as a second:
    // the dimple keeps every triangle, and what it does not use still goes to the surface.
    const Box dimple{dvec3(0.0, 0.040, 0.018), dvec3(0.014, 0.060, 0.050)};
    const Box arm{dvec3(0.035, 0.0, -0.05), dvec3(0.08, 0.12, 0.05)};
    // Counts by centroid on both sides of the mid-line. The front limit of the box is left out, as
    // the surface ends well before it.
    auto inDimple = [&](const Mesh& m) {
        size_t n = 0;
        for (size_t t = 0; t < m.indices.size(); t += 3) {
            glm::vec3 c = (m.positions[m.indices[t]] + m.positions[m.indices[t + 1]] + m.positions[m.indices[t + 2]]) / 3.0f;
            n += std::abs(c.x) <= dimple.hi.x && c.y >= dimple.lo.y && c.y <= dimple.hi.y && c.z >= dimple.lo.z ? 1 : 0;
        }
        return n;
    };
    const Box bounds{dvec3(-0.08, 0.0, -0.05), dvec3(0.08, 0.12, 0.05)};
    MeshOptions whole;
    whole.cell = 0.002;
    // A cap far above what a 2 mm grid yields for this small surface, so the count taken from this
    // mesh is the dimple's number before any reduction.
    whole.maxTriangles = 1000000;
    whole.mirrorX = true;
    const size_t raw = inDimple(meshField(testField(), bounds, whole));
    MeshOptions o = whole;
    o.maxTriangles = 3000;
    o.detail = {{.boxes = {dimple}, .share = 0.4}, {.boxes = {arm}, .share = 0.3}};
    Mesh m = meshField(testField(), bounds, o);
    ASSERT_GT(raw, 0u);
    // The dimple's share is 0.4 * 3000 = 1200 triangles. Requiring fewer than 600 guarantees that
    // more than 600 go unused, without which the total checked below would prove nothing.
    ASSERT_LT(raw, 0.4 * 3000 / 2) << "the dimple must have fewer triangles than its share";
    EXPECT_GE(inDimple(m), raw);
    EXPECT_LE(m.triangleCount(), 3000u);
    // Shows that the unused share was passed on: had it been lost, at most about 2400 triangles
    // would remain.
    EXPECT_GT(m.triangleCount(), 2700u);
    EXPECT_EQ(countOpenEdges(m), 0u);
}

TEST(TriangleBvh, RayCastsAndClosestPointsAgreeWithBruteForce) {
    Mesh m = testMesh();
    TriangleBvh bvh(m);
    // A fixed seed, so that a failure can be repeated and the index printed with it names the same
    // ray on the next run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The reference answer: it intersects the ray with the plane of each triangle in turn and
    // keeps the nearest crossing that lies inside. A result still at 1e9 means that nothing was
    // hit.
    auto brute = [&](const dvec3& o, const dvec3& d, Facing facing) {
        double best = 1e9;
        for (size_t t = 0; t < m.indices.size(); t += 3) {
            dvec3 a(m.positions[m.indices[t]]), b(m.positions[m.indices[t + 1]]), c(m.positions[m.indices[t + 2]]);
            dvec3 n = glm::cross(b - a, c - a);
            // A front face has its normal against the ray, so triangles seen from behind or
            // edge-on are passed over.
            if (facing == Facing::Front && glm::dot(n, d) >= 0) continue;
            double den = glm::dot(n, d);
            // Skips triangles parallel to the ray or with no area, where the division below would
            // blow up.
            if (std::abs(den) < 1e-18) continue;
            double tt = glm::dot(n, a - o) / den;
            dvec3 p = o + d * tt;
            // The point already lies in the triangle's plane, so it is inside when it falls on the
            // inner side of all three edges. Zero counts as inside, which keeps a ray through a
            // shared edge from slipping between two triangles.
            bool inside = glm::dot(glm::cross(b - a, p - a), n) >= 0 && glm::dot(glm::cross(c - b, p - b), n) >= 0 &&
                          glm::dot(glm::cross(a - c, p - c), n) >= 0;
            if (inside && tt >= 0 && tt < best) best = tt;
        }
        return best;
    };
    for (int i = 0; i < 200; ++i) {
        dvec3 target(u(rng) * 0.03, 0.06 + u(rng) * 0.04, u(rng) * 0.02);
        dvec3 dir = glm::normalize(dvec3(u(rng), u(rng), u(rng)));
        // Starting 0.3 m back puts the origin outside the shape, which is under 0.14 m wide, and
        // keeps all crossings within the cast's limit of 1.0. The reference has no such limit, so
        // the two agree only while this holds.
        dvec3 origin = target - dir * 0.3;
        for (Facing facing : {Facing::Any, Facing::Front}) {
            double expected = brute(origin, dir, facing);
            Hit h = bvh.raycast(origin, dir, 1.0, facing);
            ASSERT_EQ(h.hit, expected < 1e9) << i;
            if (h.hit) {
                EXPECT_NEAR(h.t, expected, 1e-9) << i;
            }
        }
        // Four fifths of the way from origin to target, which is 6 cm short of the target.
        Hit c = bvh.closest(origin * 0.2 + target * 0.8);
        ASSERT_TRUE(c.hit);
        // No vertex is nearer than the closest point found.
        dvec3 q = origin * 0.2 + target * 0.8;
        // A one-sided check: vertices are themselves points of the surface, so none may beat the
        // answer. The small allowance is for rounding.
        for (const auto& p : m.positions) EXPECT_GE(glm::length(dvec3(p) - q), c.t - 1e-12);
    }
}

// Each side vertex of the tube stands one radius out from its own point, along its unit
// normal; `distinct` is the centre line without its repeated points.
void expectRingsAround(const std::vector<dvec3>& line, const std::vector<dvec3>& distinct) {
    const TubeStyle style;
    Mesh m;
    // The last argument scales the tube by ten; the division further down undoes it before radii
    // are compared in metres.
    addTube(m, line, style, 10.0);
    const size_t sides = static_cast<size_t>(style.sides), rings = distinct.size();
    // One ring per distinct point, then the two cap centres at the end. This layout is what lets
    // the loop find a vertex's centre point as its index divided by the number of sides.
    ASSERT_EQ(m.positions.size(), rings * sides + 2);
    ASSERT_EQ(m.normals.size(), m.positions.size());
    for (size_t i = 0; i < m.positions.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(std::isfinite(m.positions[i].x) && std::isfinite(m.positions[i].y) && std::isfinite(m.positions[i].z));
        EXPECT_NEAR(glm::length(m.normals[i]), 1.0f, 1e-5f);
        if (i >= rings * sides) continue;  // the caps' centres
        dvec3 fromCentre = dvec3(m.positions[i]) / 10.0 - distinct[i / sides];
        EXPECT_NEAR(glm::length(fromCentre), style.radius, 1e-6);
        EXPECT_NEAR(glm::dot(glm::normalize(fromCentre), dvec3(m.normals[i])), 1.0, 1e-5);
    }
    for (uint32_t index : m.indices) EXPECT_LT(index, m.positions.size());
}

TEST(Tubes, EveryCentreLineGivesRingsAroundItsPointsWithUnitNormals) {
    const dvec3 a(0, 0, 0), b(0.01, 0, 0.002), c(0.01, 0.01, 0.004);
    // The last point is a tenth of a micrometre from the first: too far to be the same point, yet
    // close enough that a course out and back almost exactly reverses.
    const dvec3 up1 = a + dvec3(0, 0.01, 0), up2 = a + dvec3(0, 0.02, 0), nearA = a + dvec3(0, 1e-7, 0);
    struct Case {
        const char* name;
        std::vector<dvec3> line, distinct;
    };
    // The cases aim at directions that are hard to normalise. A repeated point makes a segment of
    // zero length and must not add a ring, while in a course that turns straight back the
    // directions before and after the turn cancel, and the turn still needs its ring.
    const Case cases[] = {
        {"bent", {a, b, c}, {a, b, c}},
        {"straight up (the other reference axis)", {a, up1, up2}, {a, up1, up2}},
        {"a point repeated", {a, b, b, c}, {a, b, c}},
        {"straight back the way it came", {a, b, a}, {a, b, a}},
        // What a drape gave under the nose: the course swinging between two skin points.
        {"back and forth", {c, a, b, a, b, a, b, c}, {c, a, b, a, b, a, b, c}},
        {"hairpin", {a, b, nearA}, {a, b, nearA}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        expectRingsAround(tc.line, tc.distinct);
    }
}

TEST(Drape, AMidLineCourseStaysOnTheOuterSkinOverAHollowJustBehindIt) {
    // A ball with a closed hollow 8 mm under the front of its mid-line, as the nostrils
    // leave one behind the columella: a ray from 2 cm inside meets the hollow first.
    const dvec3 centre(0, 0.05, 0);
    const double radius = 0.03;
    Field f;
    f.add(Op::Union, sphere(centre, radius), 0.0);
    // The hollow spans z = 0.012 to 0.022. A course caught on its wall would lie at most about
    // 0.025 from the centre with the lift added, against the expected 0.033, far beyond the 1 mm
    // tolerance used below.
    f.add(Op::Subtract, sphere(centre + dvec3(0, 0, 0.017), 0.005), 0.0);
    MeshOptions o;
    o.cell = 0.0015;
    o.mirrorX = true;
    Mesh m = meshField(f, Box{dvec3(-0.04, 0.01, -0.04), dvec3(0.04, 0.09, 0.04)}, o);
    TriangleBvh skin(m);
    // A point of the ball's surface on the mid-line plane: 0 degrees is the very front, positive
    // angles go up and negative ones down.
    auto onBall = [&](double degreesUp) {
        double a = glm::radians(degreesUp);
        return centre + dvec3(0, std::sin(a), std::cos(a)) * radius;
    };
    const double lift = 0.003;
    std::vector<dvec3> course = drapeCourse({onBall(-50), onBall(0), onBall(50)}, skin, true, lift);
    // More points than the three given, so the course was filled in between them and the loop
    // checks more than the input.
    ASSERT_GT(course.size(), 5u);
    for (const auto& p : course) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        EXPECT_EQ(p.x, 0.0);
        EXPECT_NEAR(glm::length(p - centre), radius + lift, 0.001);
    }
}

TEST(GlbWriter, RefusesANumberThatIsNotFiniteAndNamesWhereItIs) {
    namespace fs = std::filesystem;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Mesh good;
    addTube(good, {dvec3(0, 0, 0), dvec3(0.01, 0, 0)}, TubeStyle{});
    struct Case {
        const char* name;
        // Receives both the case's copy of the mesh and the node that points to it, so a case can
        // damage either one.
        std::function<void(Mesh&, GlbNode&)> spoil;
        const char* where;  // empty: the file is written
    };
    const Case cases[] = {
        {"all finite", [](Mesh&, GlbNode&) {}, ""},
        {"a position", [&](Mesh& m, GlbNode&) { m.positions[3].y = nan; }, "mesh mai_X, vertex 3: position"},
        {"a normal", [&](Mesh& m, GlbNode&) { m.normals[11].z = -inf; }, "mesh mai_X, vertex 11: normal"},
        {"a child's translation", [&](Mesh&, GlbNode& root) { root.children[0].translation.x = nan; }, "node cp1: translation"},
        {"a colour", [&](Mesh&, GlbNode& root) { root.color = glm::dvec4(1, nan, 0, 1); }, "node mai_X: colour"},
    };
    // The process id keeps test runs that go on at the same time from using each other's file.
    const fs::path file = fs::temp_directory_path() / ("bodygen_finite_" + std::to_string(::getpid()) + ".glb");
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Needed before every case: the first one writes a file, which would otherwise still be
        // there when a later case checks that a refusal left none.
        fs::remove(file);
        Mesh m = good;
        // The node holds a pointer to the local mesh, so damage done after this line still reaches
        // the writer.
        GlbNode root{"mai_X", &m, {}, {10, 10, 10}, {GlbNode{"cp1", nullptr, {0, 1, 0}, {1, 1, 1}, {}, std::nullopt}}, std::nullopt};
        tc.spoil(m, root);
        std::string err;
        bool written = writeGlb(file.string(), {root}, &err);
        if (*tc.where == 0) {
            EXPECT_TRUE(written) << err;
            std::vector<LoadedNode> back;
            EXPECT_TRUE(readGlb(file.string(), back, &err)) << err;
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_NE(err.find(tc.where), std::string::npos) << err;
        EXPECT_NE(err.find("not finite"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(file)) << "a refused model is not written at all";
    }
    fs::remove(file);
}

// Each triangle turned to start at its smallest corner, keeping its winding; sorted.
std::vector<std::array<uint32_t, 3>> windingSet(const std::vector<uint32_t>& indices) {
    std::vector<std::array<uint32_t, 3>> out;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        std::array<uint32_t, 3> t{indices[i], indices[i + 1], indices[i + 2]};
        // Rotating keeps the cyclic order: {7, 2, 5} becomes {2, 5, 7}, while the flipped {7, 5,
        // 2} becomes {2, 7, 5}, so a reversed triangle still shows up as a difference.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    }
    // Makes the order of triangles irrelevant; repeated triangles stay, so a lost or doubled one
    // is noticed.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(GlbWriter, ReadingBackGivesEveryTriangleInItsWindingAndVerticesWithinTheGrid) {
    namespace fs = std::filesystem;
    Mesh tube;
    addTube(tube, {dvec3(0.1, 1.2, 0.05), dvec3(0.14, 1.1, 0.06), dvec3(0.15, 0.9, 0.04)}, TubeStyle{});
    Mesh withDegenerate = tube;  // a triangle with a repeated corner keeps the mesh a list
    withDegenerate.indices.insert(withDegenerate.indices.end(), {0, 0, 1});
    struct Case {
        const char* what;
        const Mesh* mesh;
        double scale;
    };
    const Case cases[] = {{"a tube at the meridians' scale", &tube, 10.0},
                          {"a tube in metres", &tube, 1.0},
                          {"a mesh with a degenerate triangle", &withDegenerate, 1.0}};
    const fs::path file = fs::temp_directory_path() / ("bodygen_roundtrip_" + std::to_string(::getpid()) + ".glb");
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        GlbNode root{"mesh", tc.mesh, {}, dvec3(tc.scale), {}, std::nullopt};
        std::string err;
        ASSERT_TRUE(writeGlb(file.string(), {root}, &err)) << err;
        std::vector<LoadedNode> back;
        ASSERT_TRUE(readGlb(file.string(), back, &err)) << err;
        ASSERT_EQ(back.size(), 1u);
        const Mesh& m = back[0].mesh;
        // Comparing indices directly also requires the vertices to keep their order, on which the
        // pairwise loop below relies.
        EXPECT_EQ(windingSet(m.indices), windingSet(tc.mesh->indices));
        ASSERT_EQ(m.positions.size(), tc.mesh->positions.size());
        ASSERT_EQ(m.normals.size(), tc.mesh->normals.size());
        double farthest = 0.0, widest = 0.0;
        for (size_t i = 0; i < m.positions.size(); ++i) {
            // The difference is taken in mesh units and multiplied by the node's scale, so one
            // limit in metres serves all cases.
            farthest = std::max(farthest, glm::length(dvec3(m.positions[i] - tc.mesh->positions[i])) * tc.scale);
            // Rounding can push the dot product of two unit vectors just above 1, where acos gives
            // NaN; the maximum would then silently ignore that vertex.
            widest = std::max(widest, std::acos(std::min(1.0, glm::dot(dvec3(m.normals[i]), glm::normalize(dvec3(tc.mesh->normals[i]))))));
            EXPECT_NEAR(glm::length(m.normals[i]), 1.0f, 1e-5f);
        }
        // Half a step of a 1/32768 m grid on each axis, taken along the diagonal: about 0.026 mm.
        EXPECT_LE(farthest, std::sqrt(3.0) * 0.5 / 32768) << "metres, once scaled";
        EXPECT_LE(glm::degrees(widest), 1.0);
    }
    fs::remove(file);
}

// Both texts must occur in the same message, so a line number from one problem and a name from
// another do not add up to a match.
bool mentions(const std::vector<std::string>& problems, const std::string& a, const std::string& b = "") {
    for (const auto& p : problems)
        if (p.find(a) != std::string::npos && p.find(b) != std::string::npos) return true;
    return false;
}

// The committed body's skin, for rules to be placed on.
std::optional<TriangleBvh> committedSkin() {
    std::vector<LoadedNode> roots;
    std::string err;
    if (!readGlb(std::string(VIREO_SOURCE_DIR) + "/assets/models/body_HD.glb", roots, &err) || roots.empty()) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and the callers stop on the missing result.
        ADD_FAILURE() << err;
        return std::nullopt;
    }
    return TriangleBvh(roots[0].mesh);
}

TEST(PlacementTable, BadRulesAreReportedWithTheirLineAndTheRestIsPlaced) {
    const std::optional<TriangleBvh> committed = committedSkin();
    ASSERT_TRUE(committed);
    const TriangleBvh& skin = *committed;
    Body body = buildBody();
    const std::string table =
        "# a comment\n"
        "LU1 front 6 ics1\n"
        "LU1 front 6 ics2\n"
        "XX9 front 1 ics1\n"
        "LU2 mark no_such_landmark\n"
        "LU3 limb arm three 40\n"
        "LU4 front 6 nowhere+2\n"
        "LU5 between LU1 LU5 0.5\n"
        "CV12 front 0 navel+4\n";
    PlacementResult r = placePoints(table, body, skin);
    EXPECT_TRUE(mentions(r.problems, ":3:", "second rule"));
    EXPECT_TRUE(mentions(r.problems, ":4:", "XX9"));
    EXPECT_TRUE(mentions(r.problems, ":5:", "no_such_landmark"));
    EXPECT_TRUE(mentions(r.problems, ":6:", "bad limb position"));
    EXPECT_TRUE(mentions(r.problems, ":7:", "nowhere"));
    EXPECT_TRUE(mentions(r.problems, ":8:", "itself"));
    EXPECT_TRUE(mentions(r.problems, "no placement rule for ST36"));
    std::map<std::string, dvec3> placed;
    for (const auto& p : r.points) placed[p.code] = p.position;
    // Only the first LU1 rule and CV12 survive; a faulty row costs its own point and no other.
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed["CV12"].x, 0.0);
    EXPECT_GT(placed["LU1"].x, 0.1);
    EXPECT_LT(skin.closest(placed["LU1"]).t, 1e-6);
}

// An alternative is placed by its own rule and kept apart from the points; its key names
// a point and a source; a mid-line point's alternative stays on the mid-line.
TEST(PlacementTable, AlternativesArePlacedApartFromTheirPoints) {
    const std::optional<TriangleBvh> committed = committedSkin();
    ASSERT_TRUE(committed);
    const TriangleBvh& skin = *committed;
    Body body = buildBody();
    const std::string table =
        "LU1 front 6 ics1\n"
        "LU1~book front 6 ics2\n"
        "CV12 front 0 navel+4\n"
        "CV12~book front 1 navel+4\n"
        "XX1~book front 1 ics1\n"
        "LU1~ front 6 ics1\n"
        "LU1~book front 6 ics3\n"
        "LU2~book between LU1 LU1~book 0.5\n";
    PlacementResult r = placePoints(table, body, skin);
    EXPECT_TRUE(mentions(r.problems, ":4:", "CV12 is a mid-line point but lands"));
    // This row is reported and still placed: the checks at the end find it among the alternatives,
    // with x exactly 0 although the rule asks for a position off the mid-line.
    EXPECT_TRUE(mentions(r.problems, ":5:", "<point code>~<source>"));
    EXPECT_TRUE(mentions(r.problems, ":6:", "<point code>~<source>"));
    EXPECT_TRUE(mentions(r.problems, ":7:", "second rule"));
    EXPECT_TRUE(mentions(r.problems, ":8:", "LU1~book"));  // no rule refers to an alternative
    ASSERT_EQ(r.points.size(), 2u);
    ASSERT_EQ(r.alternatives.size(), 2u);
    const PlacedRule& side = r.alternatives[0];
    EXPECT_EQ(side.code, "LU1~book");
    EXPECT_EQ(side.line, 2);
    EXPECT_GT(side.position.x, 0.1);
    EXPECT_LT(side.position.y, r.points[0].position.y) << "the 2nd intercostal space lies below the 1st";
    EXPECT_LT(skin.closest(side.position).t, 1e-6);
    EXPECT_EQ(r.alternatives[1].code, "CV12~book");
    EXPECT_EQ(r.alternatives[1].position.x, 0.0);
}

// Each alternative names a known point, a source and both texts, once.
TEST(ContentTables, AlternativeRowsNeedAPointASourceAndBothTexts) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "bodygen_alternatives_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The header is row 1, which makes XX1 row 3. The temporary stream closes at the end of this
    // statement, so the text is on disk before the tables are read.
    std::ofstream(dir / "alternatives.csv") << "numInt,source,fr,en\n"
                                               "PC8,textbooks,\"Entre, ici\",\"Between, here\"\n"
                                               "XX1,textbooks,a,b\n"
                                               "PC9,classical,,b\n"
                                               "PC8,textbooks,c,d\n"
                                               "PC8,french,e,f\n";
    ContentTables t = readContentTables(dir.string());
    EXPECT_TRUE(mentions(t.problems, "alternatives.csv: row 3", "XX1"));
    EXPECT_TRUE(mentions(t.problems, "alternatives.csv: row 4", "both texts"));
    EXPECT_TRUE(mentions(t.problems, "alternatives.csv: row 5", "PC8~textbooks a second time"));
    // The same point may appear under two sources; only the pair of point and source has to be
    // unique.
    ASSERT_EQ(t.alternatives.size(), 2u);
    EXPECT_EQ(t.alternatives[0].key(), "PC8~textbooks");
    EXPECT_EQ(t.alternatives[0].en, "Between, here");
    EXPECT_EQ(t.alternatives[1].key(), "PC8~french");
    fs::remove_all(dir);
}

TEST(ContentTables, MalformedRowsAreReportedAndTheOthersKept) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "bodygen_tables_test";
    fs::remove_all(dir);
    fs::create_directories(dir / "points");
    // The stream lives for this one statement, so each file is complete before the next step.
    auto write = [&](const fs::path& f, const std::string& text) { std::ofstream(f) << text; };
    // Three rows, three outcomes: LU1 is kept, LU99 is no known point, and LU2 stops after two
    // cells.
    write(dir / "points" / "LU.csv", "numInt,pinyin,hanzi\nLU1,zhōng fǔ,中府\nLU99,x,y\nLU2,yún mén\n");
    write(dir / "functions.csv", "Id,members\nfun_6,\"LU9 XX1 LI4\"\n");
    write(dir / "courses.csv", "Id,points\nluo_P,\"LU7 LI1 | LU7 LU8\"\n");
    ContentTables t = readContentTables(dir.string());
    EXPECT_EQ(t.identity["LU1"].hanzi, "中府");
    EXPECT_TRUE(mentions(t.problems, "LU.csv", "LU99"));
    EXPECT_TRUE(mentions(t.problems, "LU.csv", "fewer than 3 cells"));
    EXPECT_TRUE(mentions(t.problems, "XX1"));
    // Only the LU file was created, so the other meridians' files are reported as missing while
    // reading goes on.
    EXPECT_TRUE(mentions(t.problems, "ST.csv", "missing"));
    ASSERT_EQ(t.functions.size(), 1u);
    // An unknown member is dropped from the list on its own; the row and the order of the others
    // remain.
    EXPECT_EQ(t.functions[0].second, (std::vector<std::string>{"LU9", "LI4"}));
    ASSERT_EQ(t.courses.size(), 1u);
    // The bar splits a course into separate runs of points, here LU7 to LI1 and LU7 to LU8.
    EXPECT_EQ(t.courses[0].second.size(), 2u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace bodygen
