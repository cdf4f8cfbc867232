#include <gtest/gtest.h>

#include "content/CsvTextReader.h"
#include "content/PointColor.h"
#include "csv_reference.h"

namespace vireo {
namespace {

std::vector<std::vector<std::string>> parse(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    CsvTextReader::LoadFromString(text, [&](int index, CsvLine line) {
        EXPECT_EQ(index, static_cast<int>(lines.size()));
        lines.emplace_back(line.begin(), line.end());
    });
    return lines;
}

using Lines = std::vector<std::vector<std::string>>;

// Runs `check` once with each instruction set the processor offers the reader, then puts
// back the fastest.
template <class Check>
void withEveryInstructionSet(Check check) {
    const std::vector<std::string> sets = CsvTextReader::instructionSets();
    for (const std::string& set : sets) {
        SCOPED_TRACE("instruction set " + set);
        CsvTextReader::useInstructionSet(set);
        check();
    }
    CsvTextReader::useInstructionSet(sets.front());
}

TEST(CsvTextReader, DeliversLinesAsTheDialectSays) {
    struct Case {
        std::string text;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"a,b\nc,d", {{"a", "b"}}},
        {"a,b\nc,d,", {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d\n,", {{"a", "b"}, {"c", "d"}, {""}}},
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"\"x,y\",z\n", {{"x,y", "z"}}},
        {"\"he\"\"said\",q\n", {{"he\"said", "q"}}},
        {"ab\"c,d\"e,f\n", {{"abc,de", "f"}}},
        {"a,\"b\"", {{"a", "b"}}},
        {"a,\"b", {}},
        {"\n\n", {{""}, {""}}},
        {"a,,b\n", {{"a", "", "b"}}},
        {"", {}},
        {" a , b \n", {{" a ", " b "}}},
        {"\"multi\nline\r\",x\n", {{"multi\nline", "x"}}},
        {"é,中,ǎ\n", {{"é", "中", "ǎ"}}},
        {"\xEF\xBB\xBFId,x\n", {{"Id", "x"}}},
        {"a,\xEF\xBB\xBF\n", {{"a", "\xEF\xBB\xBF"}}},
        {"a,\"b\"\"\"", {{"a", "b\""}}},
        {"a,\"b\"\"", {}},
        {"\"\"\"\"\n", {{"\""}}},
        {"a,b\r", {}},
        {"\r\"a\r\"\r,\r\n", {{"a", ""}}},
    };
    withEveryInstructionSet([&] {
        for (auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
    });
}

// The reader works on blocks of 64 bytes in chunks of 16 KiB and carries the inside-quotes
// state and the open cell and line across them: quotes, separators and line breaks at every
// place around a block's or a chunk's edge, and cells with marks longer than a block, must
// give what a plain reading of the dialect gives.
TEST(CsvTextReader, AgreesWithACharacterByCharacterReadingAcrossBlockEdges) {
    const std::string pieces[] = {"a", "\"", "\"\"", ",", "\n", "\r", "\"x,\ny\"", "long cell text ", "é",
                                  std::string(70, 'w')};
    withEveryInstructionSet([&] {
        uint32_t seed = 17;
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            size_t length = round % 500 == 0 ? 40000 : 40 + static_cast<size_t>(round % 160);
            while (text.size() < length) {
                seed = seed * 1664525u + 1013904223u;
                text += pieces[(seed >> 16) % std::size(pieces)];
            }
            SCOPED_TRACE(text.size() > 300 ? "a long text" : text);
            ASSERT_EQ(parse(text), test::readCsvOneByOne(text));
        }
    });
}

// Cells whose quotes had to be taken out are read into one buffer per line, which grows
// while the line is read: the line's earlier cells must still be whole when it is
// delivered, and the next line must start with none of them.
TEST(CsvTextReader, UnescapedCellsStayWholeAsTheirBufferGrowsAndEndWithTheirLine) {
    std::string text;
    Lines expected(2);
    for (int i = 0; i < 40; ++i) {
        std::string word(static_cast<size_t>(i), static_cast<char>('a' + i % 26));
        text += (i ? "," : "") + ("\"" + word + "\"\"" + word + "\"");
        expected[0].push_back(word + "\"" + word);
    }
    text += "\nplain,\"x\"\"\"\n";
    expected[1] = {"plain", "x\""};
    withEveryInstructionSet([&] { EXPECT_EQ(parse(text), expected); });
}

TEST(CsvTextReader, AFailingCallbackEndsTheParse) {
    int calls = 0;
    EXPECT_THROW(CsvTextReader::LoadFromString("a\nb\nc\n",
                                               [&](int i, CsvLine) {
                                                   ++calls;
                                                   if (i == 1) throw std::runtime_error("stop");
                                               }),
                 std::runtime_error);
    EXPECT_EQ(calls, 2);
}

TEST(PointColors, NamesAndHexDigits) {
    EXPECT_EQ(stringToColor("red"), PointColor::rougeClair);
    EXPECT_EQ(stringToColor("alt_red"), PointColor::rouge);
    EXPECT_EQ(stringToColor("alt_black"), PointColor::grisFonce);
    EXPECT_EQ(stringToColor("alt_blue"), PointColor::bleu);
    EXPECT_EQ(stringToColor("Red"), PointColor::gris);
    EXPECT_EQ(stringToColor(""), PointColor::gris);

    struct Case {
        Color color;
        const char* hex;
    };
    for (auto& c : {Case{PointColor::rouge, "B20000"}, Case{PointColor::noir, "404040"}, Case{PointColor::jaune, "EAD03E"},
                    Case{PointColor::bleu, "1B89F2"}, Case{PointColor::rougeClair, "DC5D50"}, Case{PointColor::vert, "54CF64"},
                    Case{PointColor::gris, "C9C6C6"}, Case{PointColor::grisFonce, "6B5C5C"}})
        EXPECT_EQ(ColorHex::ColorToHex(c.color), c.hex);
    EXPECT_EQ(ColorHex::ColorToHex(Color32{220, 93, 80, 255}), "DC5D50");
    EXPECT_EQ(ColorHex::HexToColor("1B89F2"), (Color32{27, 137, 242, 255}));
    EXPECT_EQ(ColorHex::ColorToHex(Color{2.0f, -1.0f, 0.5f, 1.0f}), "FF007F");
}

}  // namespace
}  // namespace vireo
