// What the drawings show, read from the shipped assets: the skin, the reference points
// inside the body, the meridian tubes (with their mirror copies, as the atlas makes them),
// the points with both markers and the meridian names of each language.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "bvh.h"
#include "mesher.h"

namespace drawings {

using glm::vec2;
using glm::vec3;

struct Marker {
    vec3 position{0.0f};
    vec3 normal{0.0f, 0.0f, 1.0f};  // skin normal under the marker
};

struct Point {
    std::string id, numFr, numEn, numInt, meridian;
    std::vector<std::string> vessels;
    vec3 colour{0.5f};               // the meridian colour as the atlas shows it
    std::vector<Marker> markers;     // primary (the file's x negated), then the mirror one
    vec3 facing{0.0f, 0.0f, 1.0f};   // the direction the atlas turns the camera to face it
    const std::string& number(const std::string& language) const { return language == "FR" ? numFr : numEn; }
};

struct Course {
    std::string id;
    vec3 colour{0.5f};
    bodygen::Mesh mesh;  // world metres, both sides
};

struct Model {
    bodygen::Mesh skin;
    std::unique_ptr<bodygen::TriangleBvh> skinBvh;
    std::vector<vec3> centrals;
    std::vector<Point> points;
    std::map<std::string, Course> courses;
    // meridian Id -> short name, per language code ("FR", "EN")
    std::map<std::string, std::map<std::string, std::string>> names;
    std::vector<std::string> meridianOrder;  // Ids in the meridians file's order

    const Point* find(const std::string& id) const;
};

// The atlas's colour for a colour name of the content files (unknown names: its grey).
vec3 atlasColour(const std::string& name);

// A name that can be used as a file name as it is.
bool safeFileName(const std::string& name);

// Reads <assets>/data/*.csv and <assets>/models/{body_HD,meridians}.glb. Problems that leave
// a point or a course out are appended to `log`; false when nothing usable was read.
bool loadModel(const std::string& assets, Model& model, std::vector<std::string>& log);

}  // namespace drawings
