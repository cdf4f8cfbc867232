// The point schemas and the reference charts, drawn from the model.
#pragma once

#include <string>
#include <vector>

#include "labels.h"
#include "model.h"
#include "raster.h"

namespace drawings {

struct Fonts {
    Font regular, bold;
    bool load(std::string* error);
};

// A label as drawn: its point, the number written and where it went.
struct DrawnLabel {
    std::string pointId;
    std::string text;
    vec2 anchor{0.0f};
    Box box;
};

// ---- Schemas

struct SchemaScene {
    const Point* point = nullptr;
    View view;
    Frame frame;
    struct Mark {
        const Point* point;
        vec2 pixel;
    };
    std::vector<Mark> neighbours;  // same meridian, visible in the frame
    float fieldMetres = 0.0f;
};

constexpr int kSchemaSize = 768;

// The region a schema shows around a point, in metres across.
float schemaField(const Point& point);

SchemaScene prepareSchema(const Model& model, const Point& point, int size = kSchemaSize, int supersample = 3);
// The picture in one numbering ("FR": numFr, "EN": numEn).
Image finishSchema(const SchemaScene& scene, const Fonts& fonts, const std::string& language,
                   std::vector<DrawnLabel>* labels = nullptr);

// ---- Charts

struct ChartKind {
    std::string name;      // file name stem (MeridiensFace, ...)
    vec3 toward;           // from the body to the viewer
    bool vessels = false;  // the extraordinary vessels instead of the main meridians
    bool headInset = false;  // the crowded head again, enlarged, where there is room for it
};
const std::vector<ChartKind>& chartKinds();

constexpr int kTileColumns = 2, kTileRows = 4, kTileSize = 1024;

struct ChartScene {
    const ChartKind* kind = nullptr;
    View view;
    Frame frame;
    struct Mark {
        const Point* point;
        vec3 colour;
        vec2 pixel;
    };
    std::vector<Mark> marks;          // visible markers
    std::vector<std::string> legend;  // course Ids in the legend's order
    std::vector<const Course*> courses;
    struct Inset {
        bool present = false;
        View view;  // pixels relative to rect.lo
        Frame frame;
        Box rect;                 // where it goes on the chart
        Box zoomBox;              // the region it enlarges, on the main figure
        std::vector<Mark> marks;  // visible in the inset, in chart pixels
    } inset;
};

ChartScene prepareChart(const Model& model, const ChartKind& kind, int supersample = 2);
Image finishChart(const ChartScene& scene, const Model& model, const Fonts& fonts, const std::string& language,
                  std::vector<DrawnLabel>* labels = nullptr, size_t* unplaced = nullptr);

// The course Ids a chart kind draws, present in the model.
std::vector<std::string> chartCourses(const Model& model, bool vessels);

}  // namespace drawings
