#include "labels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace drawings {

using glm::vec2;

bool segmentHitsBox(vec2 a, vec2 b, const Box& box) {
    // Liang-Barsky clipping of the segment against the box.
    float t0 = 0.0f, t1 = 1.0f;
    vec2 d = b - a;
    const float p[4] = {-d.x, d.x, -d.y, d.y};
    const float q[4] = {a.x - box.lo.x, box.hi.x - a.x, a.y - box.lo.y, box.hi.y - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f) return false;
            continue;
        }
        float t = q[i] / p[i];
        if (p[i] < 0.0f) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

namespace {

Box centredBox(vec2 c, vec2 size) { return {c - size * 0.5f, c + size * 0.5f}; }

vec2 nearestOnBox(const Box& b, vec2 p) { return glm::clamp(p, b.lo, b.hi); }

Box shrink(const Box& b, float by) { return {b.lo + vec2(by), b.hi - vec2(by)}; }

}  // namespace

std::vector<PlacedLabel> placeLabels(const std::vector<LabelRequest>& req, const PlacementOptions& opt) {
    const size_t n = req.size();
    std::vector<PlacedLabel> out(n);
    std::vector<Box> marks(n);
    for (size_t i = 0; i < n; ++i) marks[i] = centredBox(req[i].anchor, vec2(2.0f * req[i].anchorRadius + 2.0f));

    // Crowded points choose first: a lone point finds room anywhere.
    std::vector<int> crowd(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j && glm::distance(req[i].anchor, req[j].anchor) < 80.0f) ++crowd[i];
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return crowd[a] > crowd[b]; });

    std::vector<size_t> done;
    // pass 0: clear of every mark and leader; 1: may cover other marks; 2: leaders may pass
    // under other labels (the labels are drawn over the leaders).
    auto freeSpot = [&](size_t i, const Box& box, bool leader, vec2 from, vec2 to, int pass) {
        const bool avoidMarks = pass == 0, avoidLeaders = pass < 2;
        if (!box.inside(opt.bounds)) return false;
        for (const auto& r : opt.reserved)
            if (box.overlaps(r)) return false;
        for (size_t j : done) {
            const PlacedLabel& o = out[j];
            if (box.overlaps(o.box, opt.gap)) return false;
            if (avoidLeaders && o.leader && segmentHitsBox(o.from, o.to, box)) return false;
            if (avoidLeaders && leader && segmentHitsBox(from, to, shrink(o.box, 1.0f))) return false;
        }
        if (avoidMarks)
            for (const auto& m : opt.marks)
                if (box.overlaps(m) || (leader && segmentHitsBox(from, to, shrink(m, 1.0f)))) return false;
        if (avoidMarks)
            for (size_t j = 0; j < n; ++j) {
                if (j == i) continue;
                if (box.overlaps(marks[j])) return false;
                if (leader && segmentHitsBox(from, to, shrink(marks[j], 1.0f))) return false;
            }
        return true;
    };

    for (size_t i : order) {
        const vec2 a = req[i].anchor, size = req[i].size;
        const float r = req[i].anchorRadius + 1.0f;
        bool placed = false;
        for (int pass = 0; pass < 3 && !placed; ++pass) {
            // Beside the point: right, left, above, below, then the corners.
            const vec2 beside[8] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
            for (const vec2& d : beside) {
                vec2 c = a + d * (vec2(r) + size * 0.5f);
                Box b = centredBox(c, size);
                if (freeSpot(i, b, false, a, a, pass)) {
                    out[i] = {true, b, false, a, a};
                    placed = true;
                    break;
                }
            }
            // Further out, ring by ring, with a leader line.
            const float step = std::max(6.0f, size.y * 0.6f);
            for (float dist = r + step; dist <= opt.reach && !placed; dist += step) {
                int count = 16 + static_cast<int>(dist / step) * 2;
                for (int k = 0; k < count && !placed; ++k) {
                    float ang = 2.0f * 3.14159265f * k / count;
                    vec2 d(std::cos(ang), std::sin(ang));
                    vec2 c = a + d * dist + d * size * 0.5f;
                    Box b = centredBox(c, size);
                    vec2 to = nearestOnBox(b, a);
                    vec2 from = a + glm::normalize(to - a) * r;
                    if (freeSpot(i, b, true, from, to, pass)) {
                        out[i] = {true, b, true, from, to};
                        placed = true;
                    }
                }
            }
        }
        if (placed) done.push_back(i);
    }
    return out;
}

}  // namespace drawings
