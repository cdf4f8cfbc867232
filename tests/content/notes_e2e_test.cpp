// Personal notes against a real vireo-server behind a front that fails on purpose (500s,
// dropped connections, lost replies, a closed port), with several devices of one user,
// each its own data folder. Every case ends the same way: the failures stop, every device
// syncs, and the server and every device show the note's latest text, nothing lost.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "content/CsvTextReader.h"
#include "content/csvLoader.h"
#include "core/text.h"
#include "fault_proxy.h"
#include "fixture_data.h"

namespace vireo::test {
namespace {

using Notes = std::map<std::string, std::string>;
using Fault = FaultProxy::Fault;

constexpr const char* kEmail = "anne.du.pont@example.org";
constexpr const char* kUser = "annedupont@exampleorg.csv";
constexpr const char* kSeparator = "\n----\n";

// A server, its failing front and the devices of one user; one device runs at a time (the
// engine is one per process), the others keep their data folders.
class World {
public:
    explicit World(int devices) {
        content_ = makeTempDir("content");
        writeContent(content_, fixtureContent());
        h = std::make_unique<Harness>(VIREO_TEST_FIXTURES, content_);
        for (int i = 0; i < devices; ++i) dirs_.push_back(makeTempDir("device" + std::to_string(i)));
        saved_ = csvLoader::notesSync;
        // Short waits between tries, so that a test heals in a few hundred frames.
        csvLoader::notesSync.firstRetrySeconds = 0.25;
        csvLoader::notesSync.maxRetrySeconds = 2;
        h->startServer();
        proxy = std::make_unique<FaultProxy>(static_cast<uint16_t>(h->server->port()));
        proxy->start();
        h->baseUrl = proxy->baseUrl();
    }
    ~World() {
        h->stopApp();
        proxy.reset();
        csvLoader::notesSync = saved_;
        h->dataDir = dirs_.front();  // the harness removes its own folder; the others are ours
        h.reset();
        for (size_t i = 1; i < dirs_.size(); ++i) std::filesystem::remove_all(dirs_[i]);
        std::filesystem::remove_all(content_);
    }

    // Starts device `d` (a restart when it ran already) and waits for its notes.
    void run(int d, std::map<std::string, std::string> prefs = {{"email", kEmail}}) {
        h->stopApp();
        h->dataDir = dirs_[d];
        h->startApp("test", std::move(prefs));
        current = d;
        ASSERT_TRUE(h->runUntilLoaded());
    }
    void save(const std::string& key, const std::string& text) {
        // As the sheets hand texts in: quotes written as $'.
        csvLoader::mainCsvLoader->saveNotesPerso(key, replaceAll(text, "\"", "$'"));
    }
    bool outboxEmpty() const { return h->notesOutbox->pendingUsers().empty(); }
    // Runs the device until its outbox is empty.
    bool settle() { return h->runUntil([&] { return outboxEmpty(); }, 6000); }
    void restartServer() {
        h->stopServer();
        h->startServer();
        proxy->setServerPort(static_cast<uint16_t>(h->server->port()));
        h->baseUrl = proxy->baseUrl();
    }
    void heal() {
        proxy->setFault(Fault::none);
        proxy->start();
        h->baseUrl = proxy->baseUrl();
    }

    static Notes shown() {
        Notes out;
        for (auto& [key, note] : csvLoader::NotesPerso) out[key] = replaceAll(note->sText, "$'", "\"");
        return out;
    }
    // The user's notes as the server's notes file route gives them (what old clients read).
    Notes onServer(const std::string& user = kUser) {
        Notes out;
        CsvTextReader::LoadFromString(h->serverNotes(user), [&](int, CsvLine line) {
            if (line.size() >= 2) out[std::string(line[0])] = replaceAll(line[1], "$'", "\"");
        });
        return out;
    }

