// Feeds arbitrary bodies to the server's readers of note changes: the sync
// request reader (with the reply written from what it read) and the notes
// file reader of old uploads, which must read a file as the atlas itself does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/CsvTextReader.h"
#include "notes_csv.h"
#include "notes_sync.h"

using namespace vireo;
using namespace vireo::server::detail;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

void checkSyncRequest(std::string_view body) {
    const auto read = readSyncRequest(body);
    const SyncRequest* request = std::get_if<SyncRequest>(&read);
    if (request == nullptr) {
        require(!std::get<std::string>(read).empty());
        return;
    }
    require(!request->device.empty() && request->device != kLegacyDevice && request->since >= 0);
    SyncResult result;
    for (const NoteChange& c : request->changes) {
        require(!c.id.empty() && isWritableNoteKey(c.key) && c.device == request->device && c.base >= 0 && c.made >= 0);
        require(!c.deleted || c.text.empty());
        result.acked.push_back(c.id);
        result.notes.push_back({c.key, {c.text, c.deleted, c.base, c.made, c.device}});
    }
    const nlohmann::json reply = nlohmann::json::parse(writeSyncReply(result), nullptr, false);
    require(reply.is_object() && reply["notes"].size() == request->changes.size());
}

// The notes the atlas reads from a file: the first row of each key with a key
// and a text, quotes written as $' turned back.
std::vector<CsvNote> atlasNotes(std::string_view file) {
    std::vector<CsvNote> notes;
    std::map<std::string, bool> seen;
    CsvTextReader::LoadFromString(file, [&](int, CsvLine cells) {
        if (cells.size() < 2) return;
        std::string key(cells[0]);
        if (seen.count(key)) return;
        seen[key] = true;
        if (isWritableNoteKey(key)) notes.push_back({key, replaceAll(std::string(cells[1]), "$'", "\"")});
    });
    return notes;
}

bool sameNotes(const std::vector<CsvNote>& a, const std::vector<CsvNote>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].text != b[i].text) return false;
    return true;
}

void checkNotesFile(std::string_view file) {
    const CsvNotes read = readNotesCsv(file);
    // Both readers skip one byte order mark at the start, no more.
    require(sameNotes(read.notes, atlasNotes(file)));
    // Written back and read again: the same notes, every row readable.
    std::vector<StoredNote> stored;
    for (const CsvNote& n : read.notes) stored.push_back({n.key, {.text = n.text}});
    const CsvNotes again = readNotesCsv(notesCsv(stored));
    require(again.skipped.empty() && sameNotes(again.notes, read.notes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkSyncRequest(input);
    checkNotesFile(input);
    return 0;
}
