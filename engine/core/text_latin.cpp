#include "core/text_latin.h"

#include <cstdint>

namespace vireo {
namespace {

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed sequence at `s` (0 when malformed) and its code point.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? c : c & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Pairs where the capital is at the even code point and the small letter just after it.
bool evenCapitalPair(uint32_t cp) {
    return (cp >= 0x0100 && cp <= 0x012F) || (cp >= 0x0132 && cp <= 0x0137) || (cp >= 0x014A && cp <= 0x0177) ||
           (cp >= 0x1E00 && cp <= 0x1E95) || (cp >= 0x1EA0 && cp <= 0x1EFF) || (cp >= 0x0460 && cp <= 0x0481) ||
           (cp >= 0x048A && cp <= 0x04BF) || (cp >= 0x04D0 && cp <= 0x052F);
}
// The same with the capital at the odd code point.
bool oddCapitalPair(uint32_t cp) {
    return (cp >= 0x0139 && cp <= 0x0148) || (cp >= 0x0179 && cp <= 0x017E) || (cp >= 0x01CD && cp <= 0x01DC) ||
           (cp >= 0x04C1 && cp <= 0x04CE);
}

void upper(std::string& out, uint32_t cp) {
    if (cp >= 'a' && cp <= 'z') return appendUtf8(out, cp - 0x20);
    if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return appendUtf8(out, cp - 0x20);
    switch (cp) {
    case 0xB5: return appendUtf8(out, 0x039C);  // micro sign: Greek capital mu
    case 0xDF: out += "SS"; return;
    case 0xFF: return appendUtf8(out, 0x0178);
    case 0x0131: out += 'I'; return;            // dotless i
    case 0x0149: appendUtf8(out, 0x02BC); out += 'N'; return;
    case 0x017F: out += 'S'; return;            // long s
    case 0x1E96: appendUtf8(out, 'H'); appendUtf8(out, 0x0331); return;
    case 0x1E97: appendUtf8(out, 'T'); appendUtf8(out, 0x0308); return;
    case 0x1E98: appendUtf8(out, 'W'); appendUtf8(out, 0x030A); return;
    case 0x1E99: appendUtf8(out, 'Y'); appendUtf8(out, 0x030A); return;
    case 0x1E9A: appendUtf8(out, 'A'); appendUtf8(out, 0x02BE); return;
    case 0x1E9B: return appendUtf8(out, 0x1E60);  // long s with dot above
    case 0x04CF: return appendUtf8(out, 0x04C0);
    }
    if (cp >= 0x0430 && cp <= 0x044F) return appendUtf8(out, cp - 0x20);
    if (cp >= 0x0450 && cp <= 0x045F) return appendUtf8(out, cp - 0x50);
    if (evenCapitalPair(cp) && (cp & 1)) return appendUtf8(out, cp - 1);
    if (oddCapitalPair(cp) && !(cp & 1)) return appendUtf8(out, cp - 1);
    appendUtf8(out, cp);
}

void lower(std::string& out, uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return appendUtf8(out, cp + 0x20);
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return appendUtf8(out, cp + 0x20);
    switch (cp) {
    case 0x0130: out += 'i'; appendUtf8(out, 0x0307); return;  // capital I with dot above
    case 0x0178: return appendUtf8(out, 0xFF);
    case 0x1E9E: return appendUtf8(out, 0xDF);  // capital sharp s
    case 0x04C0: return appendUtf8(out, 0x04CF);
    }
    if (cp >= 0x0410 && cp <= 0x042F) return appendUtf8(out, cp + 0x20);
    if (cp >= 0x0400 && cp <= 0x040F) return appendUtf8(out, cp + 0x50);
    if (evenCapitalPair(cp) && !(cp & 1)) return appendUtf8(out, cp + 1);
    if (oddCapitalPair(cp) && (cp & 1)) return appendUtf8(out, cp + 1);
    appendUtf8(out, cp);
}

template <typename Map>
std::string mapText(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size() + 4);
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        size_t n = decode(s, i, cp);
        if (n == 0) {
            out += s[i++];
            continue;
        }
        map(out, cp);
        i += n;
    }
    return out;
}

}  // namespace

std::string latinToUpper(std::string_view utf8) { return mapText(utf8, upper); }
std::string latinToLower(std::string_view utf8) { return mapText(utf8, lower); }

}  // namespace vireo
