// The atlas driven end to end: `vireo --headless --script` with the packaged content on its
// embedded server, the state read back from the script's dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <map>
#include <set>

#include <glm/glm.hpp>

#include "content/CsvTextReader.h"
#include "core/text.h"
#include "harness.h"

namespace vireo::test {
namespace {

using Json = nlohmann::json;

std::vector<Json> run(const std::string& script, const std::filesystem::path& dataDir, const std::string& extra = "") {
    std::string command = std::string(VIREO_BIN) + " --headless --data-dir " + dataDir.string() + " --script " +
                          VIREO_SCENARIOS + "/" + script + " " + extra + " 2>" + (dataDir / (script + ".log")).string();
    std::vector<Json> dumps;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return dumps;
    std::string line;
    for (int c; (c = fgetc(out)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        Json j = Json::parse(line, nullptr, false);
        if (!j.is_discarded()) dumps.push_back(j);
        line.clear();
    }
    int status = pclose(out);
    EXPECT_EQ(status, 0) << script << ": see " << (dataDir / (script + ".log"));
    return dumps;
}

std::vector<std::vector<std::string>> rows(const std::string& file) {
    std::vector<std::vector<std::string>> all;
    std::string text = readFile(std::filesystem::path(VIREO_ASSETS) / "data" / file);
    if (!text.empty() && text.back() != '\n') text += ",";
    CsvTextReader::LoadFromString(text, [&](int i, CsvLine line) {
        if (i > 0) all.emplace_back(line.begin(), line.end());
    });
    return all;
}

class Scenario : public ::testing::Test {
protected:
    void SetUp() override { data = makeTempDir("scenario"); }
    void TearDown() override { std::filesystem::remove_all(data); }
    std::filesystem::path data;
};

TEST_F(Scenario, MarkersShowTheirMeridianAndHoverNarrowsToOne) {
    auto d = run("looks.script", data);
    ASSERT_EQ(d.size(), 3u);
    std::set<std::string> stomach;
    for (auto& r : rows("POINTS.csv"))
        if (r[9] == "mai_E") stomach.insert(r[0]);
    for (auto& [id, look] : d[0]["markers"].items()) {
        EXPECT_EQ(look[0], "meridian") << id;
        EXPECT_TRUE(look[1].is_null() || look[1] == "meridian") << id;
    }
    EXPECT_EQ(d[1]["lastHighlightedMeridianId"], "mai_E");
    for (auto& [id, look] : d[1]["markers"].items()) EXPECT_EQ(look[0], stomach.count(id) ? "meridian" : "unselected") << id;
    EXPECT_EQ(d[2]["lastHighlightedMeridianId"], "all");
    for (auto& [id, look] : d[2]["markers"].items()) EXPECT_EQ(look[0], "meridian") << id;
}

TEST_F(Scenario, TheCunRulerMeasuresAlongTheSkinWithMouseAndFinger) {
    auto d = run("ruler.script", data);
    ASSERT_EQ(d.size(), 6u);
    auto ruler = [&](size_t i) { return d[i]["ruler"]; };
    // Entered from its button: nothing measured yet, the panel says what to do.
    EXPECT_TRUE(ruler(0)["active"]);
    EXPECT_TRUE(ruler(0)["button"]);
    EXPECT_TRUE(ruler(0)["ends"].empty());
    EXPECT_NE(ruler(0)["panel"].get<std::string>().find("two places"), std::string::npos);
    // A click on PC3 and a finger's tap on PC7 snap to the points and measure the forearm;
    // neither selects a point.
    ASSERT_EQ(ruler(1)["ends"].size(), 2u);
    EXPECT_EQ(ruler(1)["ends"][0]["point"], "3MC");
    EXPECT_EQ(ruler(1)["ends"][1]["point"], "7MC");
    EXPECT_NEAR(ruler(1)["cun"].get<float>(), 12.0f, 0.5f);
    EXPECT_EQ(ruler(1)["regions"][0], "forearm");
    EXPECT_EQ(ruler(1)["drawn"], 3);
    EXPECT_GT(ruler(1)["pathPoints"].get<int>(), 10);
    EXPECT_EQ(ruler(1)["panel"].get<std::string>().rfind("PC3 → PC7: 12.", 0), 0u) << ruler(1)["panel"];
    EXPECT_TRUE(d[1]["selectedPoint"].is_null());
    // A drag turns the body and leaves the measure as it was.
    EXPECT_NE(d[2]["camera"]["forward"], d[1]["camera"]["forward"]);
    EXPECT_EQ(ruler(2)["ends"], ruler(1)["ends"]);
    EXPECT_EQ(ruler(2)["cun"], ruler(1)["cun"]);
    // A third pick starts a new measure.
    ASSERT_EQ(ruler(3)["ends"].size(), 1u);
    EXPECT_EQ(ruler(3)["ends"][0]["point"], "36E");
    EXPECT_TRUE(ruler(3)["cun"].is_null());
    EXPECT_EQ(ruler(3)["drawn"], 1);
    // Escape leaves the mode and removes the ruler instead of asking to quit.
    EXPECT_FALSE(ruler(4)["active"]);
    EXPECT_TRUE(ruler(4)["ends"].empty());
    EXPECT_EQ(ruler(4)["drawn"], 0);
    EXPECT_FALSE(d[4]["quitDialog"]);
    // The side menu's row enters it again.
    EXPECT_TRUE(ruler(5)["active"]);
}

TEST_F(Scenario, OnAPhoneTheCunRulerIsInTheSideMenuAndShowsTheBody) {
    auto d = run("ruler_portrait.script", data);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["layout"], "mobile");
    EXPECT_FALSE(d[0]["ruler"]["button"]);
    EXPECT_TRUE(d[0]["ruler"]["active"]);
    EXPECT_FALSE(d[0]["topMenu"]);
    EXPECT_TRUE(d[0]["view3d"]);
    // The body was behind the menu when the mode began: the taps still measure, CV12 to the
    // navel being 4 cun.
    auto& ruler = d[1]["ruler"];
    ASSERT_EQ(ruler["ends"].size(), 2u);
    EXPECT_EQ(ruler["ends"][0]["point"], "12VC");
    EXPECT_EQ(ruler["ends"][1]["point"], "8VC");
    ASSERT_FALSE(ruler["cun"].is_null()) << ruler["panel"];
    EXPECT_NEAR(ruler["cun"].get<float>(), 4.0f, 0.2f);
    EXPECT_EQ(ruler["drawn"], 3);
}

TEST_F(Scenario, AFingersFirstTapAfterTheInterfaceIsTakenWhereItLands) {
    auto d = run("ruler_fingers.script", data);
    ASSERT_EQ(d.size(), 1u);
    auto& ends = d[0]["ruler"]["ends"];
    ASSERT_EQ(ends.size(), 2u) << ends;
    EXPECT_EQ(ends[0]["point"], "3MC");
    EXPECT_EQ(ends[1]["point"], "7MC");
    EXPECT_FALSE(d[0]["ruler"]["cun"].is_null());
}

TEST_F(Scenario, TheCunRulerSpeaksFrenchWithADecimalComma) {
    auto d = run("ruler.script", data, "--pref language=French");
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[1]["ruler"]["panel"].get<std::string>().rfind("3MC → 7MC : 12,", 0), 0u) << d[1]["ruler"]["panel"];
    EXPECT_NE(d[1]["ruler"]["panel"].get<std::string>().find("(avant-bras)"), std::string::npos);
}

TEST_F(Scenario, ASecondClickOpensTheSheetAndFliesToThePoint) {
    auto d = run("select.script", data);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["selectedPoint"], "36E");
    EXPECT_FALSE(d[0]["sheet"]["open"]);
    EXPECT_EQ(d[0]["lastHighlightedMeridianId"], "mai_E");
    auto& sheet = d[1]["sheet"];
    ASSERT_TRUE(sheet["open"]);
    EXPECT_EQ(sheet["header"][0], "ST36 ZÚ SĀN LǏ");
    std::vector<std::string> kinds;
    for (auto& b : sheet["blocks"]) kinds.push_back(b["kind"]);
    const std::vector<std::string> start = {"notes", "line", "centeredText", "centeredText", "line", "subtitle", "image",
                                            "description", "subtitle"};
    ASSERT_GE(kinds.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + static_cast<long>(start.size())), start);
    // The sheet ends with the needling block, whose last line says whether moxibustion is allowed.
    EXPECT_EQ(kinds.back(), "centeredText");
    EXPECT_EQ(sheet["blocks"].back()["text"], "Moxibustion : allowed");
    EXPECT_NEAR(d[1]["camera"]["distance"].get<float>(), 0.2f, 0.01f);
    EXPECT_FALSE(d[1]["camera"]["inLerp"]);
}

