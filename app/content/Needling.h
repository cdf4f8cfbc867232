// How a point is needled: the facts of its points-file row (depth range in cun, angle and
// the body direction it leans toward, moxibustion, the body's cun at the point and the
// needle's direction into the body) and the texts of its row in the points text file.
//
// The needling cells follow the cells the points reader has always read, so that an older
// file (or reader) is unaffected; a row without them is a point without needling. A row
// whose needling cells are broken keeps its point and loses its needling, with a log line.
#pragma once
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "content/CsvTextReader.h"

namespace vireo {

struct Needling {
    // Facts, from POINTS.csv.
    std::string depthMin, depthMax;  // cun, as written ("0.5")
    std::string angle;               // perpendicular | oblique | transverse
    std::string toward;              // proximal distal medial lateral up down front back; empty when perpendicular
    bool moxa = false;               // moxibustion allowed
    float cunMetres = 0.0f;          // the body's cun at the point, in scene metres
    glm::vec3 direction{0.0f};       // unit, into the body, for the primary marker (scene frame)
    // Texts, from POINTS_<language>.csv.
    std::string directionText, avoid;

    bool known() const { return cunMetres > 0.0f; }
    float minMetres() const;
    float maxMetres() const;
    // The direction for the marker on the other side of the body.
    glm::vec3 directionFor(bool mirror) const { return mirror ? glm::vec3(-direction.x, direction.y, direction.z) : direction; }
};

// The points file's needling cells, from this cell on.
inline constexpr size_t kNeedlingFirstCell = 13;
inline constexpr size_t kNeedlingCells = 9;
// The points text file's needling cells, from this cell on.
inline constexpr size_t kNeedlingTextFirstCell = 8;

// Reads the facts of a points-file row into `into`. Empty when they are fine or absent (all
// empty or missing), else why they are not used; `into` is then left without facts.
std::string readNeedlingFacts(CsvLine line, Needling& into);
// Reads the texts of a points-text row, when it has them.
void readNeedlingTexts(CsvLine line, Needling& into);

}  // namespace vireo
