// The content search over the packaged content, in both languages and every numbering:
// what a query finds first, that the plain containment rule's results still come first
// and in registry order, and queries that must find nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "content/csvLoader.h"
#include "core/text.h"
#include "harness.h"
#include "model/SearchIndex.h"

namespace vireo::test {
namespace {

enum class Kind { point, meridian, pathology };

// The registry keys of what a query finds, best first.
std::vector<std::string> found(Kind kind, const std::string& query) {
    std::vector<std::string> keys;
    if (kind == Kind::point)
        for (auto* p : SearchIndex::findPoints(query)) keys.push_back(p->Id);
    if (kind == Kind::meridian)
        for (auto* m : SearchIndex::findMeridians(query)) keys.push_back(m->Id);
    if (kind == Kind::pathology)
        for (auto* p : SearchIndex::findPathologies(query)) keys.push_back(p->name);
    return keys;
}

bool has(const std::string& field, const std::string& query) { return toLower(field).find(toLower(query)) != std::string::npos; }

// What the plain rule finds: the lower-cased query inside the lower-cased number in use or
// pinyin of a point, name or Id of a meridian, name of a pathology; in registry order.
std::vector<std::string> plainRule(Kind kind, const std::string& query) {
    std::vector<std::string> keys;
    if (kind == Kind::point)
        for (auto& [id, p] : csvLoader::newPoints)
            if (has(p->nomenclature, query) || has(p->chineseName, query)) keys.push_back(id);
    if (kind == Kind::meridian)
        for (auto& [id, m] : csvLoader::newMeridiens)
            if (has(m->name, query) || has(m->Id, query)) keys.push_back(id);
    if (kind == Kind::pathology)
        for (auto& [name, p] : csvLoader::newPathologies)
            if (has(p->name, query)) keys.push_back(name);
    return keys;
}

struct Config {
    const char* language;
    const char* nomenclature;
};
const Config kConfigs[] = {{"English", "INT"}, {"English", "FR"}, {"English", "EN"},
                           {"French", "INT"},  {"French", "FR"},  {"French", "EN"}};

struct Case {
    Kind kind;
    const char* query;
    const char* first;  // nullptr: nothing is found
};

// Points: ids are the French numbers. The French numbering differs from the international
// one for the stomach's head points (ST1 is 4E) and the back of the bladder (BL40 is 54V,
// BL45 is 40V).
const Case kPointCases[] = {
    {Kind::point, "ST36", "36E"},      {Kind::point, "st 36", "36E"},    {Kind::point, "St-36", "36E"},
    {Kind::point, "36E", "36E"},       {Kind::point, "E36", "36E"},      {Kind::point, "36 e", "36E"},
    {Kind::point, "BL40", "54V"},      {Kind::point, "UB40", "54V"},     {Kind::point, "40V", "40V"},
    {Kind::point, "V40", "40V"},       {Kind::point, "LR3", "3F"},       {Kind::point, "Liv3", "3F"},
    {Kind::point, "3F", "3F"},         {Kind::point, "F3", "3F"},        {Kind::point, "GV20", "20VG"},
    {Kind::point, "Du20", "20VG"},     {Kind::point, "20VG", "20VG"},    {Kind::point, "VG20", "20VG"},
    {Kind::point, "ST1", "4E"},        {Kind::point, "1E", "1E"},        {Kind::point, "St1", "4E"},
    {Kind::point, "PC6", "6MC"},       {Kind::point, "KI1", "1R"},       {Kind::point, "Ki-1", "1R"},
    {Kind::point, "zusanli", "36E"},   {Kind::point, "zu san li", "36E"}, {Kind::point, "zu-san-li", "36E"},
    {Kind::point, "Zú sān lǐ", "36E"}, {Kind::point, "ZU SAN LI", "36E"}, {Kind::point, "bai hui", "20VG"},
    {Kind::point, "zhong lv shu", "29V"}, {Kind::point, "zhonglushu", "29V"},
    {Kind::point, "san", "3GI"},  // sān jiān, the first name starting with it in the points file
    {Kind::point, "足三里", "36E"},    {Kind::point, "百会", "20VG"},    {Kind::point, "委中", "54V"},
    {Kind::point, "zusanly", "36E"},   {Kind::point, "yongquam", "1R"},  {Kind::point, "sanyinjioa", "6RP"},
    {Kind::point, "xyzzy", nullptr},   {Kind::point, "ST99", nullptr},   {Kind::point, "足三足", nullptr},
    {Kind::point, "zzq", nullptr},
};

// Meridians and pathologies, by language.
const Case kEnglishCases[] = {
    {Kind::meridian, "stomach", "mai_E"},     {Kind::meridian, "Lung", "mai_P"},
    {Kind::meridian, "liver", "mai_F"},       {Kind::meridian, "governing", "mai_VG"},
    {Kind::meridian, "du mai", "mai_VG"},     {Kind::meridian, "dumai", "mai_VG"},
    {Kind::meridian, "足阳明胃经", "mai_E"},  {Kind::meridian, "督脉", "mai_VG"},
    {Kind::meridian, "wei jing", "mai_E"},    {Kind::meridian, "stomack", "mai_E"},
    {Kind::meridian, "gallbladder", "mai_VB"}, {Kind::meridian, "gall bladder", "mai_VB"},
    {Kind::meridian, "mai_VG", "mai_VG"},     {Kind::meridian, "xyzzy", nullptr},
    {Kind::pathology, "cough", "Cough"},      {Kind::pathology, "insomina", "Insomnia"},
    {Kind::pathology, "insomnia", "Insomnia"}, {Kind::pathology, "oedema", "Oedema"},
    {Kind::pathology, "OEDEMA", "Oedema"},    {Kind::pathology, "shoulder", "Shoulder pain"},
    {Kind::pathology, "stomac", "Stomach ache"}, {Kind::pathology, "shouldr", "Shoulder pain"},
    {Kind::pathology, "xyzzy", nullptr},      {Kind::pathology, "zusanli", nullptr},
};
const Case kFrenchCases[] = {
    {Kind::meridian, "estomac", "mai_E"},     {Kind::meridian, "coeur", "mai_C"},
    {Kind::meridian, "Cœur", "mai_C"},        {Kind::meridian, "maitre du coeur", "mai_MC"},
    {Kind::meridian, "foie", "mai_F"},        {Kind::meridian, "vesicule", "mai_VB"},
    {Kind::meridian, "vessie", "mai_V"},      {Kind::meridian, "zu yang ming", "mai_E"},
    {Kind::meridian, "足阳明胃经", "mai_E"},  {Kind::meridian, "estomak", "mai_E"},
    {Kind::meridian, "poumom", "mai_P"},      {Kind::meridian, "xyzzy", nullptr},
    {Kind::pathology, "oedeme", "Œdème"},     {Kind::pathology, "œdème", "Œdème"},
    {Kind::pathology, "OEDEME", "Œdème"},     {Kind::pathology, "epaule", "Épaule douloureuse"},
    {Kind::pathology, "insomine", "Insomnie"}, {Kind::pathology, "cephalee", "Céphalée de tension"},
    {Kind::pathology, "brulures d estomac", "Brûlures d'estomac"}, {Kind::pathology, "xyzzy", nullptr},
};

// Where the numbering in use decides: the plain rule's results stay first, so a number
// that holds the query comes before an exact match in another numbering.
struct NumberingCase {
    const char* nomenclature;
    const char* query;
    const char* first;
};
const NumberingCase kNumberingCases[] = {
    {"INT", "E1", "1TR"},  // TE1 holds "e1"
    {"FR", "E1", "1E"},    {"EN", "E1", "1E"},
    {"FR", "1R", "1RP"},   // SP1 (1RP) holds "1r" and comes first in the points file
    {"INT", "1R", "1R"},   {"EN", "1R", "1R"},
    {"INT", "E3", "3TR"},  {"EN", "E3", "3E"},
    {"EN", "P6", "6RP"},   // Sp6 holds "p6"
    // A number as some numbering writes it (P6, PC6 in English) before a variant of one
    // (P6 for 6P, LU6, with the French letter first).
    {"FR", "P6", "6MC"},
};

class Search : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        h = new Harness(VIREO_TEST_FIXTURES, std::filesystem::path(VIREO_ASSETS) / "data");
        h->startServer();
    }
    static void TearDownTestSuite() {
        delete h;
        h = nullptr;
    }
    static void load(const Config& c) {
        h->stopApp();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(h->dataDir / ("preferences.db" + std::string(suffix)));
        h->startApp("test", {{"language", c.language}, {"nomenclature", c.nomenclature}});
        ASSERT_TRUE(h->runUntilLoaded());
        ASSERT_EQ(csvLoader::nomenclature, c.nomenclature);
    }
    static void expectFirst(const Case& c) {
        SCOPED_TRACE(c.query);
        auto keys = found(c.kind, c.query);
        if (!c.first) {
            EXPECT_TRUE(keys.empty()) << keys.front();
            return;
        }
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.front(), c.first);
    }
    static Harness* h;
};
Harness* Search::h = nullptr;