// A selected point has its needle, at the point, along the direction and to the greatest depth
// of its row in the body's cun there; its sheet ends with the needling block in the atlas's
// language; a click on empty space takes the needle away with the selection; the mirror
// marker has the mirrored needle.
TEST_F(Scenario, ASelectedPointHasItsNeedleAndItsSheetItsNeedlingBlock) {
    std::vector<std::string> facts, other;
    for (auto& r : rows("POINTS.csv")) {
        if (r[0] == "1P") facts = r;
        if (r[0] == "26R") other = r;
    }
    ASSERT_GE(facts.size(), 22u);
    ASSERT_GE(other.size(), 22u);
    auto number = [](const std::vector<std::string>& row, size_t cell) { return std::stof(row[cell]); };
    const glm::vec3 entry(-number(facts, 5) / 10, number(facts, 6) / 10, number(facts, 7) / 10);
    const glm::vec3 direction(-number(facts, 19), number(facts, 20), number(facts, 21));
    const float cun = number(facts, 18) / 10;
    struct Case {
        const char *language, *texts, *heading, *depth, *angle, *avoidLabel, *moxa;
    };
    const Case cases[] = {
        {"English", "POINTS_EN.csv", "NEEDLING", "Depth : 0.5 – 0.8 cun", "Angle : oblique (about 45°), away from the mid-line",
         "Avoid : ", "Moxibustion : allowed"},
        {"French", "POINTS_FR.csv", "PUNCTURE", "Profondeur : 0,5 – 0,8 cun",
         "Angle : oblique (environ 45°), en s'écartant de la ligne médiane", "À éviter : ", "Moxibustion : permise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        std::vector<std::string> texts;
        for (auto& r : rows(c.texts))
            if (r[0] == "1P") texts = r;
        ASSERT_GE(texts.size(), 10u);
        auto d = run("needling.script", data, std::string("--pref language=") + c.language);
        ASSERT_EQ(d.size(), 5u);
        for (int i = 0; i < 3; ++i) {
            auto& needle = d[i]["needle"];
            ASSERT_TRUE(needle.is_object()) << i;
            EXPECT_EQ(needle["point"], "1P");
            EXPECT_EQ(needle["parts"], Json({"handle", "shaft", "range", "tip"}));
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(needle["entry"][k].get<float>(), entry[k], 1e-5f);
                EXPECT_NEAR(needle["direction"][k].get<float>(), direction[k], 1e-5f);
                EXPECT_NEAR(needle["tip"][k].get<float>(), entry[k] + direction[k] * 0.8f * cun, 1e-5f);
            }
            EXPECT_NEAR(needle["minDepth"].get<float>(), 0.5f * cun, 1e-6f);
            EXPECT_NEAR(needle["maxDepth"].get<float>(), 0.8f * cun, 1e-6f);
        }
        EXPECT_FALSE(d[0]["sheet"]["open"]);
        auto& blocks = d[1]["sheet"]["blocks"];
        ASSERT_GE(blocks.size(), 6u);
        std::vector<std::string> block;
        for (size_t i = blocks.size() - 6; i < blocks.size(); ++i) block.push_back(blocks[i]["text"]);
        EXPECT_EQ(block, (std::vector<std::string>{c.heading, c.depth, c.angle, texts[8], c.avoidLabel + texts[9], c.moxa}));
        EXPECT_EQ(blocks[blocks.size() - 6]["kind"], "subtitle");
        EXPECT_EQ(d[2]["body"], "transparent");
        EXPECT_TRUE(d[3]["selectedPoint"].is_null());
        EXPECT_TRUE(d[3]["needle"].is_null());
        // On the other side of the body the needle is the mirror image of the row's.
        auto& mirrored = d[4]["needle"];
        ASSERT_TRUE(mirrored.is_object());
        EXPECT_EQ(mirrored["point"], "26R");
        EXPECT_TRUE(mirrored["mirror"]);
        EXPECT_NEAR(mirrored["entry"][0].get<float>(), number(other, 5) / 10, 1e-5f);
        EXPECT_NEAR(mirrored["direction"][0].get<float>(), number(other, 19), 1e-5f);
        EXPECT_NEAR(mirrored["direction"][2].get<float>(), number(other, 21), 1e-5f);
    }
}

