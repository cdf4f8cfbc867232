// Pinyin as the speech synthesiser's Mandarin voice reads it: tone marks become a digit
// after each syllable ("zhōng fǔ" -> "zhong1 fu3"), ü becomes v, unmarked syllables get
// the neutral tone 5, and syllables are separated by single spaces.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vireo::voices {

// Accepts tone marks precomposed or as combining marks, capitals, ü/v, and spaces,
// apostrophes and hyphens between syllables. Syllables written together are split where a
// tone mark shows where one ends. Anything else (digits, other letters, an empty text)
// gives nullopt and says why in `error`.
std::optional<std::string> toneNumbers(std::string_view pinyin, std::string& error);

// The leading Latin part of a text such as "shǒu tài yīn fèi jīng 手太阴肺经", trimmed.
std::string latinPart(std::string_view text);

// Number of CJK ideographs in a UTF-8 text (one per spoken syllable in a point's name).
size_t countIdeographs(std::string_view text);

// Number of syllables in a text made by toneNumbers.
size_t countSyllables(std::string_view numbered);

}  // namespace vireo::voices
