#include "glyphs.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "stb_truetype.h"

namespace pictures {

struct Font::Info {
    stbtt_fontinfo font{};
    float ascent = 0, descent = 0;  // of the em box, in font units
};

namespace {
// A face's family name from its name table (Windows Unicode first, then Macintosh Roman).
std::string familyOf(const stbtt_fontinfo& f) {
    int len = 0;
    if (const char* s = stbtt_GetFontNameString(&f, &len, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                                STBTT_MS_LANG_ENGLISH, 1)) {
        std::string out;
        for (int i = 0; i + 1 < len; i += 2) {
            unsigned c = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return out;
    }
    if (const char* s = stbtt_GetFontNameString(&f, &len, STBTT_PLATFORM_ID_MAC, STBTT_MAC_EID_ROMAN,
                                                STBTT_MAC_LANG_ENGLISH, 1))
        return std::string(s, static_cast<size_t>(len));
    return {};
}
}  // namespace

Font::Font(const std::string& file, const std::string& family) : info_(std::make_unique<Info>()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error_ = "cannot read the font " + file;
        return;
    }
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    int faces = stbtt_GetNumberOfFonts(data_.data());
    if (faces <= 0) {
        error_ = file + " is not a font stb_truetype reads";
        return;
    }
    for (int i = 0; i < faces; ++i) {
        int offset = stbtt_GetFontOffsetForIndex(data_.data(), i);
        stbtt_fontinfo f{};
        if (offset < 0 || !stbtt_InitFont(&f, data_.data(), offset)) continue;
        if (!family.empty() && familyOf(f) != family) continue;
        info_->font = f;
        face_ = i;
        break;
    }
    if (face_ < 0) {
        error_ = "no face named \"" + family + "\" in " + file;
        return;
    }
    int typoAscent = 0, typoDescent = 0, gap = 0;
    if (stbtt_GetFontVMetricsOS2(&info_->font, &typoAscent, &typoDescent, &gap) && typoAscent > typoDescent) {
        info_->ascent = static_cast<float>(typoAscent);
        info_->descent = static_cast<float>(typoDescent);
    } else {
        int a = 0, d = 0, g = 0;
        stbtt_GetFontVMetrics(&info_->font, &a, &d, &g);
        info_->ascent = static_cast<float>(a);
        info_->descent = static_cast<float>(d);
    }
    ok_ = true;
}

Font::~Font() = default;

std::vector<std::string> Font::familyNames() const {
    std::vector<std::string> names;
    if (data_.empty()) return names;
    int faces = stbtt_GetNumberOfFonts(data_.data());
    for (int i = 0; i < faces; ++i) {
        stbtt_fontinfo f{};
        int offset = stbtt_GetFontOffsetForIndex(data_.data(), i);
        names.push_back(offset >= 0 && stbtt_InitFont(&f, data_.data(), offset) ? familyOf(f) : std::string());
    }
    return names;
}

bool Font::hasGlyph(char32_t c) const { return ok_ && stbtt_FindGlyphIndex(&info_->font, static_cast<int>(c)) != 0; }

void Font::draw(char32_t c, float em, float x, float y, Mask& into) const {
    if (!ok_) return;
    const stbtt_fontinfo& f = info_->font;
    int glyph = stbtt_FindGlyphIndex(&f, static_cast<int>(c));
    if (!glyph) return;
    // The em box (typographic ascent to descent) is scaled to `em` pixels.
    float scale = em / (info_->ascent - info_->descent);
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&f, glyph, &advance, &bearing);
    float ox = x + (em - advance * scale) * 0.5f, oy = y + info_->ascent * scale;
    float ix = std::floor(ox), iy = std::floor(oy);
    float sx = ox - ix, sy = oy - iy;
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBoxSubpixel(&f, glyph, scale, scale, sx, sy, &x0, &y0, &x1, &y1);
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return;
    std::vector<unsigned char> bitmap(static_cast<size_t>(w) * h, 0);
    stbtt_MakeGlyphBitmapSubpixel(&f, bitmap.data(), w, h, w, scale, scale, sx, sy, glyph);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int px = static_cast<int>(ix) + x0 + i, py = static_cast<int>(iy) + y0 + j;
            if (px < 0 || py < 0 || px >= into.width || py >= into.height) continue;
            float& d = into.at(px, py);
            d = std::max(d, bitmap[static_cast<size_t>(j) * w + i] / 255.0f);
        }
}

bool decodeUtf8(const std::string& s, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return false;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            c = (c << 6) | (n & 0x3F);
        }
        // Overlong forms, surrogates and values past the Unicode range are refused.
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        out.push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

}  // namespace pictures
