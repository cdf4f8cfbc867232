// The packaged content, read by the real readers in the real scene: complete, consistent in
// both languages, every reference resolved, every marker facing outward.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <tuple>

#include "content/CsvTextReader.h"
#include "content/csvLoader.h"
#include "core/text.h"
#include "harness.h"
#include "model/FindNormal.h"
#include "render/renderer.h"
#include "sheets/CreateSheet.h"
#include "shell/Settings.h"
#include "ui/dropdown.h"

namespace vireo::test {
namespace {

struct Loaded {
    std::vector<std::string> log;
    std::map<std::string, std::string> pointTexts;  // "Id|field" -> text, per language
};

class PackagedContent : public ::testing::TestWithParam<std::string> {
protected:
    static std::filesystem::path data() { return std::filesystem::path(VIREO_ASSETS) / "data"; }
    void SetUp() override {
        if (!std::filesystem::exists(data() / "POINTS.csv")) GTEST_SKIP() << "no packaged points yet";
        h = std::make_unique<Harness>(VIREO_ASSETS, data());
        h->startServer();
        h->startApp("vireo", {{"language", GetParam()}});
        ASSERT_TRUE(h->runUntilLoaded());
    }
    bool logged(const std::string& part) const {
        for (auto& l : h->logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<Harness> h;
};

TEST_P(PackagedContent, EveryFileParsesWithoutASkippedRowAndEveryRecordHasItsTexts) {
    for (auto& l : h->logLines) EXPECT_EQ(l.find(" skipped"), std::string::npos) << l;
    EXPECT_EQ(csvLoader::newPoints.size(), 361u);
    EXPECT_GE(csvLoader::newMeridiens.size(), 65u);
    EXPECT_GE(csvLoader::newFunctionSpes.size(), 17u);
    EXPECT_GE(csvLoader::newPathologies.size(), 120u);
    for (auto& [id, p] : csvLoader::newPoints) {
        for (auto* text : {&p->meaning, &p->localisation, &p->actions, &p->indicationTherapeutiques})
            EXPECT_FALSE(text->empty()) << id;
        EXPECT_NE(csvLoader::askForMeridienData(p->meridien), nullptr) << id;
        EXPECT_TRUE(p->needling.known()) << id;
        EXPECT_FALSE(p->needling.directionText.empty()) << id;
        for (const std::string& f : split(p->function, ','))
            EXPECT_TRUE(f.empty() || csvLoader::askForFunctionData(f)) << id << " " << f;
        for (const std::string& v : split(p->vessel, ','))
            EXPECT_TRUE(v.empty() || csvLoader::askForMeridienData(v)) << id << " " << v;
    }
    for (auto& [id, m] : csvLoader::newMeridiens) {
        EXPECT_FALSE(m->shortname.empty()) << id;
        EXPECT_FALSE(m->name.empty()) << id;
        EXPECT_FALSE(m->trajet.empty()) << id;
        EXPECT_EQ(m->Id.rfind("mai_", 0) == 0 && m->Id != "mai_VG" && m->Id != "mai_VC", !m->iong.empty()) << id;
    }
    for (auto& [id, f] : csvLoader::newFunctionSpes) {
        EXPECT_FALSE(f->name.empty()) << id;
        EXPECT_FALSE(f->assignedPoints.empty()) << id;
    }
    for (auto& [name, p] : csvLoader::newPathologies)
        for (auto* text : {&p->element, &p->energetique, &p->suggestions, &p->conseils}) EXPECT_FALSE(text->empty()) << name;
    // Every alternative location: its point, its text in this language, a label for its source.
    EXPECT_GE(csvLoader::newAlternatives.size(), 8u);
    for (auto& [id, a] : csvLoader::newAlternatives) {
        EXPECT_NE(csvLoader::askForPointData(a->point), nullptr) << id;
        EXPECT_FALSE(a->localisation.empty()) << id;
        EXPECT_TRUE(csvLoader::csvTranslation.contains("source_" + a->source)) << id;
    }
}

TEST_P(PackagedContent, EveryReferenceInTheTextsResolves) {
    auto check = [&](const std::string& where, std::string text) {
        h->logLines.clear();
        CreateSheet::parseText(text);
        EXPECT_TRUE(h->logLines.empty()) << where;
        EXPECT_EQ(text.find("undefinded"), std::string::npos) << where;
    };
    for (auto& [id, p] : csvLoader::newPoints)
        for (auto* text : {&p->meaning, &p->localisation, &p->actions, &p->indicationTherapeutiques}) check(id, *text);
    for (auto& [id, m] : csvLoader::newMeridiens)
        for (auto* text : {&m->trajet, &m->function, &m->infos}) check(id, *text);
    for (auto& [id, f] : csvLoader::newFunctionSpes) check(id, f->description);
    for (auto& [id, a] : csvLoader::newAlternatives) check(id, a->localisation);
    for (auto& [name, p] : csvLoader::newPathologies)
        for (auto* text : {&p->energetique, &p->suggestions, &p->conseils, &p->autre}) check(name, *text);
}

TEST_P(PackagedContent, EveryMarkerHasAnOutwardNormal) {
    SceneObject* centrals = h->engine->scene()->findByName("CentralsPoints");
    ASSERT_NE(centrals, nullptr);
    for (auto& [id, p] : csvLoader::newPoints) {
        ASSERT_NE(p->pointSphere, nullptr) << id;
        glm::vec3 n = p->pointSphere->get<FindNormal>()->normal;
        ASSERT_GT(glm::length(n), 0.1f) << id;
        glm::vec3 here = p->pointSphere->position(), nearest(0.0f);
        float best = 5000;
        for (auto& c : centrals->children())
            if (float d = glm::distance(c->position(), here); d < best) {
                best = d;
                nearest = c->position();
            }
        EXPECT_GT(glm::dot(glm::normalize(n), glm::normalize(here - nearest)), 0.0f) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, PackagedContent, ::testing::Values("French", "English"));

std::map<std::string, std::vector<std::string>> rowsOf(const std::filesystem::path& file) {
    std::map<std::string, std::vector<std::string>> rows;
    CsvTextReader::LoadFromString(readFile(file) + ",", [&](int i, CsvLine line) {
        if (i > 0 && !line.empty()) rows[std::string(line[0])].assign(line.begin(), line.end());
    });
    return rows;
}

TEST(PackagedTexts, BothLanguagesCoverTheSameRecordsWithDifferentTexts) {
    auto dir = std::filesystem::path(VIREO_ASSETS) / "data";
    for (const char* base : {"POINTS_", "MERIDIANS_", "FUNCTIONS_", "UI_"}) {
        if (!std::filesystem::exists(dir / (std::string(base) + "FR.csv"))) continue;
        auto fr = rowsOf(dir / (std::string(base) + "FR.csv"));
        auto en = rowsOf(dir / (std::string(base) + "EN.csv"));
        std::set<std::string> frKeys, enKeys;
        for (auto& [k, v] : fr) frKeys.insert(k);
        for (auto& [k, v] : en) enKeys.insert(k);
        EXPECT_EQ(frKeys, enKeys) << base;
        size_t same = 0, cells = 0;
        for (auto& [k, row] : fr)
            for (size_t c = 1; c < row.size() && en.count(k) && c < en[k].size(); ++c)
                if (!row[c].empty() && row[c].size() > 12) {
                    ++cells;
                    same += row[c] == en[k][c];
                }
        EXPECT_LT(same, cells / 20 + 1) << base << ": French and English texts should differ";
    }
    for (const char* key : {"meridian", "schedule", "localisation", "function_spe", "actions", "therapeutic_info", "role",
                            "more_info", "chinese_energetic", "suggestions", "tips", "other", "description", "locations",
                            "source_standard", "location_main", "option_alternatives", "alternatives_hide", "alternatives_show"})
        EXPECT_TRUE(rowsOf(dir / "UI_FR.csv").count(key) && rowsOf(dir / "UI_EN.csv").count(key)) << key;
    // The needling block's labels, for every value the points file may hold.
    std::vector<std::string> needling = {"needling", "needling_depth", "needling_angle", "needling_avoid", "cun",
                                         "decimal_mark", "moxa", "moxa_yes", "moxa_no"};
    for (const char* angle : {"perpendicular", "oblique", "transverse"}) needling.push_back(std::string("angle_") + angle);
    for (const char* toward : {"proximal", "distal", "medial", "lateral", "up", "down", "front", "back"})
        needling.push_back(std::string("toward_") + toward);
    for (const auto& key : needling)
        EXPECT_TRUE(rowsOf(dir / "UI_FR.csv").count(key) && rowsOf(dir / "UI_EN.csv").count(key)) << key;
}

TEST(PackagedTexts, PointTextsAreTheAssemblyOfTheirChannelSources) {
    auto out = makeTempDir("assembled");
    std::string command = std::string(VIREO_ASSETS) + "/../tools/content/assemble " + out.string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "channel sources incomplete";
    for (const char* f : {"POINTS_FR.csv", "POINTS_EN.csv"})
        EXPECT_TRUE(readFile(out / f) == readFile(std::filesystem::path(VIREO_ASSETS) / "data" / f))
            << "assets/data/" << f << " differs from its channel sources: run tools/content/assemble";
    std::filesystem::remove_all(out);
}

// The channel colours setting: by default partners share their phase's colour; with
// "distinct" every main channel, its points and its course in the model have their own.
TEST(ChannelColours, PartnersShareAColourByDefaultAndPartWhenDistinct) {
    auto data = std::filesystem::path(VIREO_ASSETS) / "data";
    if (!std::filesystem::exists(data / "POINTS.csv")) GTEST_SKIP() << "no packaged points yet";
    const std::vector<std::string> mains = {"mai_P", "mai_GI", "mai_E",  "mai_RP", "mai_C",  "mai_IG", "mai_V",
                                            "mai_R", "mai_MC", "mai_TR", "mai_VB", "mai_F",  "mai_VG", "mai_VC"};
    auto markerColour = [](const std::string& id) {
        AcupunturePoint* p = csvLoader::askForPointData(id);
        return p ? p->color : glm::vec4(-1.0f);
    };
    for (const char* setting : {"", "distinct"}) {
        SCOPED_TRACE(setting);
        Harness h(VIREO_ASSETS, data);
        h.startServer();
        std::map<std::string, std::string> prefs = {{"language", "English"}};
        if (*setting) prefs["channel_colours"] = setting;
        h.startApp("vireo", prefs);
        ASSERT_TRUE(h.runUntilLoaded());
        bool distinct = *setting != '\0';
        // Heart and pericardium, bladder and kidney run side by side on the forearm and the leg.
        EXPECT_EQ(markerColour("7C") == markerColour("6MC"), !distinct);
        EXPECT_EQ(markerColour("60V") == markerColour("3R"), !distinct);
        std::set<std::tuple<float, float, float>> colours;
        for (const auto& id : mains) {
            Meridian* m = csvLoader::askForMeridienData(id);
            ASSERT_NE(m, nullptr) << id;
            colours.insert({m->color.r, m->color.g, m->color.b});
            if (!distinct || !m->meridienObject) continue;
            for (auto& part : m->meridienObject->children())
                if (auto* r = part->get<MeshRenderer>()) EXPECT_EQ(r->material().color(), m->color) << id;
            if (auto* r = m->meridienObject->get<MeshRenderer>()) EXPECT_EQ(r->material().color(), m->color) << id;
        }
        EXPECT_EQ(colours.size(), distinct ? mains.size() : 7u);
        EXPECT_EQ(markerColour("36E"), csvLoader::askForMeridienData("mai_E")->color);
        // The dropdown beside the mirror's shows the setting and saves the other choice.
        SceneObject* canvas = h.engine->scene()->findByName("Canvas");
        SceneObject* menu = canvas ? canvas->find("optionMenu") : nullptr;
        ASSERT_NE(menu, nullptr);
        menu->setActive(true);
        h.runFrames(2);
        SceneObject* row = menu->find("channelColours/dropdown");
        auto* dropdown = row ? row->get<SetChannelColoursDropdown>() : nullptr;
        ASSERT_NE(dropdown, nullptr);
        EXPECT_EQ(row->get<Dropdown>()->value(), distinct ? 1 : 0);
        dropdown->choose(distinct ? 0 : 1);
        EXPECT_EQ(h.prefs->getString("channel_colours", ""), distinct ? "phases" : "distinct");
        h.stopApp();
        h.stopServer();
    }
}

}  // namespace
}  // namespace vireo::test
