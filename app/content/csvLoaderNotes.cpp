// The content manager's personal notes: load step 7, saves, and the sync with the server.
//
// A save is recorded in the device's outbox first (durable), then written to
// notesPersos.csv, then sent. The outbox keeps it through failures, restarts, scene
// reloads and e-mail changes until a sync reply acknowledges it. Against a server without
// the sync route the notes are read from the notes file as before and the changes wait.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "content/CsvTextReader.h"
#include "content/NotesAccount.h"
#include "content/NotesSync.h"
#include "content/SaveLocal.h"
#include "content/csvLoader.h"
#include "core/log.h"
#include "core/text.h"
#include "engine.h"

namespace vireo {

csvLoader::NotesSyncSettings csvLoader::notesSync{};

namespace {

constexpr const char* kAnonymous = ".csv";  // the notes file name without an e-mail address

long long nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An edit made now; an empty text clears the note.
NoteChange newChange(const std::string& user, const std::string& key, const std::string& text, long long base) {
    NoteChange c;
    c.user = user;
    c.key = key;
    c.text = text;
    c.deleted = text.empty();
    c.base = base;
    c.made = nowMilliseconds();
    return c;
}

// A server that serves files but has no sync route answers these.
bool noSyncRoute(const WebRequest& r) { return r.status == 404 || r.status == 405; }

std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

// ---- names, format, headers ----------------------------------------------------------

std::string csvLoader::notesFileName() {
    std::string email = preference("email", "");
    std::string name;
    for (char c : email)
        if (c != '.') name.push_back(c);
    return name + ".csv";
}

std::string csvLoader::encodeQueryValue(const std::string& text) {
    static const std::string reserved = "\"`@&;:<>=?'/\\!#%+$,{}|^[]";
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (c == ' ') {
            out.push_back('+');
        } else if (c < 32 || c > 126 || reserved.find(static_cast<char>(c)) != std::string::npos) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string csvLoader::notesText() const {
    std::string text;
    for (auto& [key, note] : NotesPerso) {
        text += "\"" + note->Id + "\",\"" + replaceAll(note->sText, "\"", "$'") + "\",\n";
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> csvLoader::notesHeaders() const {
    std::vector<std::pair<std::string, std::string>> headers{{"X-Vireo-Client", "vireo"}};
    // A signed-in account's session first; else the token a server of one user may ask for.
    std::string token = notesAccount::sessionFor(preference("email", ""));
    if (token.empty()) token = preference("notes_token", "");
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    return headers;
}

// ---- load step 7 -----------------------------------------------------------------------

Sequence csvLoader::loadNotesPerso() {
    log("loadNotesPerso...");
    settleNotesUser();
    std::shared_ptr<WebRequest> sync;
    if (Engine::current().notesOutbox() && Engine::current().http()) {
        syncNotes();
        WaitUntil settled([this] { return !syncInFlight_ && !awaitingDurable_; });
        co_await settled;
        sync = lastSync_;
    }
    if (!pullNeeded_) {
        dataIsLoaded();
        co_return;
    }
    HttpClient* http = Engine::current().http();
    if (http && (!sync || noSyncRoute(*sync))) {
        auto request = http->get(baseURL + "data/userdata/" + notesUser_, notesHeaders());
        WaitUntil finished([request] { return request->done; });
        co_await finished;
        if (!request->failed()) {
            NotesPerso.clear();
            parse(notesUser_, request->text, &csvLoader::NotesPersoReader);
            if (SaveLocal) SaveLocal->SaveData("NOTES_PERSO", request->text);
            showNotesOver(notesFileAsBase(), notesUser_);
            dataIsLoaded();
            co_return;
        }
    }
    showOfflineNotes();
    dataIsLoaded();
}

// Without a reply: the server's notes as last synced, or, for a user never synced on this
// device, the notes file of the last download; the pending changes over them.
void csvLoader::showOfflineNotes() {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    SyncedNotes base = outbox ? outbox->synced(notesUser_) : SyncedNotes{};
    if (base.cursor == 0 && base.notes.empty()) {
        std::string local = SaveLocal ? SaveLocal->LoadLocalData("NOTES_PERSO") : std::string();
        NotesPerso.clear();
        parse(notesUser_, local, &csvLoader::NotesPersoReader);
        base = notesFileAsBase();
    }
    showNotesOver(base, notesUser_);
}

// The notes just read from a notes file, as a base without versions for the pending changes.
SyncedNotes csvLoader::notesFileAsBase() {
    SyncedNotes base;
    for (auto& [key, note] : NotesPerso) {
        SyncedNote& n = base.notes.emplace_back();
        n.key = key;
        n.text = note->sText;
    }
    return base;
}

void csvLoader::NotesPersoReader(int line_index, CsvLine line) {
    if (!checkCells(line_index, line, 2)) return;
    std::string key(line[0]);
    auto note = std::make_unique<notePerso>();
    note->Id = key;
    note->sText = replaceAll(line[1], "$'", "\"");
    if (!NotesPerso.add(key, std::move(note))) skipRow(line_index, "repeated key " + key);
}

// ---- what is shown ---------------------------------------------------------------------

void csvLoader::showNotesOf(const std::string& user) {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    if (outbox) showNotesOver(outbox->synced(user), user);
}

void csvLoader::showNotesOver(const SyncedNotes& base, const std::string& user) {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    std::vector<NoteChange> pending = outbox ? outbox->pending(user) : std::vector<NoteChange>{};
    NotesPerso.clear();
    for (notes::ShownNote& shown : notes::shownNotes(base, pending)) {
        auto note = std::make_unique<notePerso>();
        note->Id = shown.key;
        note->sText = std::move(shown.text);
        NotesPerso.add(shown.key, std::move(note));
    }
}

void csvLoader::writeLocalNotesFile() {
    try {
        CsvTextReader::WriteToFile("notesPersos.csv", notesText());
    } catch (const std::exception& e) {
        log(std::string("notes: notesPersos.csv not written: ") + e.what());
    }
}

// ---- saving ----------------------------------------------------------------------------

void csvLoader::saveNotesPerso(const std::string& sId, const std::string& sText) {
    if (notesUser_.empty()) settleNotesUser();  // a save before the notes were loaded
    else if (bInitialised && notesFileName() != notesUser_) switchNotesUser();
    // The sheets hand texts in with their quotes written as $'; the change carries real ones.
    std::string text = replaceAll(sText, "$'", "\"");
    if (text.empty()) {
        NotesPerso.erase(sId);
    } else if (notePerso* note = NotesPerso.find(sId)) {
        note->sText = sText;
    } else {
        auto created = std::make_unique<notePerso>();
        created->Id = sId;
        created->sText = sText;
        NotesPerso.add(sId, std::move(created));
    }
    if (NotesOutbox* outbox = Engine::current().notesOutbox()) {
        NoteChange change = newChange(notesUser_, sId, text, notes::baseVersion(outbox->synced(notesUser_), sId));
        if (!outbox->record(change))
            log("notes: the change of " + sId + " could not be stored for sending; it is in notesPersos.csv only");
    } else {
        log("notes: this device keeps no outbox; the change of " + sId + " is in notesPersos.csv only");
    }
    writeLocalNotesFile();
    syncNotes();
}

// ---- identity --------------------------------------------------------------------------

// The shown user follows the e-mail preference. The first address a device gets takes the
// notes written without one, as changes of that user that overwrite nothing.
void csvLoader::settleNotesUser() {
    std::string now = notesFileName();
    NotesOutbox* outbox = Engine::current().notesOutbox();
    std::string last = notesUser_.empty() && outbox ? outbox->value("user") : notesUser_;
    if (last == kAnonymous && now != kAnonymous) adoptNotes(last, now);
    notesUser_ = now;
    pullNeeded_ = true;
    if (outbox && outbox->value("user") != now) outbox->setValue("user", now);
}

void csvLoader::adoptNotes(const std::string& from, const std::string& to) {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    if (!outbox) return;
    std::vector<notes::ShownNote> written;
    if (from == notesUser_ && bInitialised) {
        for (auto& [key, note] : NotesPerso) written.push_back({key, replaceAll(note->sText, "$'", "\"")});
    } else {
        written = notes::shownNotes(outbox->synced(from), outbox->pending(from));
    }
    SyncedNotes theirs = outbox->synced(to);
    size_t adopted = 0;
    for (const notes::ShownNote& n : written) {
        NoteChange change = newChange(to, n.key, n.text, notes::baseVersion(theirs, n.key));
        if (outbox->record(change)) ++adopted;
        else log("notes: the note " + n.key + " written without an e-mail address could not be stored for " + to);
    }
    if (!written.empty()) log("notes: " + plural(adopted, "note") + " written without an e-mail address go to " + to);
}

void csvLoader::switchNotesUser() {
    settleNotesUser();
    showNotesOf(notesUser_);
    syncNotes();
}

void csvLoader::update() {
    if (!bInitialised || mainCsvLoader != this) return;
    double now = Engine::current().time();
    if (now < nextUserCheck_) return;
    nextUserCheck_ = now + notesSync.userCheckSeconds;
    if (notesFileName() != notesUser_) switchNotesUser();
}

// ---- sync ------------------------------------------------------------------------------

void csvLoader::syncNotes() {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    HttpClient* http = Engine::current().http();
    if (!outbox || !http) return;
    if (syncInFlight_ || awaitingDurable_) {
        syncAgain_ = true;
        return;
    }
    if (!outbox->durable()) {
        awaitingDurable_ = true;
        Engine::current().startSequence(this, syncWhenDurable());
        return;
    }
    sendSync();
}

// A change leaves the device only once it is on durable storage: sent earlier, a reload
// meanwhile could lose it after the server refused it.
Sequence csvLoader::syncWhenDurable() {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    double giveUp = Engine::current().time() + notesSync.durableWaitSeconds;
    WaitUntil durable([outbox, giveUp] { return outbox->durable() || Engine::current().time() >= giveUp; });
    co_await durable;
    awaitingDurable_ = false;
    if (!outbox->durable()) log("notes: the device's storage has not confirmed the outbox; sending all the same");
    sendSync();
}

void csvLoader::sendSync() {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    HttpClient* http = Engine::current().http();
    syncAgain_ = false;
    std::string user = notesUser_;
    std::vector<NoteChange> changes = outbox->pending(user);
    if (changes.empty() && !pullNeeded_) {
        std::vector<std::string> users = outbox->pendingUsers();
        if (users.empty()) return;
        user = users.front();
        changes = outbox->pending(user);
    }
    // A batch stays under the server's body limit; a change larger than a batch goes alone.
    size_t count = 0, bytes = 0;
    while (count < changes.size() && count < notesSync.maxChangesPerSync &&
           (count == 0 || bytes + changes[count].text.size() <= notesSync.maxTextBytesPerSync))
        bytes += changes[count++].text.size();
    changes.resize(count);
    notes::SyncRequest request{.user = user, .device = outbox->deviceId(), .since = outbox->synced(user).cursor,
                               .changes = changes};
    std::vector<std::string> sent;
    for (const NoteChange& c : changes) sent.push_back(c.id);
    log("notes sync: " + (sent.empty() ? std::string("asking for the notes") : "sending " + plural(sent.size(), "change")) +
        " of " + user);
    auto headers = notesHeaders();
    headers.emplace_back("Content-Type", "application/json");
    syncInFlight_ = true;
    // Bounded like the content requests: a server that stalls must not hold back every later save.
    const RequestLimits limits{.stallSeconds = contentLimits.stallSeconds,
                               .deadlineSeconds = contentLimits.deadlineSeconds};
    Engine::current().startSequence(
        this, WaitForRequest(http->post(baseURL + "data/userdata/sync", notes::writeSyncRequest(request), headers, limits),
                             user, std::move(sent)));
}

Sequence csvLoader::WaitForRequest(std::shared_ptr<WebRequest> www, std::string user, std::vector<std::string> sent) {
    WaitUntil finished([www] { return www->done; });
    co_await finished;
    syncInFlight_ = false;
    lastSync_ = www;
    refusedSession_.clear();
    if (www->status == 401)
        for (const auto& [name, value] : www->headers)
            if (name == "Authorization" && value.rfind("Bearer ", 0) == 0) refusedSession_ = value.substr(7);
    std::string why;
    size_t acked = 0;
    if (www->failed()) why = www->error;
    else if (!applySyncReply(user, sent, www->text, acked, why)) why = "reply refused: " + why;
    // What the server did not acknowledge is tried again later, not at once.
    else if (acked < sent.size()) why = "the server acknowledged " + std::to_string(acked) + " of " + plural(sent.size(), "change");
    if (why.empty()) {
        retryDelay_ = 0;
        syncNotes();  // what was saved meanwhile, or another user's changes
        co_return;
    }
    if (noSyncRoute(*www)) why += " (the server has no notes sync)";
    syncFailed(why, sent.size() - acked);
    if (syncAgain_) syncNotes();
}

// Applies a reply; false (with `why`) when it cannot be used, and the outbox stays whole.
bool csvLoader::applySyncReply(const std::string& user, const std::vector<std::string>& sent, const std::string& text,
                               size_t& ackedCount, std::string& why) {
    notes::SyncReply reply;
    if (!notes::readSyncReply(text, reply, why)) return false;
    for (const std::string& problem : reply.problems) log("notes sync: " + problem);
    // Only what this request sent can be acknowledged by its reply.
    std::vector<std::string> acked;
    for (const std::string& id : reply.acked)
        if (std::find(sent.begin(), sent.end(), id) != sent.end()) acked.push_back(id);
    NotesOutbox* outbox = Engine::current().notesOutbox();
    if (!outbox->applyReply(user, acked, reply.notes, reply.full)) return why = "the outbox could not store it", false;
    ackedCount = acked.size();
    log("WWW Ok! - result: " + std::to_string(acked.size()) + " of " + plural(sent.size(), "change") +
        " acknowledged, " + plural(reply.notes.notes.size(), "note") + " received, cursor " +
        std::to_string(reply.notes.cursor));
    if (user == notesUser_) {
        pullNeeded_ = false;
        showNotesOf(user);
        writeLocalNotesFile();
    }
    return true;
}

void csvLoader::syncFailed(const std::string& why, size_t kept) {
    NotesOutbox* outbox = Engine::current().notesOutbox();
    bool waiting = outbox && !outbox->pendingUsers().empty();
    if (!waiting) {
        log("WWW Error: " + why + "; nothing waits to be sent");
        return;
    }
    retryDelay_ = retryDelay_ == 0 ? notesSync.firstRetrySeconds : std::min(retryDelay_ * 2, notesSync.maxRetrySeconds);
    char delay[32];
    std::snprintf(delay, sizeof delay, "%g", retryDelay_);
    log("WWW Error: " + why + "; " + plural(kept, "change") + " kept, next try in " + delay + " s");
    if (retryScheduled_) return;
    retryScheduled_ = true;
    Engine::current().invoke(this, retryDelay_, [this] {
        retryScheduled_ = false;
        syncNotes();
    });
}

}  // namespace vireo
