/*
 * Turns written pinyin into syllables with tone digits, and offers small text helpers for checking
 * the result against Chinese characters. The text is decoded to code points, gathered into words
 * of plain letters that each carry a tone, and then every word is cut into syllables around its
 * marked vowels. Decoding and gathering settle capitals, combining marks and ü, so the splitter
 * sees just a to z with v for ü. The functions keep no state, and the first thing that cannot be
 * read ends the conversion with a reason.
 */
#include "pinyin.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vireo::voices {
namespace {

struct Letter {
    char c;    // a-z, v for ü
    int tone;  // 0 none, 1-4
};

struct Marked {
    char32_t cp;
    char base;
    int tone;
};

// Capitals map to small letters here, so case is lost. The last row is ü without a tone, which
// still has to become v.
constexpr Marked kMarked[] = {
    {U'ā', 'a', 1}, {U'á', 'a', 2}, {U'ǎ', 'a', 3}, {U'à', 'a', 4}, {U'Ā', 'a', 1}, {U'Á', 'a', 2},
    {U'Ǎ', 'a', 3}, {U'À', 'a', 4}, {U'ē', 'e', 1}, {U'é', 'e', 2}, {U'ě', 'e', 3}, {U'è', 'e', 4},
    {U'Ē', 'e', 1}, {U'É', 'e', 2}, {U'Ě', 'e', 3}, {U'È', 'e', 4}, {U'ī', 'i', 1}, {U'í', 'i', 2},
    {U'ǐ', 'i', 3}, {U'ì', 'i', 4}, {U'Ī', 'i', 1}, {U'Í', 'i', 2}, {U'Ǐ', 'i', 3}, {U'Ì', 'i', 4},
    {U'ō', 'o', 1}, {U'ó', 'o', 2}, {U'ǒ', 'o', 3}, {U'ò', 'o', 4}, {U'Ō', 'o', 1}, {U'Ó', 'o', 2},
    {U'Ǒ', 'o', 3}, {U'Ò', 'o', 4}, {U'ū', 'u', 1}, {U'ú', 'u', 2}, {U'ǔ', 'u', 3}, {U'ù', 'u', 4},
    {U'Ū', 'u', 1}, {U'Ú', 'u', 2}, {U'Ǔ', 'u', 3}, {U'Ù', 'u', 4}, {U'ǖ', 'v', 1}, {U'ǘ', 'v', 2},
    {U'ǚ', 'v', 3}, {U'ǜ', 'v', 4}, {U'Ǖ', 'v', 1}, {U'Ǘ', 'v', 2}, {U'Ǚ', 'v', 3}, {U'Ǜ', 'v', 4},
    {U'ü', 'v', 0}, {U'Ü', 'v', 0},
};

// Decodes UTF-8; nullopt on a malformed sequence.
std::optional<std::u32string> decode(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte tell how many bytes follow. A stray continuation byte,
        // 0x80 to 0xBF, matches no pattern and gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return std::nullopt;
        // The mask keeps the payload bits of the lead byte. For ā, bytes C4 81, it leaves 4, and 4
        // * 64 + 1 = 257 is U+0101.
        char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((c >> 6) != 2) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Covers the typographic apostrophes and hyphens and the no-break space as well as the plain ones,
// since tables often contain them.
bool isSeparator(char32_t cp) {
    return cp == U' ' || cp == U'\t' || cp == U'\'' || cp == U'-' || cp == 0x2019 || cp == 0x2018 || cp == 0x02BC ||
           cp == 0x2010 || cp == 0x2011 || cp == 0x00A0;
}

// v is a vowel here because it stands for ü. The null character would match too, but letters are
// limited to a to z before they get here.
bool isVowel(char c) { return std::strchr("aeiouv", c) != nullptr; }

std::string codePoint(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

std::string spell(const std::vector<Letter>& w, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) s += w[i].c;
    return s;
}

// Splits one written word into numbered syllables. Pinyin spelling rules make a tone mark
// enough to find a syllable's edges: before it at most one medial (i, u, ü) and the
// initial; after it at most one vowel of a diphthong (ai, ao, ei, ou) and a coda n, ng or
// r, except that a consonant followed by a vowel starts the next syllable.
bool splitWord(const std::vector<Letter>& w, std::vector<std::string>& out, std::string& error) {
    // Takes the stretch as one syllable with tone 5. Unmarked syllables written together are not
    // split, as no mark shows where they part.
    auto neutral = [&](size_t from, size_t to) {
        std::string s = spell(w, from, to);
        bool vowel = false;
        for (char c : s) vowel = vowel || isVowel(c);
        if (!vowel) {
            error = "no vowel in \"" + s + "\"";
            return false;
        }
        out.push_back(s + "5");
        return true;
    };
    auto vowelAt = [&](size_t k) { return k < w.size() && isVowel(w[k].c); };
    size_t start = 0, n = w.size();
    // Each marked vowel yields one syllable, w[b..e). `start` is the first letter not yet given
    // out, and b never moves back past it.
    for (size_t i = 0; i < n; ++i) {
        if (w[i].tone == 0) continue;
        size_t b = i;
        if (b > start && w[b - 1].tone == 0 && std::strchr("iuv", w[b - 1].c)) --b;
        if (b > start && !isVowel(w[b - 1].c)) {
            --b;
            // zh, ch and sh are initials of two letters.
            if (w[b].c == 'h' && b > start && std::strchr("zcs", w[b - 1].c)) --b;
        }
        // Letters between the last syllable and this one have no mark, so they go out first, in
        // order, as a neutral syllable.
        if (b > start && !neutral(start, b)) return false;
        size_t e = i + 1;
        if (e < n && w[e].tone == 0) {
            char v = w[i].c, t = w[e].c;
            // iu and ui normally carry the mark on their second vowel; tolerate it on the first.
            if ((v == 'a' && (t == 'i' || t == 'o')) || (v == 'e' && t == 'i') || (v == 'o' && t == 'u') ||
                (v == 'i' && t == 'u') || (v == 'u' && t == 'i'))
                ++e;
        }
        // In "fānguā" the g is followed by u, so just the n is taken, giving "fan1" and "gua1". In
        // "zhōngfǔ" the g is followed by f, so ng stays whole: "zhong1" and "fu3".
        if (e < n && w[e].c == 'n') {
            if (e + 1 < n && w[e + 1].c == 'g' && !vowelAt(e + 2))
                e += 2;
            else if (!vowelAt(e + 1))
                ++e;
        } else if (e < n && w[e].c == 'r' && !vowelAt(e + 1)) {
            // An r belongs to this syllable unless a vowel follows: "ér" gives "er2".
            ++e;
        }
        out.push_back(spell(w, b, e) + static_cast<char>('0' + w[i].tone));
        start = e;
    }
    // What remains after the last mark is neutral: "māma" gives "ma1" and "ma5". A word without
    // marks goes through here whole, and leftover consonants without a vowel are an error.
    return start >= n || neutral(start, n);
}

}  // namespace

std::optional<std::string> toneNumbers(std::string_view pinyin, std::string& error) {
    auto cps = decode(pinyin);
    if (!cps) {
        error = "not valid UTF-8";
        return std::nullopt;
    }
    // Starts with one empty word, so that there is a current word to add to. A separator opens a
    // new one just when the current word has letters, so runs of separators leave no gaps.
    std::vector<std::vector<Letter>> words(1);
    for (char32_t cp : *cps) {
        auto& w = words.back();
        if (isSeparator(cp)) {
            if (!w.empty()) words.emplace_back();
        } else if (cp >= U'a' && cp <= U'z') {
            w.push_back({static_cast<char>(cp), 0});
        } else if (cp >= U'A' && cp <= U'Z') {
            w.push_back({static_cast<char>(cp - U'A' + U'a'), 0});
        } else if (cp == 0x0304 || cp == 0x0301 || cp == 0x030C || cp == 0x0300) {
            // Combining tone mark on the letter before it.
            int tone = cp == 0x0304 ? 1 : cp == 0x0301 ? 2 : cp == 0x030C ? 3 : 4;
            // A second mark on the same vowel is refused, not allowed to replace the first.
            if (w.empty() || !isVowel(w.back().c) || w.back().tone != 0) {
                error = "tone mark " + codePoint(cp) + " not on a vowel";
                return std::nullopt;
            }
            w.back().tone = tone;
        } else if (cp == 0x0308) {
            // Changes the letter and leaves its tone alone, so the diaeresis may come before or
            // after the tone mark.
            if (w.empty() || w.back().c != 'u') {
                error = "diaeresis not on u";
                return std::nullopt;
            }
            w.back().c = 'v';
        } else {
            const Marked* m = nullptr;
            for (const auto& k : kMarked)
                if (k.cp == cp) m = &k;
            if (!m) {
                error = "unexpected character " + codePoint(cp);
                return std::nullopt;
            }
            w.push_back({m->base, m->tone});
        }
    }
    // A separator at the end leaves an empty word behind. Text made of separators alone is left
    // with no word and is an error.
    if (words.back().empty()) words.pop_back();
    if (words.empty()) {
        error = "no syllable";
        return std::nullopt;
    }
    std::vector<std::string> syllables;
    for (const auto& w : words)
        if (!splitWord(w, syllables, error)) return std::nullopt;
    std::string out;
    for (const auto& s : syllables) out += (out.empty() ? "" : " ") + s;
    return out;
}

namespace {
// Counts ideographs only; punctuation such as U+3001 lies outside these ranges.
bool isIdeograph(char32_t cp) {
    return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0x20000 && cp <= 0x3FFFF);
}
}  // namespace

std::string latinPart(std::string_view text) {
    // Cut at the first byte of a non-Latin script: CJK starts at U+2E80, three UTF-8 bytes
    // led by 0xE2 0xBA or higher; tone-marked Latin letters are all below U+0250.
    size_t cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        // 手 starts with byte 0xE6 and cuts here. A curly apostrophe, E2 80 99, has a second byte
        // below 0xBA and stays in the Latin part.
        if (b >= 0xE3 || (b == 0xE2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xBA)) {
            cut = i;
            break;
        }
    }
    std::string_view s = text.substr(0, cut);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// Malformed UTF-8 counts as 0, which the planner takes as nothing to compare with.
size_t countIdeographs(std::string_view text) {
    auto cps = decode(text);
    size_t n = 0;
    if (cps)
        for (char32_t cp : *cps) n += isIdeograph(cp) ? 1 : 0;
    return n;
}

size_t countSyllables(std::string_view numbered) {
    size_t n = 0;
    bool in = false;
    for (char c : numbered) {
        if (c != ' ' && !in) ++n;
        in = c != ' ';
    }
    return n;
}

}  // namespace vireo::voices
