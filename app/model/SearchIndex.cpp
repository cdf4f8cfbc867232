#include "model/SearchIndex.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "content/csvLoader.h"
#include "core/static_state.h"
#include "core/text.h"

namespace vireo {

namespace {

// ---- folding ---------------------------------------------------------------------------

bool isCjk(char32_t c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000; }

// What separates words (and is dropped from the compact form): ASCII punctuation and
// spaces, and the quotes, dashes and dots of French and Chinese texts.
bool isSeparator(char32_t c) {
    if (c < 0x80) return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    switch (c) {
    case 0x00A0: case 0x00AB: case 0x00BB: case 0x00B7: case 0x2010: case 0x2011: case 0x2013: case 0x2014:
    case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2026: case 0x3000: case 0x3001: case 0x3002:
        return true;
    default:
        return false;
    }
}

// The folded words of a text, in order.
std::vector<std::u32string> foldedWords(std::string_view text) {
    std::vector<std::u32string> words(1);
    for (char32_t c : codePoints(foldForSearch(text))) {
        if (!isSeparator(c)) words.back() += c;
        else if (!words.back().empty()) words.emplace_back();
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

std::string joined(const std::vector<std::u32string>& words) {
    std::u32string all;
    for (const auto& w : words) all += w;
    return utf8(all);
}

// The byte offsets in joined(words) at which the second and later words start.
std::vector<size_t> wordStarts(const std::vector<std::u32string>& words) {
    std::vector<size_t> starts;
    size_t at = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) starts.push_back(at += utf8(words[i]).size());
    return starts;
}

bool hasDigit(const std::u32string& w) {
    return std::any_of(w.begin(), w.end(), [](char32_t c) { return c >= '0' && c <= '9'; });
}
bool hasCjk(const std::u32string& w) { return std::any_of(w.begin(), w.end(), isCjk); }

// A word long enough for a typing slip to be forgiven: five letters, no digits.
bool slipTolerant(const std::u32string& w) { return w.size() >= 5 && !hasDigit(w) && !hasCjk(w); }

// Pinyin also written with v for ü (lv for lü), as keyboards without ü have it.
std::string umlautAsV(std::string_view text) {
    static const std::u32string umlauts = U"üÜǖǘǚǜǕǗǙǛ";
    std::string out;
    bool changed = false;
    for (char32_t c : codePoints(text)) {
        if (umlauts.find(c) != std::u32string::npos) {
            out += 'v';
            changed = true;
        } else {
            appendUtf8(out, c);
        }
    }
    return changed ? out : std::string();
}

// One edit apart: a letter changed, added or dropped, or two neighbours swapped.
bool withinOneEdit(const std::u32string& a, const std::u32string& b) {
    const std::u32string& shorter = a.size() <= b.size() ? a : b;
    const std::u32string& longer = a.size() <= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1) return false;
    size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    if (i == shorter.size()) return true;
    if (shorter.size() == longer.size()) {
        if (shorter.compare(i + 1, std::u32string::npos, longer, i + 1, std::u32string::npos) == 0) return true;
        return i + 1 < shorter.size() && shorter[i] == longer[i + 1] && shorter[i + 1] == longer[i] &&
               shorter.compare(i + 2, std::u32string::npos, longer, i + 2, std::u32string::npos) == 0;
    }
    return shorter.compare(i, std::u32string::npos, longer, i + 1, std::u32string::npos) == 0;
}

// ---- index -----------------------------------------------------------------------------

// Where a key comes from; within one kind of match the smaller comes first.
enum class Source : uint8_t { main, otherNumbering, variant, mixedVariant };
// How an item matched; the smaller comes first.
enum class Match : uint8_t { plain, exact, prefix, contains, near, none };

// A compact folded text with the places where its words met.
struct Key {
    std::string text;
    Source source;
    std::vector<size_t> starts = {};  // byte offsets of the second and later words

    // A text found inside the key counts unless it starts inside one word and runs on into
    // the next: "sanli" is in "zusanli", but "san" is not in "hands and feet".
    bool holds(const std::string& q) const {
        for (size_t at = text.find(q); at != std::string::npos; at = text.find(q, at + 1)) {
            auto next = std::upper_bound(starts.begin(), starts.end(), at);
            bool atWordStart = at == 0 || std::binary_search(starts.begin(), starts.end(), at);
            if (atWordStart || next == starts.end() || *next >= at + q.size()) return true;
        }
        return false;
    }
    Match match(const std::string& q) const {
        if (text == q) return Match::exact;
        if (text.compare(0, q.size(), q) == 0) return Match::prefix;
        return holds(q) ? Match::contains : Match::none;
    }
};

struct Entry {
    std::string id;                      // the registry key
    std::vector<std::string> plain;      // lower-cased fields of the plain rule
    std::vector<Key> keys = {};          // compact folded forms
    std::string allKeys = {};            // the keys one after another, each ended by a newline
    std::vector<std::u32string> words = {};  // folded words a typing slip may hit

