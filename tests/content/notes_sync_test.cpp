// The notes sync's wire format and the view a device shows: what the reader refuses keeps
// the outbox whole, a broken note is left out alone, and a pending change wins on screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "content/CsvTextReader.h"
#include "content/NotesSync.h"

namespace vireo::notes {
namespace {

TEST(NotesSyncFormat, TheRequestCarriesEveryFieldOfEveryChange) {
    NoteChange a;
    a.id = "dev:1";
    a.key = "36E";
    a.text = "a \"b\" c\n";
    a.base = 3;
    a.made = 1767225600123;
    NoteChange gone = a;
    gone.id = "dev:2";
    gone.deleted = true;
    auto body = nlohmann::json::parse(writeSyncRequest({.user = "ann.csv", .device = "dev", .since = 42, .changes = {a, gone}}));
    EXPECT_EQ(body["user"], "ann.csv");
    EXPECT_EQ(body["device"], "dev");
    EXPECT_EQ(body["since"], 42);
    ASSERT_EQ(body["changes"].size(), 2u);
    EXPECT_EQ(body["changes"][0],
              nlohmann::json({{"id", "dev:1"}, {"key", "36E"}, {"text", "a \"b\" c\n"}, {"deleted", false}, {"base", 3},
                              {"made", 1767225600123}}));
    EXPECT_EQ(body["changes"][1]["deleted"], true);
    EXPECT_EQ(body["changes"][1]["text"], "");
}

TEST(NotesSyncFormat, RepliesThatCannotBeUsedAreRefusedWhole) {
    const char* refused[] = {
        "",
        "<html>404</html>",
        "[]",
        "{\"cursor\": 1}",
        "{\"acked\": \"x\", \"cursor\": 1}",
        "{\"acked\": [], \"cursor\": -1}",
        "{\"acked\": [], \"cursor\": 1.5}",
        "{\"acked\": [], \"cursor\": 18446744073709551615}",
        "{\"acked\": [], \"cursor\": 1, \"notes\": {}}",
        "{\"acked\": [], \"cursor\": 1, \"notes\": [",
        "{\"acked\": [\"\xff\"], \"cursor\": 1}",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        SyncReply reply;
        std::string error;
        EXPECT_FALSE(readSyncReply(text, reply, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(NotesSyncFormat, ABrokenNoteIsLeftOutAndNamed) {
    SyncReply reply;
    std::string error;
    ASSERT_TRUE(readSyncReply(R"({"acked": ["d:1", 7], "cursor": 9, "full": false, "notes": [
        {"key": "36E", "text": "C\n----\nB", "deleted": false, "version": 3, "made": 5, "device": "y"},
        {"key": "1A", "deleted": true, "version": 4},
        {"key": "", "text": "no key", "version": 1},
        {"key": "2A", "text": "no version"},
        {"key": "2C", "version": 2},
        "not an object"]})",
                              reply, error))
        << error;
    EXPECT_EQ(reply.acked, (std::vector<std::string>{"d:1"}));
    EXPECT_EQ(reply.notes.cursor, 9);
    EXPECT_FALSE(reply.full);
    ASSERT_EQ(reply.notes.notes.size(), 2u);
    EXPECT_EQ(reply.notes.notes[0].text, "C\n----\nB");
    EXPECT_EQ(reply.notes.notes[0].device, "y");
    EXPECT_TRUE(reply.notes.notes[1].deleted);
    EXPECT_EQ(reply.problems, (std::vector<std::string>{"note 2 left out: no key", "note 3 left out: no version for 2A",
                                                        "note 4 left out: no text for 2C", "note 5 left out: not an object"}));
}

TEST(NotesView, PendingChangesWinOverTheServersNotesUntilAcknowledged) {
    SyncedNotes server{.cursor = 5, .notes = {}};
    auto note = [](std::string key, std::string text, bool deleted = false) {
        SyncedNote n;
        n.key = std::move(key);
        n.text = std::move(text);
        n.deleted = deleted;
        n.version = 1;
        return n;
    };
    server.notes = {note("36E", "server"), note("gone", "", true), note("1A", "one"), note("2A", "two")};
    auto change = [](std::string key, std::string text) {
        NoteChange c;
        c.key = std::move(key);
        c.text = std::move(text);
        c.deleted = c.text.empty();
        return c;
    };
    std::vector<ShownNote> shown =
        shownNotes(server, {change("36E", "mine"), change("1A", ""), change("new", "n1"), change("new", "n2"), change("2A", ""),
                            change("2A", "back")});
    std::vector<std::string> seen;
    for (auto& n : shown) seen.push_back(n.key + "=" + n.text);
    EXPECT_EQ(seen, (std::vector<std::string>{"36E=mine", "new=n2", "2A=back"}));
    EXPECT_EQ(baseVersion(server, "gone"), 1);
    EXPECT_EQ(baseVersion(server, "unknown"), 0);
}

TEST(CsvByteOrderMark, IsSkippedBeforeTheFirstCell) {
    std::vector<std::vector<std::string>> lines;
    CsvTextReader::LoadFromString("\xEF\xBB\xBF\"36E\",\"note\",\n\"1A\",\"x\xEF\xBB\xBF\",\n",
                                  [&](int, CsvLine line) { lines.emplace_back(line.begin(), line.end()); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], "36E");
    // Only at the very start: the same bytes inside a text are text.
    EXPECT_EQ(lines[1][1], "x\xEF\xBB\xBF");
}

}  // namespace
}  // namespace vireo::notes
