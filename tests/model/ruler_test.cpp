// The cun ruler against the standard's proportional measures: paths along the generated skin
// between landmarks, read in the body's own cun, must give the counts the standard gives.
//
// Tolerance: 4 % of the standard count (0.5 cun over 12). A path along the skin is a little
// longer than the axis the generator measures the cun on (muscles bulge, the belly slopes),
// and the body's shape is still being refined; a wrong region, a wrong cun or a path that
// leaves the skin is off by far more (the forearm's cun read on the upper arm is 12 % off,
// the chest's on the abdomen 30 %).
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "content/CsvTextReader.h"
#include "core/text.h"
#include "harness.h"
#include "model/BodyMeasures.h"
#include "model/SkinPath.h"
#include "resources/resources.h"

namespace vireo {
namespace {

constexpr float kTolerance = 0.04f;

class Ruler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto model = loadGltf(std::filesystem::path(VIREO_ASSETS) / "models/body_HD.glb");
        ASSERT_TRUE(model);
        for (const auto& root : model->roots)
            if (root.name == "body_HD") skin = std::make_shared<TriangleBvh>(root.mesh);
        ASSERT_TRUE(skin);
        path = std::make_unique<SkinPath>(*skin);
        measuresText = test::readFile(std::filesystem::path(VIREO_ASSETS) / "models/body_measures.json");
        auto m = BodyMeasures::parse(measuresText);
        ASSERT_TRUE(m);
        measures = std::make_unique<BodyMeasures>(*m);
        // Point positions as the atlas places the markers: decimetres, x mirrored.
        std::string text = test::readFile(std::filesystem::path(VIREO_ASSETS) / "data/POINTS.csv") + ",";
        CsvTextReader::LoadFromString(text, [](int i, CsvLine row) {
            if (i > 0 && row.size() > 7)
                points[std::string(row[2])] =
                    glm::vec3(-std::stof(std::string(row[5])), std::stof(std::string(row[6])), std::stof(std::string(row[7]))) / 10.0f;
        });
    }
    static void TearDownTestSuite() {
        path.reset();
        skin.reset();
        measures.reset();
    }

    static RulerReading measure(glm::vec3 a, glm::vec3 b) {
        return measures->read(path->between(a, b));
    }
    static glm::vec3 mirrored(glm::vec3 p) { return {-p.x, p.y, p.z}; }

    static inline std::shared_ptr<TriangleBvh> skin;
    static inline std::unique_ptr<SkinPath> path;
    static inline std::unique_ptr<BodyMeasures> measures;
    static inline std::string measuresText;
    static inline std::map<std::string, glm::vec3> points;
};

// Landmarks given by the markers that sit on them.
TEST_F(Ruler, BetweenPointsOnTheStandardLandmarks) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        float cun;
        BodyRegion region;
        bool mirrorTo = false;
    };
    const Case cases[] = {
        {"elbow crease to wrist crease (PC3-PC7)", "PC3", "PC7", 12, BodyRegion::forearm},
        {"elbow crease to wrist crease, radial side (LU5-LU9)", "LU5", "LU9", 12, BodyRegion::forearm},
        {"2 cun below the axillary fold to the elbow crease (PC2-PC3)", "PC2", "PC3", 7, BodyRegion::upper_arm},
        {"navel to the upper border of the pubic symphysis (CV8-CV2)", "CV8", "CV2", 5, BodyRegion::trunk_front},
        {"xiphisternal junction to the navel (CV16-CV8)", "CV16", "CV8", 8, BodyRegion::trunk_front},
        {"between the nipples (ST17-ST17)", "ST17", "ST17", 8, BodyRegion::trunk_front, true},
        {"knee joint line to 3 cun below (ST35-ST36)", "ST35", "ST36", 3, BodyRegion::lower_leg},
        {"6 to 3 cun above the medial malleolus (SP7-SP6)", "SP7", "SP6", 3, BodyRegion::lower_leg},
        {"below the medial tibial condyle to 3 cun above the malleolus (SP9-SP6)", "SP9", "SP6", 10, BodyRegion::lower_leg},
        {"front hairline + 0.5 to the vertex (GV24-GV20)", "GV24", "GV20", 4.5f, BodyRegion::head},
        {"gluteal fold to popliteal crease (BL36-BL40)", "BL36", "BL40", 14, BodyRegion::thigh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(points.count(c.from) && points.count(c.to));
        glm::vec3 to = c.mirrorTo ? mirrored(points[c.to]) : points[c.to];
        RulerReading r = measure(points[c.from], to);
        EXPECT_NEAR(r.cun, c.cun, c.cun * kTolerance) << r.centimetres << " cm";
        RecordProperty(c.from + std::string("-") + c.to, std::to_string(r.cun) + " cun, " + std::to_string(r.centimetres) + " cm");
        ASSERT_FALSE(r.regions.empty());
        EXPECT_EQ(regionName(r.regions.front()), std::string(regionName(c.region)));
    }
}

