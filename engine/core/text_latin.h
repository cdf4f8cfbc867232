// Case mapping without ICU, for the builds that have no ICU (the web). It follows ICU's
// root-locale full mapping for Basic Latin, Latin-1 Supplement, Latin Extended-A, the
// pinyin tone letters (U+01CD-U+01DC), Latin Extended Additional and basic Cyrillic;
// every other code point, and malformed bytes, pass through unchanged.
#pragma once
#include <string>
#include <string_view>

namespace vireo {

std::string latinToUpper(std::string_view utf8);
std::string latinToLower(std::string_view utf8);

}  // namespace vireo
