// The spoken names: the pinyin the synthesiser is fed, the level measure, and the files
// themselves (every point and main meridian the atlas reads has a clip that the atlas's
// decoder reads, of a sensible length, not silent, at the common level; the shutter too).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/CsvTextReader.h"
#include "loudness.h"
#include "pinyin.h"
#include "voicegen.h"

namespace fs = std::filesystem;
using namespace vireo::voices;

namespace {

TEST(VoicePinyin, ToneMarksBecomeNumbersTheVoiceReads) {
    struct Case {
        const char* written;
        const char* spoken;
    };
    const Case cases[] = {
        {"zhōng fǔ", "zhong1 fu3"},
        {"zhōng lǚ shū", "zhong1 lv3 shu1"},        // ü with a tone mark
        {"lüè nǚ", "lve4 nv3"},                      // ü under the mark on e
        {"NǙ Lǘ", "nv3 lv2"},                        // capitals, marked capitals
        {"Xī'ān", "xi1 an1"},                        // apostrophe between syllables
        {"xī’ān", "xi1 an1"},                        // typographic apostrophe
        {"hé-gǔ", "he2 gu3"},                        // hyphen
        {"Zhōngfǔ", "zhong1 fu3"},                   // written together
        {"fāngàn", "fan1 gan4"},                     // n-g before a vowel: g starts the next syllable
        {"fāng'àn", "fang1 an4"},
        {"xīnán", "xi1 nan2"},                       // n before a vowel starts the next syllable
        {"értóng hérén", "er2 tong2 he2 ren2"},      // r as coda and as initial
        {"duì liú guǐ shuǐ", "dui4 liu2 gui3 shui3"},  // two vowels, mark on the second
        {"huái jiǎo xiōng yuán", "huai2 jiao3 xiong1 yuan2"},
        {"lìu gùi", "liu4 gui4"},                    // mark misplaced on the first vowel
        {"māma", "ma1 ma5"},                         // neutral tone
        {"xiānsheng", "xian1 sheng5"},
        {"ma ma", "ma5 ma5"},
        {"zho\u0304ng lu\u0308\u0300", "zhong1 lv4"},  // combining marks
        {"  jiāo \t xìn  ", "jiao1 xin4"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto got = toneNumbers(c.written, error);
        ASSERT_TRUE(got) << c.written << ": " << error;
        EXPECT_EQ(*got, c.spoken) << c.written;
    }
}

TEST(VoicePinyin, WhatCannotBeSpokenIsRefusedWithAReason) {
    for (const char* bad : {"", " ' - ", "zh", "zhōng 中", "zhong1", "ê", "ń", "a\u0304\u0301", "\xff\xfe",
                            "rm -rf", "$(x)"}) {
        std::string error;
        EXPECT_FALSE(toneNumbers(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(VoicePinyin, MeridianColumnKeepsThePinyinBeforeTheCharacters) {
    EXPECT_EQ(latinPart("shǒu tài yīn fèi jīng 手太阴肺经"), "shǒu tài yīn fèi jīng");
    EXPECT_EQ(latinPart(" dū mài "), "dū mài");
    EXPECT_EQ(latinPart("督脉"), "");
    EXPECT_EQ(countIdeographs("中膂俞"), 3u);
    EXPECT_EQ(countSyllables("zhong1 lv3 shu1"), 3u);
}

TEST(VoicePlan, RowsThatCannotBeNamedOrSpokenAreLoggedAndLeftOut) {
    const std::string points =
        "Id,chineseName,numInt,hanzi\r\n"
        "1P,zhōng fǔ,LU1,中府\r\n"
        "../../etc/x,yún mén,LU2,云门\n"
        "3P,,LU3,天府\n"
        "4P,\"xiá bái\",\"LU4, \"\"b\"\"\",侠白\n"
        "5P,chǐ zé 尺泽,LU5,尺泽\n"
        "1P,zhōng fǔ,LU1,中府\n"
        "6P,kǒng zuì,LU6,孔最穴\n"
        "\n";
    const std::string meridians =
        "Id,type,chinese\n"
        "mai_P,JingMai,shǒu tài yīn fèi jīng 手太阴肺经\n"
        "jin_P,JingJin,shǒu tài yīn jīng jīn 手太阴经筋\n"
        "mai_VG,JingMai,督脉\n";
    std::vector<std::string> log;
    auto jobs = planVoices(points, meridians, "snd", [&](const std::string& l) { log.push_back(l); });
    std::vector<std::string> planned;
    for (const auto& j : jobs) planned.push_back(j.out.generic_string() + "=" + j.spoken);
    EXPECT_EQ(planned, (std::vector<std::string>{"snd/voix/1P.ogg=zhong1 fu3", "snd/voix/4P.ogg=xia2 bai2",
                                                 "snd/voix/6P.ogg=kong3 zui4",
                                                 "snd/sons_meridiens/mai_P.ogg=shou3 tai4 yin1 fei4 jing1"}));
    std::string all;
    for (const auto& l : log) all += l + "\n";
    for (const char* expected : {"line 3: skipped, Id \"../../etc/x\"", "line 4 (3P): skipped, no pinyin",
                                 "line 6 (5P): skipped, pinyin", "line 7: skipped, Id 1P appears twice",
                                 "line 8 (6P): 2 syllables", "line 4 (mai_VG): skipped, no pinyin"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
    EXPECT_EQ(log.size(), 6u) << all;
}

TEST(VoiceLevel, PausesDoNotLowerTheLevel) {
    const int rate = 22050;
    auto tone = [&](double seconds, double amplitude) {
        std::vector<float> s(static_cast<size_t>(seconds * rate));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate));
        return s;
    };
    auto steady = tone(1.0, 0.1);
    auto gapped = tone(0.4, 0.1);
    auto rest = std::vector<float>(static_cast<size_t>(0.6 * rate), 0.0f);
    gapped.insert(gapped.end(), rest.begin(), rest.end());
    auto more = tone(0.4, 0.1);
    gapped.insert(gapped.end(), more.begin(), more.end());
    double expected = 20 * std::log10(0.1 / std::sqrt(2.0));
    EXPECT_NEAR(activeLevelDb(steady, rate), expected, 0.1);
    EXPECT_NEAR(activeLevelDb(gapped, rate), expected, 0.3);
    EXPECT_LT(activeLevelDb(std::vector<float>(rate, 0.0f), rate), -100);
    EXPECT_NEAR(activeLevelDb(tone(1.0, 0.2), rate) - activeLevelDb(steady, rate), 20 * std::log10(2.0), 0.1);
}

// What is wrong with one clip as the atlas's decoder reads it, empty when nothing is.
std::string checkClip(const fs::path& file, double minSeconds, double maxSeconds) {
    std::string error;
    auto d = readOgg(file, error);
    if (!d) return error;
    double seconds = d->seconds();
    double level = activeLevelDb(d->mono, d->rate), peak = peakDb(d->mono);
    std::string why;
    if (d->channels != 1) why += " " + std::to_string(d->channels) + " channels;";
    if (seconds < minSeconds || seconds > maxSeconds) why += " lasts " + std::to_string(seconds) + " s;";
    if (level < -60)
        why += " silent;";
    else if (std::fabs(level - kTargetLevelDb) > 1.0)
        why += " level " + std::to_string(level) + " dB;";
    if (peak > -0.1) why += " clips;";
    return why;
}

std::vector<std::vector<std::string>> table(const std::string& name) {
    std::ifstream in(fs::path(VIREO_ASSETS) / "data" / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> rows;
    vireo::CsvTextReader::LoadFromString(text + ",", [&](int, vireo::CsvLine line) { rows.emplace_back(line.begin(), line.end()); });
    return rows;
}

std::vector<std::string> ids(const std::string& name, const std::string& prefix) {
    auto rows = table(name);
    std::vector<std::string> out;
    if (rows.empty()) return out;
    size_t col = 0;
    while (col < rows[0].size() && rows[0][col] != "Id") ++col;
    for (size_t r = 1; r < rows.size(); ++r)
        if (col < rows[r].size() && !rows[r][col].empty() && rows[r][col].rfind(prefix, 0) == 0)
            out.push_back(rows[r][col]);
    return out;
}

TEST(VoiceFiles, EveryPointAndMainMeridianIsSpokenAtTheCommonLevel) {
    const fs::path sound = fs::path(VIREO_ASSETS) / "sound";
    struct Set {
        const char* table;
        const char* prefix;
        const char* folder;
    };
    size_t checked = 0;
    std::vector<std::string> faults;
    for (const Set& set : {Set{"POINTS.csv", "", "voix"}, Set{"MERIDIANS.csv", "mai_", "sons_meridiens"}}) {
        auto list = ids(set.table, set.prefix);
        EXPECT_FALSE(list.empty()) << set.table;
        for (const auto& id : list) {
            ++checked;
            std::string why = checkClip(sound / set.folder / (id + ".ogg"), 0.3, 6.0);
            if (!why.empty()) faults.push_back(std::string(set.folder) + "/" + id + ": " + why);
        }
    }
    std::string shown;
    for (size_t i = 0; i < faults.size() && i < 12; ++i) shown += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << checked << " clips wrong:" << shown;
}

TEST(VoiceFiles, ShutterSoundIsAShortClickAtTheCommonLevel) {
    EXPECT_EQ(checkClip(fs::path(VIREO_ASSETS) / "sound" / "snapshoot.ogg", 0.15, 0.5), "");
}

}  // namespace
