#include <gtest/gtest.h>

#include "content/SaveLocal.h"
#include "content/csvLoader.h"
#include "fixture_data.h"
#include "model/FindNormal.h"
#include "render/renderer.h"
#include "shell/Ui_Display.h"

namespace vireo::test {
namespace {

AcupunturePoint& point(const std::string& id) {
    AcupunturePoint* p = csvLoader::askForPointData(id);
    if (!p) throw std::runtime_error("no point " + id);
    return *p;
}

std::vector<std::string> ids(const std::vector<AcupunturePoint*>& points) {
    std::vector<std::string> out;
    for (auto* p : points) out.push_back(p->Id);
    return out;
}

class LoadChain : public ContentTest {
protected:
    void load(std::map<std::string, std::string> prefs = {}) {
        h->startApp("test", std::move(prefs));
        ASSERT_TRUE(h->runUntilLoaded());
    }
};

// One online load of the fixture content, read by one test for each thing it fills in.
class OnlineLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        content = makeTempDir("content");
        writeContent(content, fixtureContent());
        h = std::make_unique<Harness>(VIREO_TEST_FIXTURES, content);
        h->startServer();
        h->startApp("test");
        loaded = h->runUntilLoaded();
    }
    static void TearDownTestSuite() {
        h.reset();
        std::filesystem::remove_all(content);
    }
    void SetUp() override { ASSERT_TRUE(loaded) << "the load did not end"; }

    static inline std::filesystem::path content;
    static inline std::unique_ptr<Harness> h;
    static inline bool loaded = false;
};

TEST_F(OnlineLoad, TheRegistryHoldsEveryRowAndTheDefaultLanguage) {
    EXPECT_EQ(csvLoader::newPoints.size(), 4u);
    EXPECT_EQ(csvLoader::newMeridiens.size(), 4u);
    EXPECT_EQ(csvLoader::newFunctionSpes.size(), 3u);
    EXPECT_EQ(csvLoader::csvTranslation.size(), 2u);
    EXPECT_EQ(csvLoader::languageShort, "EN");
    EXPECT_EQ(csvLoader::nomenclature, "INT");
}

TEST_F(OnlineLoad, PointsHaveTheirTextsAndAMarkerOnEachSide) {
    AcupunturePoint& a1 = point("1A");
    EXPECT_EQ(a1.chineseName, "ZHŌNG FǓ");
    EXPECT_EQ(a1.nomenclature, "LU1");
    EXPECT_EQ(a1.localisation, "On the chest, below the clavicle");
    ASSERT_NE(a1.pointSphere, nullptr);
    ASSERT_NE(a1.pointSphereMirror, nullptr);
    EXPECT_EQ(a1.pointSphere->name, "1A");
    EXPECT_EQ(a1.pointSphereMirror->name, "1A");
    EXPECT_NEAR(a1.pointSphere->position().x, 0.2f, 1e-6f);
    EXPECT_NEAR(a1.pointSphereMirror->position().x, -0.2f, 1e-6f);
    EXPECT_EQ(a1.pointSphere->parent()->name, "PointGroup");
    EXPECT_EQ(a1.pointSphereMirror->parent()->name, "PointMirrorGroup");
    EXPECT_EQ(point("2A").pointSphereMirror, nullptr);      // x = 0: on the mid-line
    EXPECT_NE(point("42E").pointSphereMirror, nullptr);     // |x| = 0.002 > 0.001
}

TEST_F(OnlineLoad, NormalsAreCastFixedOrGivenByHand) {
    AcupunturePoint& a1 = point("1A");
    ASSERT_NE(a1.pointSphere, nullptr);
    ASSERT_NE(a1.pointSphereMirror, nullptr);
    // Cast on the sphere body, fixed for 42E, by hand for 2C.
    glm::vec3 n = a1.pointSphere->get<FindNormal>()->normal;
    EXPECT_GT(n.x, 0.99f);
    EXPECT_EQ(point("42E").pointSphere->get<FindNormal>()->normal, glm::vec3(0, 1, 1));
    EXPECT_EQ(point("2C").pointSphere->get<FindNormal>()->normal, glm::vec3(-0.67f, -0.49f, 0.55f));
    EXPECT_TRUE(point("2C").pointSphere->get<FindNormal>()->ManualMode);
    EXPECT_EQ(a1.pointSphereMirror->get<FindNormal>()->normal, glm::vec3(0.0f));
}

