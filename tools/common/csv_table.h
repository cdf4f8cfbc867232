// The content tables as rows of cells, for the generators: commas, quoted cells with
// doubled quotes and line breaks, CR ignored. The atlas itself reads them with its own
// streaming reader; this one keeps the generators free of the app.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vireo::tools {

std::vector<std::vector<std::string>> parseCsv(std::string_view text);

}  // namespace vireo::tools
