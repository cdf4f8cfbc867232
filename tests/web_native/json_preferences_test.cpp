// The web's preferences file: what a flush writes is what the next start reads, a flush
// always reaches the browser sync, and a damaged or unwritable file loses nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "harness.h"
#include "json_preferences.h"

namespace vireo::web {
namespace {

namespace fs = std::filesystem;

TEST(JsonPreferences, FlushedValuesComeBackAfterARestart) {
    fs::path dir = test::makeTempDir("jsonprefs");
    std::string file = (dir / "preferences.json").string();
    int syncs = 0;
    {
        JsonPreferences p(file, [&] { ++syncs; });
        p.setString("POINTS", "Id,numFr\n36E,36E\n\"quoted\";é ǎ 足三里");
        p.setString("language", "French");
        p.setString("gone", "x");
        p.deleteKey("gone");
        EXPECT_TRUE(p.dirty());
        p.flush();
        EXPECT_FALSE(p.dirty());
        p.setString("unflushed", "lost on purpose");
    }
    EXPECT_EQ(syncs, 1);
    JsonPreferences again(file);
    EXPECT_EQ(again.getString("POINTS"), "Id,numFr\n36E,36E\n\"quoted\";é ǎ 足三里");
    EXPECT_EQ(again.getString("language"), "French");
    EXPECT_FALSE(again.hasKey("gone"));
    EXPECT_FALSE(again.hasKey("unflushed"));
    EXPECT_EQ(again.getString("missing", "fallback"), "fallback");

    // Nothing changed: the file stays, and the sync is still asked for (notes written
    // beside it must reach IndexedDB too).
    int later = 0;
    JsonPreferences quiet(file, [&] { ++later; });
    quiet.flush();
    EXPECT_EQ(later, 1);
    quiet.deleteAll();
    quiet.flush();
    EXPECT_FALSE(JsonPreferences(file).hasKey("language"));
}

TEST(JsonPreferences, ADamagedFileIsKeptAsideNotOverwritten) {
    fs::path dir = test::makeTempDir("jsonprefs-bad");
    fs::path file = dir / "preferences.json";
    for (std::string damaged : {"{\"POINTS\": \"cut sho", "[1, 2]", "\xff\xfe"}) {
        fs::remove(dir / "preferences.json.unreadable");
        test::writeFile(file, damaged);
        std::vector<std::string> lines;
        int sink = addLogSink([&](std::string_view l) { lines.emplace_back(l); });
        JsonPreferences p(file.string());
        removeLogSink(sink);
        EXPECT_FALSE(p.hasKey("POINTS"));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("kept as"), std::string::npos) << lines[0];
        EXPECT_EQ(test::readFile(dir / "preferences.json.unreadable"), damaged);
        p.setString("k", "v");
        p.flush();
        EXPECT_EQ(JsonPreferences(file.string()).getString("k"), "v");
    }
}

TEST(JsonPreferences, AFailedWriteKeepsTheChangesAndTheOldFile) {
    fs::path dir = test::makeTempDir("jsonprefs-ro");
    fs::path file = dir / "preferences.json";
    {
        JsonPreferences p(file.string());
        p.setString("k", "old");
        p.flush();
    }
    // A folder where the temporary file should go makes the write fail.
    fs::create_directory(dir / "preferences.json.tmp");
    int syncs = 0;
    JsonPreferences p(file.string(), [&] { ++syncs; });
    p.setString("k", "new");
    p.flush();
    EXPECT_TRUE(p.dirty());
    EXPECT_EQ(p.getString("k"), "new");
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(JsonPreferences(file.string()).getString("k"), "old");
    fs::remove(dir / "preferences.json.tmp");
    p.flush();
    EXPECT_FALSE(p.dirty());
    EXPECT_EQ(JsonPreferences(file.string()).getString("k"), "new");
}

}  // namespace
}  // namespace vireo::web