TEST_F(Scenario, APointRowOfAMeridianListFacesThePoint) {
    auto d = run("menu_point.script", data);
    ASSERT_EQ(d.size(), 2u);
    bool listed = false;
    for (auto& folder : d[0]["menus"]["openFolders"])
        for (auto& row : folder["rows"]) listed |= row == "ST1 CHÉNG QÌ";
    EXPECT_TRUE(listed);
    EXPECT_EQ(d[1]["selectedPoint"], "4E");
    EXPECT_TRUE(d[1]["sheet"]["open"]);
    auto n = d[1]["selectedPointNormal"];
    auto f = d[1]["camera"]["forward"];
    glm::vec3 normal(n[0], n[1], n[2]), forward(f[0], f[1], f[2]);
    EXPECT_GT(glm::dot(forward, -glm::normalize(normal)), 0.99f);
    EXPECT_NEAR(d[1]["camera"]["distance"].get<float>(), 0.2f, 0.01f);
}

TEST_F(Scenario, ThePointCategoriesSwitchTheMode) {
    auto d = run("functions.script", data);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["mode"], "fonction");
    EXPECT_EQ(d[1]["mode"], "point");
}

// The search finds at least what the plain rule finds (the lower-cased keyword inside the
// number in use, the pinyin, a meridian's name or Id, a pathology's name), and more: the
// other numberings, the Chinese names, what is typed without tone marks.
TEST_F(Scenario, SearchFindsWhatThePlainRuleFindsAndMore) {
    auto d = run("search.script", data);
    ASSERT_EQ(d.size(), 5u);
    auto plain = [](std::string keyword) {
        keyword = toLower(keyword);
        int points = 0, meridians = 0, pathologies = 0;
        for (auto& r : rows("POINTS.csv"))
            points += toLower(r[2]).find(keyword) != std::string::npos ||
                      toLower(toUpper(r[1])).find(keyword) != std::string::npos;
        for (auto& r : rows("MERIDIANS_EN.csv"))
            meridians += toLower(r[2]).find(keyword) != std::string::npos || toLower(r[0]).find(keyword) != std::string::npos;
        std::set<std::string> names;
        for (auto& r : rows("PATHOS_EN.csv"))
            if (names.insert(r[0]).second) pathologies += toLower(r[0]).find(keyword) != std::string::npos;
        return std::map<std::string, int>{{"meridians", meridians}, {"pathologies", pathologies}, {"points", points}};
    };
    const char* keywords[] = {"36", "sān", "stomach", "cough"};
    for (size_t i = 0; i < 4; ++i)
        for (auto& [kind, count] : plain(keywords[i]))
            EXPECT_GE(d[i]["menus"]["search"][kind].get<int>(), count) << keywords[i] << " " << kind;
    EXPECT_GT(d[0]["menus"]["search"]["points"].get<int>(), plain("36")["points"]) << "36V, BL41, by its French number";
    EXPECT_GT(d[1]["menus"]["search"]["meridians"].get<int>(), 0) << "the Triple energizer, sān jiāo";
    EXPECT_GT(d[2]["menus"]["search"]["meridians"].get<int>(), 0);
    EXPECT_GT(d[3]["menus"]["search"]["pathologies"].get<int>(), 0);
    EXPECT_EQ(d[4]["menus"]["search"]["points"], 1) << "typed without Return: searched once the typing pauses";
}

