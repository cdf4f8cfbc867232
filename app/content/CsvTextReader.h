// The one reader of the atlas's comma-separated content files, and its one file write.
//
// LoadFromString reads a whole text 16 KiB at a time: it indexes each piece's structure
// first (where cells and lines end, and which cells hold quotes or carriage returns), then
// hands every line it completes to a callback as its cells, views that the callback
// converts only where it keeps them. A UTF-8 byte order mark at the very start is skipped.
// The dialect: CR is dropped everywhere; a double quote enters or leaves quotes wherever
// it stands; inside quotes a doubled quote stores one quote, and commas and line feeds are
// ordinary characters; a line is delivered at a line feed, or when the last character of
// the text closes a cell. An unfinished last cell or line is dropped, which is why loaders
// append one "," to most texts.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// A delivered line's cells. Most are views into the text itself; a cell whose quotes or
// carriage returns had to be taken out is read into the reader's own buffer. Either way
// they last until the callback returns: copy the cells you keep.
using CsvLine = std::span<const std::string_view>;
using ReadLineDelegate = std::function<void(int line_index, CsvLine line)>;

class CsvTextReader {
public:
    static void LoadFromString(std::string_view file_contents, const ReadLineDelegate& line_reader);
    // The instruction sets this processor offers the reader, fastest first; it uses the
    // first unless a test or a benchmark chooses another (an unknown name changes nothing).
    static std::vector<std::string> instructionSets();
    static void useInstructionSet(const std::string& name);
    // Writes csvtext as the whole content of file_name inside the persistent data folder.
    // Throws on failure.
    static void WriteToFile(const std::string& file_name, const std::string& csvtext);
    // A cell that is a decimal number with "." as separator, the whole cell (surrounding
    // spaces and a leading "+" allowed), finite.
    static bool parseNumber(std::string_view cell, float& out);
};

}  // namespace vireo
