// The alternative locations: their file (positions common to both languages, a text
// column per language), read after the points text so that every row finds its point, and
// their ring markers.
#include "content/CsvTextReader.h"
#include "content/csvLoader.h"
#include "engine.h"
#include "render/renderer.h"

namespace vireo {

namespace {

constexpr size_t kAlternativeCells = 11;
constexpr size_t kFrenchText = 9, kEnglishText = 10;
// Lifted off the skin by about its tube, so that the skin's curve does not swallow the ring.
constexpr float kRingLift = 0.001f;

// The rotation that turns the ring's axis (+Y) to the skin's normal.
glm::quat facing(glm::vec3 normal) {
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    float d = glm::dot(up, normal);
    if (d < -0.9999f) return glm::angleAxis(glm::pi<float>(), glm::vec3(1.0f, 0.0f, 0.0f));
    return glm::normalize(glm::quat(1.0f + d, glm::cross(up, normal)));
}

}  // namespace

Sequence csvLoader::loadAlternatives() {
    return runStep({.startMessage = "loadAlternatives...",
                    .path = "data/ALTERNATIVES.csv",
                    .key = "ALTERNATIVES",
                    .reader = &csvLoader::AlternativesReader,
                    .appendComma = true,
                    .next = &csvLoader::startMeridians,
                    .columns = kAlternativeCells,
                    .optional = true});
}

void csvLoader::startAlternatives() { Engine::current().startSequence(this, loadAlternatives()); }

AlternativeLocation* csvLoader::askForAlternativeData(const std::string& sId) { return newAlternatives.find(sId); }

std::vector<AlternativeLocation*> csvLoader::alternativesOf(const AcupunturePoint& point) {
    std::vector<AlternativeLocation*> out;
    for (auto& [id, a] : newAlternatives)
        if (a->point == point.Id) out.push_back(a.get());
    return out;
}

void csvLoader::AlternativesReader(int line_index, CsvLine line) {
    if (line_index < 1 || !checkCells(line_index, line, kAlternativeCells)) return;
    float v[6];
    for (size_t i = 0; i < 6; ++i)
        if (!CsvTextReader::parseNumber(line[3 + i], v[i])) {
            skipRow(line_index, "position or normal is not a number");
            return;
        }
    std::string id(line[0]), pointId(line[1]);
    AcupunturePoint* point = askForPointData(pointId);
    if (!point) {
        skipRow(line_index, "no point " + pointId);
        return;
    }
    if (newAlternatives.contains(id)) {
        skipRow(line_index, "repeated Id " + id);
        return;
    }
    auto alt = std::make_unique<AlternativeLocation>();
    alt->Id = id;
    alt->point = pointId;
    alt->source = line[2];
    alt->localisation = line[languageShort == "FR" ? kFrenchText : kEnglishText];
    // The file mirrors x like the points file: the primary ring on the point's primary side.
    alt->position = {-v[0] / 10, v[1] / 10, v[2] / 10};
    glm::vec3 normal(-v[3], v[4], v[5]);
    alt->normal = glm::length(normal) > 0.1f ? glm::normalize(normal) : glm::vec3(0.0f, 1.0f, 0.0f);
    alt->ring = placeRing(*alt, alt->position, alt->normal, point->color, PointGroup);
    if (point->pointSphereMirror) {
        glm::vec3 mirrored(-alt->normal.x, alt->normal.y, alt->normal.z);
        alt->ringMirror = placeRing(*alt, {-alt->position.x, alt->position.y, alt->position.z}, mirrored, point->color,
                                    PointMirrorGroup);
    }
    newAlternatives.add(id, std::move(alt));
}

SceneObject* csvLoader::placeRing(const AlternativeLocation& location, glm::vec3 at, glm::vec3 normal, const Color& color,
                                  SceneObject* group) {
    Scene* scene = Engine::current().scene();
    if (!alternativeTemplate || !scene) return nullptr;
    SceneObject* ring = scene->instantiate(*alternativeTemplate, nullptr, at + normal * kRingLift, facing(normal));
    ring->name = location.Id;
    if (auto* r = ring->get<MeshRenderer>()) r->material().setColor(color);
    if (group) ring->setParent(group);
    ring->setActive(showAlternatives);
    return ring;
}

}  // namespace vireo