TEST_F(OnlineLoad, ColoursAndTheGlowRule) {
    AcupunturePoint& a1 = point("1A");
    ASSERT_NE(a1.pointSphere, nullptr);
    EXPECT_EQ(a1.color, PointColor::rougeClair);
    EXPECT_EQ(point("2C").color, PointColor::gris);  // "Red" is not a colour name
    EXPECT_TRUE(a1.colorBlock.color(kGlowColor).has_value());
    EXPECT_TRUE(point("2A").colorBlock.color(kGlowColor).has_value());
    EXPECT_FALSE(point("42E").colorBlock.color(kGlowColor).has_value());
    EXPECT_TRUE(point("2C").colorBlock.color(kGlowColor).has_value());  // fun_14 contains fun_1
    EXPECT_EQ(a1.colorBlock.getFloat(kGlowPower), 0.0f);
    EXPECT_EQ(a1.meridianColor, PointColor::rougeClair);
    EXPECT_EQ(point("42E").meridianColor, PointColor::jaune);
    EXPECT_EQ(a1.pointSphere->get<MeshRenderer>()->shownMaterial()->name, "materials/point_spe");
}

// Organs by path, key point, members, vessels, objects.
TEST_F(OnlineLoad, MeridiansGetTheirOrgansKeyPointMembersAndObjects) {
    Meridian* a = csvLoader::askForMeridienData("mai_A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->organs.size(), 2u);
    EXPECT_EQ(a->organs[0]->name, "lungs");
    EXPECT_EQ(a->organs[1]->name, "deep");
    ASSERT_EQ(a->stars.size(), 1u);
    EXPECT_EQ(a->keypoint, &point("2A"));
    EXPECT_EQ(csvLoader::askForMeridienData("mai_B")->keypoint, nullptr);
    EXPECT_EQ(a->option2, "n2");
    EXPECT_EQ(ids(a->assignedPoints), (std::vector<std::string>{"1A", "2A"}));
    EXPECT_EQ(ids(csvLoader::askForMeridienData("axis_AB")->assignedPoints),
              (std::vector<std::string>{"1A", "2A", "42E", "2C"}));
    EXPECT_EQ(ids(csvLoader::askForMeridienData("vessel_X")->assignedPoints), (std::vector<std::string>{"1A", "2A"}));
    EXPECT_EQ(csvLoader::askForMeridienData("axis_AB")->assignedPoints.size(), 4u);
    EXPECT_EQ(csvLoader::askForMeridienData("mai_B")->assignedPoints.size(), 2u);

    ASSERT_NE(a->meridienObject, nullptr);
    ASSERT_NE(a->meridienObjectMirror, nullptr);
    EXPECT_EQ(a->meridienObjectMirror->name, "mai_A_mirror");
    EXPECT_EQ(a->meridienObjectMirror->parent()->name, "meridianMirror");
    EXPECT_NEAR(glm::distance(a->meridienObjectMirror->position(), a->meridienObject->position()), 0.0f, 1e-5f);
    EXPECT_NEAR(a->meridienObjectMirror->lossyScale().x, -10.0f, 1e-4f);
    EXPECT_FALSE(a->meridienObjectMirror->get<MeshRenderer>()->enabled);
    ASSERT_NE(a->bp, nullptr);
    EXPECT_EQ(a->bp->name, "bp_A");
    EXPECT_EQ(a->bp_mirror->name, "bp_A_mirror");
    Meridian* b = csvLoader::askForMeridienData("mai_B");
    EXPECT_EQ(b->meridienObjectMirror->name, "mai_B_mirror");
    EXPECT_EQ(b->meridienObjectMirror->parent()->name, "Meridians");  // the model's own mirror
    EXPECT_EQ(csvLoader::askForMeridienData("vessel_X")->meridienObject, nullptr);
}

// A code listed twice counts twice; "mers" is a code of its own.
TEST_F(OnlineLoad, FunctionsListTheirPointsOncePerMention) {
    EXPECT_EQ(ids(csvLoader::askForFunctionData("fun_1")->assignedPoints), (std::vector<std::string>{"1A", "1A"}));
    EXPECT_EQ(ids(csvLoader::askForFunctionData("fun_4")->assignedPoints), (std::vector<std::string>{"2A", "42E"}));
    EXPECT_EQ(ids(csvLoader::askForFunctionData("mers")->assignedPoints), (std::vector<std::string>{"42E"}));
}

// Keyed by the expanded name, the first of equal names wins, Ids by row.
TEST_F(OnlineLoad, PathologiesAreKeyedByTheirExpandedName) {
    ASSERT_EQ(csvLoader::newPathologies.size(), 3u);
    EXPECT_EQ(csvLoader::newPathologies.find("Asthma")->Id, "2");
    EXPECT_EQ(csvLoader::newPathologies.find("Cough Lung")->Id, "3");
    EXPECT_EQ(csvLoader::newPathologies.find("Cough Lung")->element, "Metal");
    EXPECT_EQ(csvLoader::newPathologies.find("Dizziness")->Id, "5");
}

TEST_F(OnlineLoad, TheEndHidesTheLoadingScreenAndShowsEveryMarkerInItsMeridianLook) {
    AcupunturePoint& a1 = point("1A");
    ASSERT_NE(a1.pointSphere, nullptr);
    EXPECT_FALSE(h->engine->scene()->findPath("/Loading")->activeSelf());
    EXPECT_EQ(csvLoader::lastHighlightedMeridianId, "all");
    EXPECT_EQ(a1.pointSphere->get<MeshRenderer>()->propertyBlock().color(kMainColor), PointColor::rougeClair);
}

TEST_F(OnlineLoad, LocalCopiesHoldTheDownloadedTextWithoutTheAppendedComma) {
    EXPECT_EQ(h->prefs->getString("POINTS"), fixtureContent()["POINTS.csv"]);
    EXPECT_EQ(h->prefs->getString("TRANSLATION_EN"), fixtureContent()["UI_EN.csv"]);
}

TEST_F(LoadChain, LogsTheStepsInOrder) {
    h->startServer();
    load();
    const std::vector<std::string> order = {
        "system lang = English",
        "loadCSVPoints = UI_English",
        "loadTranslation = UI_English",
        "loadCSVPoints = ok",
        "loadCSVPointsfr...",
        "SaveLocal : POINTS local datas are saved",
        "loadAlternatives...",
        "SaveLocal : POINTS_EN local datas are saved",
        "loadMeridien...",
        "SaveLocal : ALTERNATIVES local datas are saved",
        "loadMeridienLang...",
        "SaveLocal : MERIDIANS local datas are saved",
        "loadFunctionsLang...",
        "SaveLocal : MERIDIANS_EN local datas are saved",
        "SaveLocal : FUNCTIONS_EN local datas are saved",
        "loadCSVPathosLang EN...",
        "loadNotesPerso...",
        "SaveLocal : PATHOS_EN local datas are saved",
        "all datas are loaded",
    };
    size_t at = 0;
    for (auto& line : order) {
        size_t found = h->indexOf(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
        at = found + 1;
    }
    EXPECT_NE(h->indexOf("SaveLocal : TRANSLATION_EN local datas are saved"), std::string::npos);
    // The notes come from the server's sync, which knows no notes of this user yet.
    size_t asked = h->indexOf("notes sync: asking for the notes of .csv");
    ASSERT_NE(asked, std::string::npos);
    EXPECT_LT(asked, h->indexOf("all datas are loaded"));
    EXPECT_EQ(h->indexOf("SaveLocal : NOTES_PERSO local datas are loaded"), std::string::npos);
}

// The alternatives file comes after the points text: each row needs its point; a ring on
// the point's side, a mirrored one for a bilateral point, hidden unless the setting shows them.
TEST_F(LoadChain, AlternativesGetRingsBesideTheirPointsHiddenByDefault) {
    h->startServer();
    for (const char* setting : {"", "hide", "show"}) {
        SCOPED_TRACE(setting);
        std::map<std::string, std::string> prefs;
        if (*setting) prefs["alternatives"] = setting;
        h->logLines.clear();
        load(prefs);
        bool shown = std::string(setting) == "show";
        EXPECT_EQ(csvLoader::showAlternatives, shown);
        ASSERT_EQ(csvLoader::newAlternatives.size(), 2u);
        EXPECT_NE(h->indexOf("ALTERNATIVES.csv row 3 skipped: no point 9Z"), std::string::npos);
        EXPECT_NE(h->indexOf("ALTERNATIVES.csv row 4 skipped: position or normal is not a number"), std::string::npos);

        AlternativeLocation* side = csvLoader::askForAlternativeData("1A~classical");
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->localisation, "Lower, on the rib");
        EXPECT_EQ(side->source, "classical");
        ASSERT_NE(side->ring, nullptr);
        ASSERT_NE(side->ringMirror, nullptr);
        EXPECT_EQ(side->ring->name, "1A~classical");
        EXPECT_EQ(side->ring->parent()->name, "PointGroup");
        EXPECT_EQ(side->ringMirror->parent()->name, "PointMirrorGroup");
        // On the point's side, mirrored like it, each ring's axis along its skin's normal.
        EXPECT_GT(side->ring->position().x, 0.18f);
        EXPECT_LT(side->ringMirror->position().x, -0.18f);
        EXPECT_NEAR(side->ring->position().y, 0.05f, 1e-5f);
        EXPECT_NEAR((side->ring->rotation() * glm::vec3(0, 1, 0)).x, 1.0f, 1e-5f);
        EXPECT_NEAR((side->ringMirror->rotation() * glm::vec3(0, 1, 0)).x, -1.0f, 1e-5f);
        EXPECT_EQ(side->ring->activeSelf(), shown);

        AlternativeLocation* middle = csvLoader::askForAlternativeData("2A~textbooks");
        ASSERT_NE(middle, nullptr);
        EXPECT_EQ(middle->ringMirror, nullptr);
        EXPECT_NEAR((middle->ring->rotation() * glm::vec3(0, 1, 0)).z, -1.0f, 1e-5f);
        EXPECT_EQ(csvLoader::alternativesOf(point("1A")), (std::vector<AlternativeLocation*>{side}));
        EXPECT_TRUE(csvLoader::alternativesOf(point("2C")).empty());

        csvLoader::displayAlternatives(!shown);
        EXPECT_EQ(side->ring->activeSelf(), !shown);
        EXPECT_EQ(side->ringMirror->activeSelf(), !shown);
        EXPECT_EQ(middle->ring->activeSelf(), !shown);
    }
}

// A server without the alternatives file (older content) loses nothing else: loading is
// whole, the atlas simply has no alternatives.
TEST_F(LoadChain, ContentWithoutAlternativesStillLoadsWhole) {
    std::filesystem::remove(content / "ALTERNATIVES.csv");
    h->startServer();
    load();
    EXPECT_TRUE(csvLoader::newAlternatives.empty());
    EXPECT_EQ(csvLoader::newPoints.size(), 4u);
    EXPECT_EQ(csvLoader::newMeridiens.size(), 4u);
    EXPECT_NE(h->indexOf("all datas are loaded"), std::string::npos);
}

TEST_F(LoadChain, OfflineStartsReadTheLocalCopies) {
    h->startServer();
    load();
    size_t onlinePoints = csvLoader::newPoints.size(), onlinePathos = csvLoader::newPathologies.size();
    h->stopServer();
    h->logLines.clear();
    load();
    EXPECT_EQ(csvLoader::newPoints.size(), onlinePoints);
    EXPECT_EQ(csvLoader::newPathologies.size(), onlinePathos);
    EXPECT_EQ(csvLoader::csvTranslation.size(), 2u);
    EXPECT_EQ(point("1A").localisation, "On the chest, below the clavicle");
    ASSERT_GE(h->logLines.size(), 4u);
    bool sawError = false;
    for (auto& l : h->logLines)
        if (l.rfind("ERROR: ", 0) == 0) {
            sawError = true;
            EXPECT_NE(l.find("\nLoading Local data"), std::string::npos);
        }
    EXPECT_TRUE(sawError);
}

TEST_F(LoadChain, OfflineWithoutCopiesStillEndsLoading) {
    load();  // no server has ever run
    EXPECT_TRUE(csvLoader::bInitialised);
    EXPECT_EQ(csvLoader::newPoints.size(), 0u);
    EXPECT_FALSE(h->engine->scene()->findPath("/Loading")->activeSelf());
    // Nothing loaded: the end says so instead of claiming success.
    EXPECT_EQ(h->indexOf("all datas are loaded"), std::string::npos);
    EXPECT_NE(h->indexOf("loading ended without POINTS.csv, POINTS_EN.csv, MERIDIANS.csv, MERIDIANS_EN.csv, "
                         "FUNCTIONS_EN.csv, PATHOS_EN.csv: neither a download nor a local copy was usable"),
              std::string::npos);
    EXPECT_NE(h->indexOf("POINTS.csv: no usable local copy (empty)"), std::string::npos);
}

TEST_F(LoadChain, ACopyThatIsNotWrittenIsNotLoggedAsSaved) {
    h->startServer();
    load();
    SqlitePreferences holder(h->dataDir / "preferences.db");
    holder.setString("held", "1");  // another writer holds the store
    h->logLines.clear();
    csvLoader::mainCsvLoader->SaveLocal->SaveData("POINTS", "x");
    EXPECT_EQ(h->indexOf("SaveLocal : POINTS local datas are saved"), std::string::npos);
    EXPECT_NE(h->indexOf("SaveLocal : POINTS local datas are not saved: the preferences store could not write them"),
              std::string::npos);
}

TEST_F(LoadChain, RepeatedRowErrorsCollapseIntoACount) {
    auto files = fixtureContent();
    for (int i = 0; i < 1000; ++i) files["POINTS.csv"] += "\nshort,row";
    writeContent(content, files);
    h->startServer();
    load();
    EXPECT_EQ(csvLoader::newPoints.size(), 4u);
    size_t named = 0;
    for (auto& l : h->logLines)
        if (l.rfind("POINTS.csv row ", 0) == 0) ++named;
    EXPECT_EQ(named, 5u);
    EXPECT_NE(h->indexOf("POINTS.csv: 995 more rows skipped"), std::string::npos);
}

TEST_F(LoadChain, BrokenRowsAreSkippedAndLogged) {
    auto files = fixtureContent();
    files["POINTS.csv"] +=
        "\nshort,row\n"
        "3A,x,LU3,3A,Lu3,abc,0,0,red,mai_A,,,\n"
        "1A,again,LU1,1A,Lu1,0,0,0,red,mai_A,,,\n"
        "4A,ok,LU4,4A,Lu4, 1.5 ,0,0,red,mai_A,,,x";
    files["POINTS_EN.csv"] += "ghost,a,b,c,d,,,\n";
    files["MERIDIANS_EN.csv"] += "\nnobody,a,b,c,d,e,f,g,h,i";
    files["UI_EN.csv"] += "\nmeridian,Twice";
    writeContent(content, files);
    h->startServer();
    load();
    EXPECT_EQ(csvLoader::newPoints.size(), 5u);
    EXPECT_EQ(point("1A").chineseName, "ZHŌNG FǓ");
    EXPECT_NEAR(point("4A").x, 1.5f, 1e-6f);
    EXPECT_EQ(*csvLoader::csvTranslation.find("meridian"), "Meridian");
    auto logged = [&](const std::string& part) {
        for (auto& l : h->logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("POINTS.csv row 5 skipped: 2 cells where 12 are needed"));
    EXPECT_TRUE(logged("POINTS.csv row 6 skipped: position is not a number"));
    EXPECT_TRUE(logged("POINTS.csv row 7 skipped: repeated Id 1A"));
    EXPECT_TRUE(logged("POINTS_EN.csv row 5 skipped: no point ghost"));
    EXPECT_TRUE(logged("MERIDIANS_EN.csv row 5 skipped: no meridian nobody"));
    EXPECT_TRUE(logged("UI_EN.csv row 3 skipped: repeated key meridian"));
}

TEST_F(LoadChain, LanguageAndNumberingFollowThePreferences) {
    h->startServer();
    struct Case {
        std::map<std::string, std::string> prefs;
        const char* languageShort;
        const char* nomenclature;
        const char* number;
    };
    const std::vector<Case> cases = {
        {{{"language", "German"}}, "EN", "INT", "LU1"},
        {{{"language", "French"}}, "FR", "FR", "1A"},
        {{{"language", "English"}, {"nomenclature", "EN"}}, "EN", "EN", "Lu1"},
        {{{"language", "English"}, {"nomenclature", "XX"}}, "EN", "XX", "LU1"},
    };
    writeFile(content / "POINTS_FR.csv", fixtureContent()["POINTS_EN.csv"]);
    for (auto& c : cases) {
        h->stopApp();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(h->dataDir / ("preferences.db" + std::string(suffix)));
        load(c.prefs);
        EXPECT_EQ(csvLoader::languageShort, c.languageShort);
        EXPECT_EQ(csvLoader::nomenclature, c.nomenclature);
        EXPECT_EQ(point("1A").nomenclature, c.number);
    }
    EXPECT_NE(h->indexOf("loadCSVPathosLang FR..."), std::string::npos);
    EXPECT_NE(h->indexOf("system lang = German"), std::string::npos);
}

TEST_F(LoadChain, ASceneReloadStartsFromScratch) {
    h->startServer();
    load();
    h->engine->requestSceneLoad("test");
    h->runFrames(1);  // the reload happens at the end of this frame
    EXPECT_TRUE(csvLoader::bInitialised) << "class-wide state outlives the scene";
    h->runFrames(1);  // the new manager starts and resets it
    EXPECT_FALSE(csvLoader::bInitialised);
    ASSERT_TRUE(h->runUntilLoaded());
    EXPECT_EQ(csvLoader::newPoints.size(), 4u);
    // One dot per point and one ring per alternative, none left from the first scene.
    EXPECT_EQ(h->engine->scene()->findPath("/acuScene/PointGroup")->childCount(), 4u + 2u);
}

}  // namespace
}  // namespace vireo::test
