// The points' signs: the Chinese characters of each point of POINTS.csv, drawn white with a
// soft dark halo so that they read on every header colour.
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "glyphs.h"
#include "raster.h"

namespace pictures {

// Picture side in pixels: twice the 44-unit sign of the point sheet's header.
constexpr int kSignSize = 88;

struct PointSign {
    std::string id;
    std::u32string chars;
    int row = 0;  // line of the file, from 1 (the header)
};

// Resource names the atlas builds from content: letters, digits and underscores only.
bool isSafeName(const std::string& name);
std::string codePointName(char32_t c);  // "U+4E2D"

// The signs to draw, from the points file's text (columns found by the header names "Id"
// and "hanzi"). Rows that cannot give a sign are left out with a line in `problems`;
// false (and a line) when the header lacks a column.
bool readPointSigns(const std::string& csv, std::vector<PointSign>& signs, std::vector<std::string>& problems);

// Draws one sign; false with the missing characters in `missing` when the font lacks one.
bool drawSign(const Font& font, const std::u32string& chars, Canvas& out, std::u32string& missing);

// Removes from `dir` the signs (PNG files with safe names) not in `keep`, the file names of
// this run, so that the folder matches the points file; anything else there stays. Returns
// the names removed.
std::vector<std::string> removeStaleSigns(const std::filesystem::path& dir, const std::set<std::string>& keep);

}  // namespace pictures
