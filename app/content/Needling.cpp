#include "content/Needling.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "content/CsvTextReader.h"

namespace vireo {

namespace {

const std::set<std::string> kToward = {"proximal", "distal", "medial", "lateral", "up", "down", "front", "back"};

float number(std::string_view cell) {
    float v = 0.0f;
    return CsvTextReader::parseNumber(cell, v) ? v : NAN;
}

// Why the facts cannot be drawn or shown, or empty.
std::string factsProblem(const Needling& n) {
    float lo = number(n.depthMin), hi = number(n.depthMax);
    if (!(lo > 0.0f && lo <= 3.0f) || !(hi > 0.0f && hi <= 3.0f)) return "depth '" + n.depthMin + "' to '" + n.depthMax + "' is not within 0 to 3 cun";
    if (lo > hi) return "depthMin " + n.depthMin + " is above depthMax " + n.depthMax;
    if (n.angle != "perpendicular" && n.angle != "oblique" && n.angle != "transverse") return "angle '" + n.angle + "' is unknown";
    if (n.angle == "perpendicular" ? !n.toward.empty() : !kToward.count(n.toward)) return "toward '" + n.toward + "' does not fit the angle";
    // A cun of the adult body lies between one and five centimetres; the cell is in decimetres.
    if (!(n.cunMetres > 0.01f && n.cunMetres < 0.05f)) return "cun is not a length of the body";
    if (!(std::abs(glm::length(n.direction) - 1.0f) < 0.01f)) return "the needle's direction is not a unit vector";
    return {};
}

}  // namespace

float Needling::minMetres() const { return number(depthMin) * cunMetres; }
float Needling::maxMetres() const { return number(depthMax) * cunMetres; }

std::string readNeedlingFacts(CsvLine line, Needling& into) {
    Needling n;
    n.directionText = into.directionText;
    n.avoid = into.avoid;
    into = n;
    const size_t end = std::min(line.size(), kNeedlingFirstCell + kNeedlingCells);
    bool any = false;
    for (size_t i = kNeedlingFirstCell; i < end; ++i) any = any || !line[i].empty();
    if (!any) return {};
    if (end - kNeedlingFirstCell < kNeedlingCells) return "needling has " + std::to_string(end - kNeedlingFirstCell) + " of its 9 cells";
    const std::string_view* c = &line[kNeedlingFirstCell];
    if (c[4] != "yes" && c[4] != "no") return "moxa '" + std::string(c[4]) + "' is neither yes nor no";
    n.depthMin = c[0];
    n.depthMax = c[1];
    n.angle = c[2];
    n.toward = c[3];
    n.moxa = c[4] == "yes";
    // The file mirrors x, as for the position: the primary marker is at -x.
    n.cunMetres = number(c[5]) / 10.0f;
    n.direction = {-number(c[6]), number(c[7]), number(c[8])};
    if (std::string why = factsProblem(n); !why.empty()) return why;
    into = n;
    return {};
}

void readNeedlingTexts(CsvLine line, Needling& into) {
    if (line.size() > kNeedlingTextFirstCell) into.directionText = line[kNeedlingTextFirstCell];
    if (line.size() > kNeedlingTextFirstCell + 1) into.avoid = line[kNeedlingTextFirstCell + 1];
}

}  // namespace vireo