    void addKey(const std::string& text, Source source, std::vector<size_t> starts = {}) {
        if (text.empty()) return;
        for (const Key& k : keys)
            if (k.text == text) return;  // added first from a better source
        keys.push_back({text, source, std::move(starts)});
        allKeys += text + '\n';
    }
    void addWord(std::u32string w) {
        if (w.size() >= 4 && !hasDigit(w) && !hasCjk(w) && std::find(words.begin(), words.end(), w) == words.end())
            words.push_back(std::move(w));
    }
    // A name: its compact form, and its words for slips.
    void addName(std::string_view text, Source source) {
        auto words = foldedWords(text);
        addKey(joined(words), source, wordStarts(words));
        for (auto& w : words) addWord(w);
        addWord(codePoints(joined(words)));
    }
    // A Chinese name: the pinyin (also with v for ü) and each run of characters apart.
    void addChinese(std::string_view text) {
        std::vector<std::u32string> pinyin;
        for (auto& w : foldedWords(text)) {
            if (hasCjk(w)) addKey(utf8(w), Source::main);
            else pinyin.push_back(w);
        }
        std::string latin;
        for (auto& w : pinyin) latin += utf8(w) + " ";
        if (latin.empty()) return;
        addName(latin, Source::main);
        std::string v = umlautAsV(text);
        if (!v.empty()) addChinese(v);
    }
};

// A channel number split into its code and its number: "ST36", "36E", "Liv3".
struct ChannelNumber {
    std::string code, number;
    bool codeFirst = true;
    bool valid() const { return !code.empty() && !number.empty(); }
};

ChannelNumber splitNumber(const std::string& text) {
    std::string folded = SearchIndex::compact(text);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t firstDigit = 0;
    while (firstDigit < folded.size() && !isDigit(folded[firstDigit])) ++firstDigit;
    ChannelNumber n;
    if (firstDigit > 0) {
        n.code = folded.substr(0, firstDigit);
        n.number = folded.substr(firstDigit);
        if (!std::all_of(n.number.begin(), n.number.end(), isDigit)) return {};
        return n;
    }
    size_t firstLetter = 0;
    while (firstLetter < folded.size() && isDigit(folded[firstLetter])) ++firstLetter;
    n.number = folded.substr(0, firstLetter);
    n.code = folded.substr(firstLetter);
    n.codeFirst = false;
    if (std::any_of(n.code.begin(), n.code.end(), isDigit)) return {};
    return n;
}

struct Index {
    std::vector<Entry> points, meridians, pathologies;
    std::string nomenclature, language;
    size_t pointCount = 0, meridianCount = 0, pathologyCount = 0;
    bool built = false;
};

Index& index() {
    static Index instance;
    return instance;
}

StaticReset resetSearchIndex{[] { index() = Index{}; }};

// The point's number in every numbering: as written, code and number swapped, and the
// French code before the international number.
void addNumbers(Entry& e, const AcupunturePoint& p) {
    for (const std::string* n : {&p.numInt, &p.numFr, &p.numEn}) e.addKey(SearchIndex::compact(*n), Source::otherNumbering);
    for (const std::string* n : {&p.numInt, &p.numFr, &p.numEn}) {
        ChannelNumber c = splitNumber(*n);
        if (c.valid()) e.addKey(c.codeFirst ? c.number + c.code : c.code + c.number, Source::variant);
    }
    ChannelNumber fr = splitNumber(p.numFr), intl = splitNumber(p.numInt);
    if (fr.valid() && intl.valid()) e.addKey(fr.code + intl.number, Source::mixedVariant);
}

Entry pointEntry(const AcupunturePoint& p) {
    Entry e{.id = p.Id, .plain = {toLower(p.nomenclature), toLower(p.chineseName)}};
    e.addKey(SearchIndex::compact(p.nomenclature), Source::main);
    e.addChinese(p.chineseName);
    e.addChinese(p.hanzi);
    addNumbers(e, p);
    return e;
}

// The channel codes of each meridian, as its points' numbers carry them ("st", "e").
std::map<std::string, std::set<std::string>> channelCodes() {
    std::map<std::string, std::set<std::string>> codes;
    for (auto& [id, p] : csvLoader::newPoints)
        for (const std::string* n : {&p->numInt, &p->numFr, &p->numEn})
            if (ChannelNumber c = splitNumber(*n); c.valid()) codes[p->meridien].insert(c.code);
    return codes;
}

Entry meridianEntry(const Meridian& m, const std::set<std::string>* codes) {
    Entry e{.id = m.Id, .plain = {toLower(m.name), toLower(m.Id)}};
    e.addName(m.name, Source::main);
    e.addName(m.shortname, Source::main);
    e.addKey(SearchIndex::compact(m.Id), Source::main);
    e.addChinese(m.chinese);
    if (codes)
        for (const std::string& c : *codes) e.addKey(c, Source::otherNumbering);
    return e;
}

Entry pathologyEntry(const Pathologie& p) {
    Entry e{.id = p.name, .plain = {toLower(p.name)}};
    e.addName(p.name, Source::main);
    return e;
}

bool stale() {
    const Index& i = index();
    return !i.built || i.nomenclature != csvLoader::nomenclature || i.language != csvLoader::languageShort ||
           i.pointCount != csvLoader::newPoints.size() || i.meridianCount != csvLoader::newMeridiens.size() ||
           i.pathologyCount != csvLoader::newPathologies.size();
}

// ---- matching --------------------------------------------------------------------------

struct Query {
    std::string plain;                  // lower-cased, for the plain rule
    std::string compact;                // folded, without separators
    std::u32string whole;               // the compact form, for slips
    std::vector<std::u32string> words;  // folded words
    std::vector<std::string> wordsUtf8;