TEST_F(Scenario, MultipleSelectionShowsSeveralMeridians) {
    auto d = run("multiple.script", data);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["mode"], "multiple");
    EXPECT_EQ(d[0]["displayedMeridians"], (Json{"mai_P", "mai_E"}));
    EXPECT_TRUE(d[0]["multipleSelection"]);
    EXPECT_EQ(d[1]["mode"], "point");
    EXPECT_TRUE(d[1]["displayedMeridians"].empty());
    EXPECT_FALSE(d[1]["multipleSelection"]);
}

TEST_F(Scenario, NotesSurviveARestartAndFrenchReloadsTheScene) {
    auto first = run("notes_save.script", data);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["sheet"]["blocks"][0]["text"], "Knee pain: \"better\" after 3 sessions");
    auto second = run("notes_read_then_french.script", data);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0]["sheet"]["blocks"][0]["text"], "Knee pain: \"better\" after 3 sessions");
    EXPECT_EQ(second[1]["languageShort"], "FR");
    EXPECT_EQ(second[1]["nomenclature"], "FR");
    std::string frenchMeaning;
    for (auto& r : rows("POINTS_FR.csv"))
        if (r[0] == "36E") frenchMeaning = r[1];
    EXPECT_EQ(second[2]["sheet"]["header"][0], "36E ZÚ SĀN LǏ");
    EXPECT_EQ(second[2]["sheet"]["header"][1], frenchMeaning);
    EXPECT_EQ(second[2]["sheet"]["blocks"][0]["text"], "Knee pain: \"better\" after 3 sessions");
}

