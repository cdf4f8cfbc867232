/*
 * Reads the points' table, draws each point's characters as a sign and clears out signs that are
 * no longer wanted. readPointSigns takes the text record by record and keeps the rows with a
 * usable Id and one to four characters, adding one problem for each row it rejects. drawSign lays
 * such a row's characters out on a canvas and refuses the whole sign if the font lacks one of
 * them. removeStaleSigns needs the full set of names to keep, so it belongs after the drawing.
 */
#include "signs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace pictures {
namespace {

// One record per call; quoted cells may hold commas, doubled quotes and line breaks.
bool nextRecord(const std::string& s, size_t& at, std::vector<std::string>& cells, int& lines) {
    cells.clear();
    // A line break at the very end of the text leaves at on the size, so it does not yield an
    // extra empty record.
    if (at >= s.size()) return false;
    std::string cell;
    bool quoted = false;
    while (at < s.size()) {
        char c = s[at++];
        if (quoted) {
            // Inside quotes a doubled quote stands for one and the cell goes on; a single one
            // closes the quoted part. Thus "a ""b""" reads as a "b".
            if (c == '"' && at < s.size() && s[at] == '"') {
                cell += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++lines;
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.push_back(cell);
            cell.clear();
        } else if (c == '\n' || c == '\r') {
            // A carriage return with a line feed counts as one line end, which keeps the row
            // numbers right.
            if (c == '\r' && at < s.size() && s[at] == '\n') ++at;
            ++lines;
            break;
        } else {
            cell += c;
        }
    }
    // The loop ends at a line break or at the end of the text without storing the cell in
    // progress, so the last one is added here.
    cells.push_back(cell);
    return true;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// Pads to at least four hexadecimal digits, so the letter A gives U+0041.
std::string codePointName(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// The Id becomes a file name, so separators, dots and spaces must not pass. The ranges are spelled
// out to keep the test independent of the locale.
bool isSafeName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool readPointSigns(const std::string& csvText, std::vector<PointSign>& signs, std::vector<std::string>& problems) {
    // A byte order mark would otherwise stick to the first header cell, and "Id" would not be
    // recognised there.
    std::string csv = csvText.rfind("\xEF\xBB\xBF", 0) == 0 ? csvText.substr(3) : csvText;
    size_t at = 0;
    int lines = 0;
    std::vector<std::string> cells;
    if (!nextRecord(csv, at, cells, lines)) {
        problems.push_back("the points file is empty");
        return false;
    }
    int idCol = -1, hanziCol = -1;
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string h = trim(cells[i]);
        if (h == "Id") idCol = static_cast<int>(i);
        if (h == "hanzi") hanziCol = static_cast<int>(i);
    }
    if (idCol < 0 || hanziCol < 0) {
        problems.push_back("the points file's header has no \"Id\" or no \"hanzi\" column");
        return false;
    }
    std::set<std::string> seen;
    while (true) {
        // Taken before the read, since nextRecord moves lines past the record: the number is that
        // of the line where the record starts, even if a quoted cell spans several. After a
        // one-line header the first row is 2.
        int row = lines + 1;
        if (!nextRecord(csv, at, cells, lines)) break;
        if (cells.size() == 1 && trim(cells[0]).empty()) continue;  // blank line
        std::string where = "row " + std::to_string(row);
        // Both columns are needed, so the row must reach the one further right; cells missing
        // after it do no harm.
        if (static_cast<int>(cells.size()) <= std::max(idCol, hanziCol)) {
            problems.push_back(where + ": too few cells, no sign");
            continue;
        }
        std::string id = trim(cells[idCol]);
        if (!isSafeName(id)) {
            problems.push_back(where + ": Id \"" + id + "\" is not made of letters, digits and underscores, no sign");
            continue;
        }
        if (!seen.insert(id).second) {
            problems.push_back(where + ": Id " + id + " repeats an earlier row, the first one's sign is kept");
            continue;
        }
        PointSign s{id, {}, row};
        if (!decodeUtf8(trim(cells[hanziCol]), s.chars)) {
            problems.push_back(where + ": point " + id + " has hanzi that are not UTF-8, no sign");
            continue;
        }
        if (s.chars.empty() || s.chars.size() > 4) {
            problems.push_back(where + ": point " + id + " has " + std::to_string(s.chars.size()) +
                               " characters (1 to 4 make a sign), no sign");
            continue;
        }
        signs.push_back(std::move(s));
    }
    return true;
}

std::vector<std::string> removeStaleSigns(const std::filesystem::path& dir, const std::set<std::string>& keep) {
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return removed;
    // The paths are gathered first and deleted afterwards, so the folder does not change while it
    // is being iterated; sorting them makes the report's order steady.
    std::vector<fs::path> stale;
    for (auto& entry : fs::directory_iterator(dir, ec)) {
        const fs::path& f = entry.path();
        // Only PNG files whose names could have come from an Id are candidates, so pictures named
        // otherwise stay.
        if (entry.is_regular_file(ec) && f.extension() == ".png" && isSafeName(f.stem().string()) &&
            !keep.count(f.filename().string()))
            stale.push_back(f);
    }
    std::sort(stale.begin(), stale.end());
    for (const fs::path& f : stale)
        if (fs::remove(f, ec)) removed.push_back(f.filename().string());
    return removed;
}

// On false, missing lists the characters without a glyph, or is empty if their number was not 1 to
// 4. The canvas is touched only at the end, so a refused sign leaves it as it was.
bool drawSign(const Font& font, const std::u32string& chars, Canvas& out, std::u32string& missing) {
    missing.clear();
    for (char32_t c : chars)
        if (!font.hasGlyph(c)) missing.push_back(c);
    if (!missing.empty() || chars.empty() || chars.size() > 4) return false;
    const float size = static_cast<float>(out.width());
    // One character fills the square; more sit on a grid of two columns (one or two lines),
    // every character at the same size, a lone last one centred under the others.
    const float margin = size * 0.06f;
    const float gap = size * 0.02f;
    const size_t n = chars.size();
    Mask ink(out.width(), out.height());
    if (n == 1) {
        font.draw(chars[0], size - 2 * margin, margin, margin, ink);
    } else {
        // Half of what the margins and one gap leave. On a canvas 100 wide the margin is 6 and the
        // gap 2, so em is 43.
        float em = (size - 2 * margin - gap) * 0.5f;
        size_t rows = n <= 2 ? 1 : 2;
        // Centres the lines vertically: at that size one line starts at 28.5, two lines at 6.
        float top = (size - (rows * em + (rows - 1) * gap)) * 0.5f;
        for (size_t i = 0; i < n; ++i) {
            // The last line may hold one character, and its own width centres it. With three
            // characters on that canvas, the first two start at x = 6 and 51, the third at 28.5.
            size_t row = i / 2, inRow = std::min<size_t>(2, n - row * 2);
            float rowWidth = inRow * em + (inRow - 1) * gap;
            float x = (size - rowWidth) * 0.5f + (i % 2) * (em + gap);
            font.draw(chars[i], em, x, top + row * (em + gap), ink);
        }
    }
    // A dark halo under white strokes: legible on the light headers (grey, yellow) as on the
    // dark ones.
    Mask halo = blur(dilate(ink, size * 0.018f), std::max(1, static_cast<int>(std::lround(size * 0.01f))));
    // The halo has to go first, since the ink is composited over it.
    out.fill(halo, Colour{0.04f, 0.07f, 0.09f, 0.62f});
    out.fill(ink, Colour{1, 1, 1, 1});
    return true;
}

}  // namespace pictures