    explicit Query(const std::string& keyword)
        : plain(toLower(keyword)), words(foldedWords(keyword)) {
        compact = joined(words);
        whole = codePoints(compact);
        for (auto& w : words) wordsUtf8.push_back(utf8(w));
    }
};

struct Rank {
    Match match = Match::none;
    Source source = Source::main;
    bool operator<(const Rank& o) const { return match != o.match ? match < o.match : source < o.source; }
};

bool slipOf(const Entry& e, const std::u32string& w) {
    return slipTolerant(w) && std::any_of(e.words.begin(), e.words.end(), [&](const auto& x) { return withinOneEdit(w, x); });
}

bool inSomeKey(const Entry& e, const std::string& w) {
    return std::any_of(e.keys.begin(), e.keys.end(), [&](const Key& k) { return k.holds(w); });
}

// A slip in the whole keyword, or every word of it found in the item (some with a slip).
bool nearMatch(const Entry& e, const Query& q) {
    if (slipOf(e, q.whole)) return true;
    if (q.words.size() < 2) return false;
    for (size_t i = 0; i < q.words.size(); ++i)
        if (!inSomeKey(e, q.wordsUtf8[i]) && !slipOf(e, q.words[i])) return false;
    return true;
}

Rank rankOf(const Entry& e, const Query& q) {
    for (const std::string& field : e.plain)
        if (field.find(q.plain) != std::string::npos) return {Match::plain, Source::main};
    // Most items hold the keyword in none of their keys: one pass over them all tells.
    if (q.compact.empty()) return {};
    Rank best;
    if (e.allKeys.find(q.compact) == std::string::npos) return nearMatch(e, q) ? Rank{Match::near, Source::main} : best;
    for (const Key& k : e.keys)
        if (Rank r{k.match(q.compact), k.source}; r < best) best = r;
    if (best.match != Match::none) return best;
    if (nearMatch(e, q)) return {Match::near, Source::main};
    return {};
}

// The registry keys of the matching entries, best first, ties in registry order.
std::vector<const std::string*> ranked(const std::vector<Entry>& entries, const std::string& keyword) {
    Query q(keyword);
    std::vector<std::pair<Rank, const std::string*>> found;
    for (const Entry& e : entries)
        if (Rank r = rankOf(e, q); r.match != Match::none) found.emplace_back(r, &e.id);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const std::string*> ids;
    for (auto& [rank, id] : found) ids.push_back(id);
    return ids;
}

template <class Record>
std::vector<Record*> lookUp(const std::vector<Entry>& entries, const OrderedMap<Record>& registry, const std::string& keyword) {
    if (stale()) SearchIndex::build();
    std::vector<Record*> records;
    for (const std::string* id : ranked(entries, keyword))
        if (Record* r = registry.find(*id)) records.push_back(r);
    return records;
}

}  // namespace

std::string SearchIndex::compact(std::string_view text) { return joined(foldedWords(text)); }

bool SearchIndex::longEnoughToSearch(std::string_view text) { return codePoints(compact(text)).size() >= 2; }

void SearchIndex::clear() { index() = Index{}; }

void SearchIndex::build() {
    Index& i = index();
    i = Index{};
    for (auto& [id, p] : csvLoader::newPoints) i.points.push_back(pointEntry(*p));
    auto codes = channelCodes();
    for (auto& [id, m] : csvLoader::newMeridiens) {
        auto found = codes.find(id);
        i.meridians.push_back(meridianEntry(*m, found == codes.end() ? nullptr : &found->second));
    }
    for (auto& [name, p] : csvLoader::newPathologies) i.pathologies.push_back(pathologyEntry(*p));
    i.nomenclature = csvLoader::nomenclature;
    i.language = csvLoader::languageShort;
    i.pointCount = csvLoader::newPoints.size();
    i.meridianCount = csvLoader::newMeridiens.size();
    i.pathologyCount = csvLoader::newPathologies.size();
    i.built = true;
}

std::vector<AcupunturePoint*> SearchIndex::findPoints(const std::string& keyword) {
    return lookUp(index().points, csvLoader::newPoints, keyword);
}
std::vector<Meridian*> SearchIndex::findMeridians(const std::string& keyword) {
    return lookUp(index().meridians, csvLoader::newMeridiens, keyword);
}
std::vector<Pathologie*> SearchIndex::findPathologies(const std::string& keyword) {
    return lookUp(index().pathologies, csvLoader::newPathologies, keyword);
}

}  // namespace vireo