TEST_F(Scenario, ThePortraitLayoutOpensSheetsOverTheView) {
    auto d = run("portrait.script", data);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["layout"], "mobile");
    EXPECT_FALSE(d[0]["topMenu"]);
    EXPECT_TRUE(d[1]["sheet"]["open"]);
    EXPECT_TRUE(d[1]["sheetPanel"]);
    EXPECT_FALSE(d[1]["topMenu"]);
    // The flight to the marker hides the top menu, which gives the 3D view back behind the sheet.
    EXPECT_EQ(d[1]["view3d"], true);
}

TEST_F(Scenario, TheRoomRigSlidesAndZoomsAndAClickedMarkerOpensTheOlderSheet) {
    auto d = run("salle.script", data, "--scene salle");
    ASSERT_EQ(d.size(), 5u);
    auto at = [&](size_t i) { return d[i]["rig"]["position"].get<std::vector<float>>(); };
    ASSERT_TRUE(d[0]["loaded"]);
    EXPECT_EQ(d[0]["rig"]["planes"], Json::array());
    // Pulling the ground up the view backs the rig away from the body, at the same height.
    EXPECT_EQ(d[1]["rig"]["planes"], Json::array({"PlanSlideSouris"}));
    EXPECT_GT(at(1)[2], at(0)[2] + 0.2f);
    EXPECT_FLOAT_EQ(at(1)[1], at(0)[1]);
    // The wheel moves it along the pointer's ray, nearer the body and lower.
    EXPECT_EQ(d[2]["rig"]["planes"], Json::array());
    EXPECT_LT(at(2)[2], at(1)[2]);
    EXPECT_LT(at(2)[1], at(1)[1]);
    // A finger: the mouse controller is off, the rig slides sideways over the ground.
    EXPECT_FALSE(d[3]["rig"]["mouseEnabled"]);
    EXPECT_GT(std::abs(at(3)[0] - at(2)[0]), 0.1f);
    EXPECT_FLOAT_EQ(at(3)[1], at(2)[1]);
    EXPECT_TRUE(d[4]["rig"]["mouseEnabled"]);
    EXPECT_EQ(d[3]["rig"]["viewport"], Json::array({0, 0, 1, 1}));
    EXPECT_EQ(d[4]["selectedPoint"], "36E");
    EXPECT_EQ(d[4]["rig"]["viewport"], Json::array({0, 0, 0.5, 1}));  // the sheet takes the right half
    // The selected point has its needle in the room as in the atlas.
    EXPECT_TRUE(d[0]["needle"].is_null());
    ASSERT_TRUE(d[4]["needle"].is_object());
    EXPECT_EQ(d[4]["needle"]["point"], "36E");
    EXPECT_EQ(d[4]["needle"]["parts"], Json({"handle", "shaft", "range", "tip"}));
    auto& fiche = d[4]["fiche"];
    ASSERT_TRUE(fiche["open"]);
    EXPECT_EQ(fiche["blocks"], Json::array({"topBarreBlock", "headerBlock", "shemasBlock", "content01Block", "content02Block",
                                            "content03Block", "notesPersoBlock"}));
    EXPECT_EQ(fiche["headings"], Json::array({"Location", "Actions", "Therapeutic indications"}));
}