TEST_F(Search, EachQueryFindsItsItemFirstInEveryLanguageAndNumbering) {
    for (const Config& config : kConfigs) {
        SCOPED_TRACE(std::string(config.language) + " " + config.nomenclature);
        load(config);
        for (const Case& c : kPointCases) expectFirst(c);
        if (std::string(config.language) == "English")
            for (const Case& c : kEnglishCases) expectFirst(c);
        else
            for (const Case& c : kFrenchCases) expectFirst(c);
        for (const NumberingCase& c : kNumberingCases)
            if (c.nomenclature == csvLoader::nomenclature) expectFirst({Kind::point, c.query, c.first});
    }
}

TEST_F(Search, ThePlainRuleResultsComeFirstInRegistryOrder) {
    const char* queries[] = {"", "36", "sān", "SĀN", "stomach", "cough", "lu", "e", "mai_", "Zú", "cœur", "(", "1"};
    for (const Config& config : {kConfigs[0], kConfigs[4]}) {
        SCOPED_TRACE(std::string(config.language) + " " + config.nomenclature);
        load(config);
        for (Kind kind : {Kind::point, Kind::meridian, Kind::pathology})
            for (const char* q : queries) {
                SCOPED_TRACE(q);
                auto plain = plainRule(kind, q);
                auto keys = found(kind, q);
                ASSERT_GE(keys.size(), plain.size());
                EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<long>(plain.size())), plain);
                EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "an item listed twice";
            }
        EXPECT_EQ(found(Kind::point, "").size(), csvLoader::newPoints.size()) << "the empty keyword finds everything";
    }
}

