// Greedy placement of point labels: each label takes the nearest free spot around its
// point, first beside it, then further out on rings with a short leader line, never over
// another label, a leader, a point or a reserved area (title, legend).
#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace drawings {

struct Box {
    glm::vec2 lo{0.0f}, hi{0.0f};
    bool overlaps(const Box& o, float gap = 0.0f) const {
        return lo.x < o.hi.x + gap && o.lo.x < hi.x + gap && lo.y < o.hi.y + gap && o.lo.y < hi.y + gap;
    }
    bool inside(const Box& o) const { return lo.x >= o.lo.x && lo.y >= o.lo.y && hi.x <= o.hi.x && hi.y <= o.hi.y; }
};

bool segmentHitsBox(glm::vec2 a, glm::vec2 b, const Box& box);

struct LabelRequest {
    glm::vec2 anchor{0.0f};
    float anchorRadius = 4.0f;  // the point's mark
    glm::vec2 size{0.0f};       // the label's box, halo included
};

struct PlacedLabel {
    bool placed = false;
    Box box;
    bool leader = false;  // drawn from `from` (the mark's edge) to `to` (the box's edge)
    glm::vec2 from{0.0f}, to{0.0f};
};

struct PlacementOptions {
    Box bounds;                 // labels stay inside
    std::vector<Box> reserved;  // areas no label covers
    std::vector<Box> marks;     // other marks, kept clear like the points' own where possible
    float gap = 2.0f;           // pixels kept between labels
    float reach = 240.0f;       // furthest a label goes from its point
};

std::vector<PlacedLabel> placeLabels(const std::vector<LabelRequest>& requests, const PlacementOptions& options);

}  // namespace drawings