// The index of the first block of `kind` whose text starts with `text`, or -1.
int blockIndex(const Json& blocks, const std::string& kind, const std::string& text) {
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i]["kind"] == kind && blocks[i]["text"].get<std::string>().rfind(text, 0) == 0) return static_cast<int>(i);
    return -1;
}

TEST_F(Scenario, AlternativeLocationsShowAsRingsThatOpenTheSheetAtTheirLocation) {
    auto d = run("alternatives.script", data);
    ASSERT_EQ(d.size(), 6u);
    // Hidden by default, shown by the setting, on both sides for a bilateral point.
    ASSERT_TRUE(d[0]["alternatives"].contains("26VG~textbooks"));
    for (auto& [id, a] : d[0]["alternatives"].items()) EXPECT_FALSE(a["shown"]) << id;
    for (auto& [id, a] : d[1]["alternatives"].items()) {
        EXPECT_TRUE(a["shown"]) << id;
        EXPECT_EQ(a["mirrorShown"], id != "26VG~textbooks") << id << ": only the mid-line point has no mirror";
    }
    // The point's own sheet lists its locations with their sources, read from the top.
    auto& own = d[2]["sheet"];
    ASSERT_TRUE(own["open"]);
    EXPECT_EQ(d[2]["selectedLocation"], nullptr);
    int heading = blockIndex(own["blocks"], "subtitle", "LOCATIONS");
    int standard = blockIndex(own["blocks"], "centeredText", "● International standard");
    int ring = blockIndex(own["blocks"], "centeredText", "◯ Other textbooks");
    ASSERT_GE(heading, 0);
    EXPECT_EQ(standard, heading + 1);
    EXPECT_EQ(ring, heading + 3);
    EXPECT_EQ(own["blocks"][ring + 1]["text"].get<std::string>().rfind("On the midline of the philtrum, at the junction", 0), 0u);
    EXPECT_FLOAT_EQ(own["scroll"].get<float>(), 1.0f);
    EXPECT_TRUE(own["blocks"][0]["inView"]);
    // The ring: the same point and sheet, scrolled so that the ring's entry shows.
    EXPECT_EQ(d[3]["selectedPoint"], "26VG");
    EXPECT_EQ(d[3]["selectedLocation"], "26VG~textbooks");
    auto& fromRing = d[3]["sheet"];
    ASSERT_TRUE(fromRing["open"]);
    EXPECT_EQ(fromRing["header"][0], own["header"][0]);
    EXPECT_LT(fromRing["scroll"].get<float>(), 1.0f);
    EXPECT_TRUE(fromRing["blocks"][ring]["inView"]);
    EXPECT_TRUE(fromRing["blocks"][ring + 1]["inView"]);
    EXPECT_FALSE(fromRing["blocks"][0]["inView"]) << "the notes block at the top scrolled away";
    // A mirrored ring selects its point on the mirrored side.
    EXPECT_FALSE(d[4]["sheet"]["open"]);
    EXPECT_EQ(d[5]["selectedPoint"], "20GI");
    EXPECT_TRUE(d[5]["selectedPointMirror"]);
    EXPECT_EQ(d[5]["selectedLocation"], "20GI~classical");
    EXPECT_TRUE(d[5]["sheet"]["open"]);
    // The setting is saved: the next start shows the rings.
    auto later = run("alternatives_kept.script", data);
    ASSERT_EQ(later.size(), 1u);
    for (auto& [id, a] : later[0]["alternatives"].items()) EXPECT_TRUE(a["shown"]) << id;
}

}  // namespace
}  // namespace vireo::test
