#include "content/ContentCheck.h"

#include <string>

#include "content/CsvTextReader.h"
#include "devices.h"

namespace vireo {

bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (extra == 4 || i + extra >= text.size()) return false;
        unsigned long code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
        static const unsigned long smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

std::string contentProblem(std::string_view text, const ContentShape& shape) {
    if (text.empty()) return "empty";
    if (!isUtf8(text)) return "not UTF-8 text";
    if (text.find('\0') != std::string_view::npos) return "NUL characters in the text (UTF-16?)";
    std::string parsed(text);
    if (shape.appendComma) parsed += ",";
    size_t headerCells = 0;
    bool rowRead = false;
    CsvTextReader::LoadFromString(parsed, [&](int i, CsvLine line) {
        if (i == 0) headerCells = line.size();
        else if (line.size() >= shape.columns) rowRead = true;
    });
    if (headerCells < shape.columns)
        return "header has " + std::to_string(headerCells) + " cells where " + std::to_string(shape.columns) +
               " are needed";
    if (!rowRead) return "no row with " + std::to_string(shape.columns) + " cells";
    return {};
}

std::string downloadProblem(const WebRequest& reply, const ContentShape& shape) {
    if (reply.announcedBytes >= 0 && static_cast<unsigned long long>(reply.announcedBytes) != reply.receivedBytes)
        return std::to_string(reply.receivedBytes) + " bytes received where " + std::to_string(reply.announcedBytes) +
               " were announced";
    return contentProblem(reply.text, shape);
}

}  // namespace vireo
