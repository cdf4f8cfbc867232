// One face of a font file (a collection holds several), found by its family name, and its
// glyphs drawn as coverage masks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster.h"

namespace pictures {

class Font {
public:
    // Opens the face of `file` whose family name is `family` (any face when it is empty).
    // Empty optional-like result: `ok()` false and `error()` tells why.
    Font(const std::string& file, const std::string& family);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    int faceIndex() const { return face_; }
    std::vector<std::string> familyNames() const;  // one per face, in file order

    bool hasGlyph(char32_t c) const;
    // Draws `c` with an em of `em` pixels, its em box's top-left corner at (x, y) of `into`.
    void draw(char32_t c, float em, float x, float y, Mask& into) const;

private:
    std::vector<unsigned char> data_;
    struct Info;
    std::unique_ptr<Info> info_;
    int face_ = -1;
    bool ok_ = false;
    std::string error_;
};

// UTF-8 to code points; false on a malformed sequence.
bool decodeUtf8(const std::string& s, std::u32string& out);

}  // namespace pictures