TEST_F(Search, ResultsRankPrefixThenContainsThenSlips) {
    load(kConfigs[0]);
    // "zhong": names that start with it (zhōng fǔ), then names holding it (dàn zhōng), then
    // names a slip away (tài chōng).
    auto zhong = found(Kind::point, "zhong");
    std::vector<int> steps;
    for (const std::string& id : zhong) {
        std::string name = SearchIndex::compact(csvLoader::askForPointData(id)->chineseName);
        steps.push_back(name.rfind("zhong", 0) == 0 ? 0 : name.find("zhong") != std::string::npos ? 1 : 2);
    }
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(std::set<int>(steps.begin(), steps.end()), (std::set<int>{0, 1, 2}));
    // Words join across spaces only from the start of a word: "san" is not in "hands and feet".
    for (const std::string& name : found(Kind::pathology, "san")) EXPECT_NE(name, "Cold hands and feet");
    // The display number of the numbering in use is not changed by searching in another.
    EXPECT_EQ(csvLoader::askForPointData("36E")->nomenclature, "ST36");
    // A slip is only forgiven in words of five letters or more.
    EXPECT_TRUE(found(Kind::pathology, "cogh").empty());
    EXPECT_EQ(found(Kind::pathology, "cougj"), std::vector<std::string>{"Cough"});
    // Numbers take no slips: ST37 is not a slip of ST36.
    EXPECT_EQ(found(Kind::point, "ST37"), std::vector<std::string>{"37E"});
}

TEST_F(Search, TheIndexFollowsANumberingChange) {
    load(kConfigs[0]);
    EXPECT_EQ(found(Kind::point, "ST1").front(), "4E");
    csvLoader::nomenclature = "FR";
    csvLoader::changeNomenclature("FR");
    // Under the French numbering "1E" is the number in use of ST8, found by the plain rule.
    auto first = found(Kind::point, "1E");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "1E");
    EXPECT_EQ(plainRule(Kind::point, "1E").front(), "1E");
}

// The index is built by a search, not at the end of loading: a reload in the same run whose
// content has as many items as before must still be searched as it is now.
TEST(SearchReload, TheIndexFollowsAReloadOfChangedContent) {
    auto content = makeTempDir("search-content");
    std::filesystem::copy(std::filesystem::path(VIREO_ASSETS) / "data", content,
                          std::filesystem::copy_options::recursive);
    Harness h(VIREO_TEST_FIXTURES, content);
    h.startServer();
    h.startApp("test", {{"language", "English"}, {"nomenclature", "INT"}});
    ASSERT_TRUE(h.runUntilLoaded());
    EXPECT_EQ(found(Kind::point, "zusanli").front(), "36E");
    std::string points = readFile(content / "POINTS.csv");
    size_t at = points.find("zú sān lǐ");
    ASSERT_NE(at, std::string::npos);
    writeFile(content / "POINTS.csv", points.replace(at, std::string("zú sān lǐ").size(), "qiū xū lǐ"));
    // Reloaded in the same run, as a change of language does.
    h.engine->requestSceneLoad("test");
    h.runFrames(2);
    ASSERT_FALSE(csvLoader::bInitialised);
    ASSERT_TRUE(h.runUntilLoaded());
    auto keys = found(Kind::point, "qiuxuli");
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), "36E");
    EXPECT_TRUE(found(Kind::point, "zusanli").empty());
    std::filesystem::remove_all(content);
}

}  // namespace
}  // namespace vireo::test