    // Every device syncs (twice round, so that each sees what the others sent), then the
    // server and each device after a restart show `expected`.
    void expectEverywhere(const Notes& expected, std::map<std::string, std::string> prefs = {{"email", kEmail}}) {
        heal();
        for (int round = 0; round < 2; ++round)
            for (int d = 0; d < static_cast<int>(dirs_.size()); ++d) {
                SCOPED_TRACE("device " + std::to_string(d));
                run(d, prefs);
                EXPECT_TRUE(settle());
            }
        EXPECT_EQ(onServer(), expected) << "on the server";
        for (int d = 0; d < static_cast<int>(dirs_.size()); ++d) {
            run(d, prefs);
            EXPECT_EQ(shown(), expected) << "on device " << d;
            EXPECT_TRUE(outboxEmpty()) << "device " << d;
        }
    }

    std::unique_ptr<Harness> h;
    std::unique_ptr<FaultProxy> proxy;
    int current = -1;

private:
    std::filesystem::path content_;
    std::vector<std::filesystem::path> dirs_;
    csvLoader::NotesSyncSettings saved_;
};

struct Case {
    const char* name;
    int devices;
    std::function<void(World&)> steps;
    Notes expected;
};

std::string bigText(size_t bytes, char fill) {
    std::string text;
    while (text.size() < bytes) text += std::string("a line of the note, \"quoted\", é 中 ") + fill + "\n";
    return text;
}

TEST(NotesSync, EachCaseOfLostNotesNowEndsWithTheLatestTextEverywhere) {
    std::string big = bigText(400 * 1000, 'x');
    Notes many;
    for (int i = 0; i < 300; ++i) many["key" + std::to_string(i)] = bigText(3000, static_cast<char>('a' + i % 26));
    many["42E"] = big;

    const Case cases[] = {
        {"an edit saved while syncs answer 500 survives offline and online restarts", 1,
         [](World& w) {
             w.run(0);
             w.save("42E", "first");
             ASSERT_TRUE(w.settle());
             w.proxy->setFault(Fault::answer500);
             w.save("42E", "edited while failing");
             w.h->runFrames(120);
             w.proxy->stop();
             w.run(0);  // offline
             EXPECT_EQ(World::shown().at("42E"), "edited while failing");
             w.heal();
             w.run(0);
             ASSERT_TRUE(w.settle());
             w.save("1A", "another note");  // must not bring the older text back
             ASSERT_TRUE(w.settle());
         },
         {{"42E", "edited while failing"}, {"1A", "another note"}}},
        {"an edit saved while the server is stopped reaches it once it is back", 1,
         [](World& w) {
             w.run(0);
             w.save("42E", "first");
             ASSERT_TRUE(w.settle());
             w.h->stopServer();
             w.save("42E", "edited while stopped");
             w.h->runFrames(200);
             EXPECT_FALSE(w.outboxEmpty());
             w.restartServer();
         },
         {{"42E", "edited while stopped"}}},
        {"a change whose reply was lost is applied once", 1,
         [](World& w) {
             w.run(0);
             w.proxy->setFault(Fault::dropReply);
             w.save("42E", "sent twice, applied once");
             w.h->runFrames(120);
             EXPECT_GE(w.proxy->faultsServed(), 1);
         },
         {{"42E", "sent twice, applied once"}}},
        {"two devices: a note added on one survives a save on the other", 2,
         [](World& w) {
             w.run(1);  // B loads
             w.run(0);  // A adds 1E
             w.save("1E", "from A");
             ASSERT_TRUE(w.settle());
             w.proxy->stop();
             w.run(1);  // B, still with what it loaded, saves 36E
             w.save("36E", "from B");
             w.heal();
             ASSERT_TRUE(w.settle());
         },
         {{"1E", "from A"}, {"36E", "from B"}}},
        {"two devices that edited the same version both keep their text, the later first", 2,
         [](World& w) {
             w.run(0);
             w.save("36E", "common");
             ASSERT_TRUE(w.settle());
             w.run(1);
             w.proxy->stop();
             w.run(0);
             w.save("36E", "A's edit");
             w.run(1);
             w.save("36E", "B's later edit");
             w.heal();
             ASSERT_TRUE(w.settle());
             w.run(0);
             ASSERT_TRUE(w.settle());
         },
         {{"36E", std::string("B's later edit") + kSeparator + "A's edit"}}},
        {"typing an e-mail address merges the notes written without one, overwriting nothing", 2,
         [](World& w) {
             w.run(1);  // another device of the user already has notes
             w.save("1A", "theirs only");
             w.save("42E", "theirs");
             ASSERT_TRUE(w.settle());
             w.run(0, {});  // no address yet
             w.save("42E", "written anonymously");
             w.save("2A", "also anonymous");
             ASSERT_TRUE(w.settle());
             w.h->prefs->setString("email", kEmail);  // as the settings field does
             w.save("2C", "the first note with an address");
             ASSERT_TRUE(w.settle());
             EXPECT_EQ(w.onServer(".csv").at("42E"), "written anonymously");
         },
         {{"1A", "theirs only"},
          {"42E", std::string("written anonymously") + kSeparator + "theirs"},
          {"2A", "also anonymous"},
          {"2C", "the first note with an address"}}},
        {"switching to another address keeps the first user's pending notes theirs", 1,
         [](World& w) {
             w.run(0);
             w.proxy->setFault(Fault::answer500);
             w.save("42E", "anne's, pending");
             w.h->prefs->setString("email", "bob@example.org");
             w.h->runFrames(60);
             EXPECT_EQ(World::shown().count("42E"), 0u);  // bob's notes are shown
             w.save("1A", "bob's");
             w.heal();
             ASSERT_TRUE(w.settle());
             EXPECT_EQ(w.onServer("bob@exampleorg.csv"), (Notes{{"1A", "bob's"}}));
         },
         {{"42E", "anne's, pending"}}},
        {"a server that only serves files: notes read by GET, changes kept until a sync server answers", 2,
         [](World& w) {
             w.run(1);
             w.save("36E", "on the server");
             ASSERT_TRUE(w.settle());
             w.proxy->setFault(Fault::noRoute);
             w.run(0);
             EXPECT_EQ(World::shown().at("36E"), "on the server");
             w.save("1A", "waiting");
             w.h->runFrames(120);
             EXPECT_FALSE(w.outboxEmpty());
             EXPECT_EQ(World::shown().at("1A"), "waiting");
         },
         {{"36E", "on the server"}, {"1A", "waiting"}}},
        {"a numbering change right after two quick saves keeps both", 1,
         [](World& w) {
             w.run(0);
             w.save("42E", "quick one");
             w.save("1A", "quick two");
             // As the numbering setting does: the preference, then the scene again.
             w.h->prefs->setString("nomenclature", "EN");
             w.h->engine->requestSceneLoad("test");
             w.h->runFrames(3);
             ASSERT_TRUE(w.h->runUntilLoaded());
             ASSERT_TRUE(w.settle());
         },
         {{"42E", "quick one"}, {"1A", "quick two"}}},
        {"notes of over a megabyte travel in the request body", 1,
         [&](World& w) {
             // Batches of a quarter megabyte: the 400 kB note goes alone, the others in several requests.
             csvLoader::notesSync.maxTextBytesPerSync = 250 * 1000;
             w.run(0);
             for (auto& [key, text] : many) w.save(key, text);
             ASSERT_TRUE(w.settle());
         },
         many},
        {"a byte order mark before the notes file keeps its first note reachable", 1,
         [](World& w) {
             const std::string file = "\xEF\xBB\xBF\"36E\",\"first note\",\n\"1A\",\"second\",\n";
             // The server takes up notes files of earlier versions at start, this one too.
             w.h->stopServer();
             writeFile(w.h->notesDir / kUser, file);
             w.restartServer();
             // An offline first start reads the copy of the last download.
             w.proxy->stop();
             w.run(0, {{"email", kEmail}, {"NOTES_PERSO", file}});
             EXPECT_EQ(World::shown().at("36E"), "first note");
             w.save("1A", "second, edited offline");
         },
         // The device never had 1A's version (an old download): its edit is kept beside the server's.
         {{"36E", "first note"}, {"1A", std::string("second, edited offline") + kSeparator + "second"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.devices);
        c.steps(w);
        if (::testing::Test::HasFatalFailure()) return;
        w.expectEverywhere(c.expected);
    }
}

// ---- random interleavings ------------------------------------------------------------

// What was written, in the order it was written: a plain list the end state is held to.
struct Written {
    std::string key;
    std::string text;  // empty: cleared
};

std::vector<std::string> parts(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        size_t next = text.find(kSeparator, at);
        out.push_back(text.substr(at, next - at));
        if (next == std::string::npos) return out;
        at = next + std::string(kSeparator).size();
    }
}

TEST(NotesSync, ThreeDevicesThroughRandomFailuresAndRestartsLoseNothing) {
    const std::vector<std::string> keys{"36E", "1A", "mai_A", "Well points"};
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        World w(3);
        std::vector<Written> written;
        w.run(0);
        for (int step = 0; step < 100; ++step) {
            int action = pick(10);
            if (action < 4) {
                std::string key = keys[pick(4)];
                std::string text = "d" + std::to_string(w.current) + " s" + std::to_string(step) + " \"q\",\n";
                w.save(key, text);
                written.push_back({key, text});
            } else if (action == 4) {
                std::string key = keys[pick(4)];
                w.save(key, "");
                written.push_back({key, ""});
            } else if (action == 5) {
                const Fault faults[] = {Fault::none, Fault::answer500, Fault::dropBeforeServer, Fault::dropReply};
                w.proxy->setFault(faults[pick(4)]);
                if (pick(3) == 0) w.proxy->stop();
                else w.proxy->start();
                w.h->baseUrl = w.proxy->baseUrl();
            } else if (action < 8) {
                w.run(pick(3));  // another device, or a restart of this one
            } else {
                w.h->runFrames(1 + pick(90));
            }
        }
        w.heal();
        for (int round = 0; round < 2; ++round)
            for (int d = 0; d < 3; ++d) {
                w.run(d);
                ASSERT_TRUE(w.settle()) << "device " << d;
            }
        Notes server = w.onServer();
        for (int d = 0; d < 3; ++d) {
            w.run(d);
            EXPECT_EQ(World::shown(), server) << "device " << d;
        }
        for (const std::string& key : keys) {
            SCOPED_TRACE(key);
            std::vector<std::string> texts;
            const Written* last = nullptr;
            for (const Written& x : written)
                if (x.key == key) {
                    last = &x;
                    if (!x.text.empty()) texts.push_back(x.text);
                }
            auto it = server.find(key);
            if (!last) {
                EXPECT_EQ(it, server.end());
                continue;
            }
            if (!last->text.empty()) {
                // The latest edit is on top; merges only ever add the other devices' texts.
                ASSERT_NE(it, server.end());
                EXPECT_EQ(parts(it->second).front(), last->text);
            }
            if (it == server.end()) continue;
            std::vector<std::string> seen = parts(it->second);
            for (const std::string& p : seen) {
                EXPECT_NE(std::find(texts.begin(), texts.end(), p), texts.end()) << "never written: " << p;
                EXPECT_EQ(std::count(seen.begin(), seen.end(), p), 1) << "applied twice: " << p;
            }
            // A text that is gone was followed by another write of its note.
            for (size_t i = 0; i < written.size(); ++i) {
                const Written& x = written[i];
                if (x.key != key || x.text.empty() || std::find(seen.begin(), seen.end(), x.text) != seen.end()) continue;
                bool followed = false;
                for (size_t j = i + 1; j < written.size(); ++j) followed |= written[j].key == key;
                EXPECT_TRUE(followed) << "lost: " << x.text;
            }
        }
    }
}

}  // namespace
}  // namespace vireo::test