// The generator's own landmarks at both ends of each standard measure (the popliteal crease
// to the lateral malleolus among them), the left side as the right.
TEST_F(Ruler, EveryStandardMeasureOfTheGenerator) {
    auto spans = nlohmann::json::parse(measuresText).at("spans");
    ASSERT_GE(spans.size(), 10u);
    auto vec = [](const nlohmann::json& j) { return glm::vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>()); };
    for (const auto& s : spans) {
        SCOPED_TRACE(s.at("name").get<std::string>());
        float count = s.at("count").get<float>();
        glm::vec3 a = vec(s.at("from")), b = vec(s.at("to"));
        for (bool left : {false, true}) {
            RulerReading r = left ? measure(mirrored(a), mirrored(b)) : measure(a, b);
            EXPECT_NEAR(r.cun, count, count * kTolerance) << (left ? "left " : "right ") << r.centimetres << " cm";
            RecordProperty(s.at("name").get<std::string>() + (left ? " (left)" : ""),
                           std::to_string(r.cun) + " cun, " + std::to_string(r.centimetres) + " cm");
            ASSERT_FALSE(r.regions.empty());
            EXPECT_EQ(regionName(r.regions.front()), s.at("region").get<std::string>());
        }
    }
}

// The middle of the popliteal crease (BL40, at the back) to the generator's lateral malleolus.
TEST_F(Ruler, FromThePoplitealCreaseToTheLateralMalleolus) {
    const auto measuresFile = nlohmann::json::parse(measuresText);
    for (const auto& s : measuresFile.at("spans")) {
        if (s.at("name") != "popliteal crease to lateral malleolus") continue;
        glm::vec3 malleolus(s["to"][0].get<float>(), s["to"][1].get<float>(), s["to"][2].get<float>());
        RulerReading r = measure(points["BL40"], malleolus);
        EXPECT_NEAR(r.cun, 16.0f, 16.0f * kTolerance) << r.centimetres << " cm";
        RecordProperty("BL40-lateral malleolus", std::to_string(r.cun) + " cun, " + std::to_string(r.centimetres) + " cm");
        return;
    }
    FAIL() << "no popliteal crease to lateral malleolus measure";
}

TEST_F(Ruler, ThePathLiesOnTheSkinFromEndToEnd) {
    auto line = path->between(points["PC3"], points["PC7"]);
    ASSERT_GT(line.size(), 10u);
    EXPECT_EQ(line.front().position, points["PC3"]);
    EXPECT_EQ(line.back().position, points["PC7"]);
    for (const auto& p : line) {
        // Cast from just outside along the normal: the skin is met within a millimetre.
        TriangleHit hit;
        ASSERT_TRUE(skin->raycast(p.position + p.normal * 0.01f, -p.normal, 0.02f, hit));
        EXPECT_NEAR(hit.t, 0.01f, 0.001f);
    }
}

TEST_F(Ruler, AMeasuresFileThatIsNotOneIsRefused) {
    const char* broken[] = {
        "not json",
        "{}",
        R"({"limbs": [], "trunk": {"sections": [], "bands": [], "frontAcrossCun": 1, "backAcrossCun": 1}, "head": {}})",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(BodyMeasures::parse(text));
    }
    auto j = nlohmann::json::parse(measuresText);
    j["trunk"]["bands"][0]["cun"] = 0;
    EXPECT_FALSE(BodyMeasures::parse(j.dump()));
    j = nlohmann::json::parse(measuresText);
    j["limbs"][0]["chains"][0]["radii"].erase(0);
    EXPECT_FALSE(BodyMeasures::parse(j.dump()));
}

}  // namespace
}  // namespace vireo
