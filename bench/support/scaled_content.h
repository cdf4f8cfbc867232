// A content folder like the packaged one with every point repeated `times` times: the copies
// get their own Ids and stand a few millimetres apart, so that scaling figures measure the
// real atlas with more markers.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "content/CsvTextReader.h"
#include "harness.h"

namespace vireo::bench {

inline std::string quoted(const std::string& cell) {
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

inline std::string joinRow(const std::vector<std::string>& cells) {
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) row += (i ? "," : "") + quoted(cells[i]);
    return row;
}

// Rows of `text` repeated; `vary(row, copy)` changes a copy. The header stays once.
template <class Vary>
std::string repeatRows(const std::string& text, bool endsWithLineBreak, int times, Vary vary) {
    std::vector<std::vector<std::string>> rows;
    CsvTextReader::LoadFromString(endsWithLineBreak ? text : text + ",",
                                  [&](int, CsvLine line) { rows.emplace_back(line.begin(), line.end()); });
    std::string out;
    auto add = [&](const std::vector<std::string>& cells) { out += (out.empty() ? "" : "\n") + joinRow(cells); };
    if (rows.empty()) return text;
    add(rows[0]);
    for (int copy = 0; copy < times; ++copy)
        for (size_t i = 1; i < rows.size(); ++i) {
            auto cells = rows[i];
            if (copy > 0) vary(cells, copy);
            add(cells);
        }
    return endsWithLineBreak ? out + "\n" : out;
}

inline std::filesystem::path scaledContent(int times) {
    namespace fs = std::filesystem;
    fs::path source = fs::path(VIREO_ASSETS) / "data";
    fs::path dir = test::makeTempDir("content-x" + std::to_string(times));
    fs::copy(source, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    auto renamed = [](std::vector<std::string>& cells, int copy) { cells[0] += "x" + std::to_string(copy); };
    test::writeFile(dir / "POINTS.csv",
                    repeatRows(test::readFile(source / "POINTS.csv"), false, times, [&](auto& cells, int copy) {
                        renamed(cells, copy);
                        if (cells.size() > 6) cells[6] = std::to_string(std::stod(cells[6]) + 0.05 * copy);
                    }));
    for (const char* lang : {"POINTS_EN.csv", "POINTS_FR.csv"})
        test::writeFile(dir / lang, repeatRows(test::readFile(source / lang), true, times, renamed));
    return dir;
}

}  // namespace vireo::bench
