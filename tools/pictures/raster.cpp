/*
 * Evaluates pictures as distance functions and turns them into PNG files. The shape builders
 * return closures giving a signed distance, and the combining ones call their operands again for
 * each point, so deeper nesting costs more per pixel. Canvas samples a shape at the pixel centres
 * into a Mask, which may be dilated or blurred, and composites it into a float buffer in the order
 * of the fill calls. rgba8 turns that buffer into bytes, encodePng packs them and
 * writeFileAtomically puts them on disk.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "stb_image_write.h"

namespace pictures {
namespace {
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float length(Vec2 a) { return std::sqrt(dot(a, a)); }
float segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 pa = p - a, ba = b - a;
    float len2 = dot(ba, ba);
    // h is where p projects onto the segment, 0 at a and 1 at b; the clamp makes points past an
    // end measure to that end, which gives the round caps. For a = (0, 0), b = (10, 0) and p = (5,
    // 3), h is 0.5 and the distance 3. When a equals b, h stays 0 and nothing is divided by zero.
    float h = len2 > 0 ? std::clamp(dot(pa, ba) / len2, 0.0f, 1.0f) : 0.0f;
    return length(pa - ba * h);
}
}  // namespace

Colour rgb(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

Shape circle(Vec2 c, float r) {
    return [=](Vec2 p) { return length(p - c) - r; };
}

Shape roundedBox(Vec2 c, Vec2 half, float r) {
    return [=](Vec2 p) {
        // qx and qy are measured from the box shrunk by r, and the final - r grows it back with
        // round corners. With half = (10, 10) and r = 2, a point 13 to the right of the centre has
        // qx = 5 and qy = -8, so the result is 5 + 0 - 2 = 3. The min term matters only inside the
        // shrunk box, where it keeps the distance negative.
        float qx = std::fabs(p.x - c.x) - half.x + r, qy = std::fabs(p.y - c.y) - half.y + r;
        Vec2 outside{std::max(qx, 0.0f), std::max(qy, 0.0f)};
        return length(outside) + std::min(std::max(qx, qy), 0.0f) - r;
    };
}

Shape segment(Vec2 a, Vec2 b, float width) {
    return [=](Vec2 p) { return segmentDistance(p, a, b) - width * 0.5f; };
}

Shape polyline(const std::vector<Vec2>& pts, float width) {
    return [=](Vec2 p) {
        // The nearest of the segments wins, so joints are rounded like the ends. Fewer than two
        // points leave the huge distance, which fills nothing.
        float d = 1e9f;
        for (size_t i = 1; i < pts.size(); ++i) d = std::min(d, segmentDistance(p, pts[i - 1], pts[i]));
        return d - width * 0.5f;
    };
}

Shape polygon(std::vector<Vec2> v) {
    return [v = std::move(v)](Vec2 p) {
        if (v.size() < 3) return 1e9f;
        // d stays a squared distance through the loop, so that a single square root is enough at
        // the end.
        float d = dot(p - v[0], p - v[0]);
        float s = 1.0f;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
            Vec2 e = v[j] - v[i], w = p - v[i];
            Vec2 b = w - e * std::clamp(dot(w, e) / dot(e, e), 0.0f, 1.0f);
            d = std::min(d, dot(b, b));
            // The sign flips for each edge that crosses the horizontal line through p on one side
            // of it, so an odd number of crossings means inside. One comparison includes equality
            // and the other does not, so a vertex at exactly p.y is not counted for both its
            // edges.
            bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
        }
        return s * std::sqrt(d);
    };
}

Shape ring(Vec2 c, float r, float width) {
    return [=](Vec2 p) { return std::fabs(length(p - c) - r) - width * 0.5f; };
}

Shape unite(Shape a, Shape b) {
    return [=](Vec2 p) { return std::min(a(p), b(p)); };
}
Shape subtract(Shape a, Shape b) {
    // Negating b turns it inside out, so the maximum keeps the part of a that lies outside b.
    return [=](Vec2 p) { return std::max(a(p), -b(p)); };
}
Shape intersect(Shape a, Shape b) {
    return [=](Vec2 p) { return std::max(a(p), b(p)); };
}
Shape grow(Shape a, float by) {
    return [=](Vec2 p) { return a(p) - by; };
}

Shape blend(Shape a, Shape b, float k) {
    return [=](Vec2 p) {
        float da = a(p), db = b(p);
        // h weighs the operands: 1 where a is nearer by k or more, 0 where b is, so away from the
        // joint this equals unite. Where both distances are 0 and k is 4, h is 0.5 and the result
        // -1, which pushes the outline out by k / 4. k must not be zero.
        float h = std::clamp(0.5f + 0.5f * (db - da) / k, 0.0f, 1.0f);
        return db + (da - db) * h - k * h * (1 - h);
    };
}
Shape mirrorX(Shape a, float axis) {
    return [=](Vec2 p) { return std::min(a(p), a(Vec2{2 * axis - p.x, p.y})); };
}

Mask dilate(const Mask& m, float radius) {
    Mask out(m.width, m.height);
    // Rounded up so that the square window holds every pixel whose weight below can be above zero;
    // the weight reaches half a pixel beyond radius.
    int r = static_cast<int>(std::ceil(radius));
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            float best = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= m.width || sy >= m.height) continue;
                    // A soft footprint edge keeps the dilated outline antialiased.
                    float w = std::clamp(radius + 0.5f - std::sqrt(float(dx * dx + dy * dy)), 0.0f, 1.0f);
                    best = std::max(best, m.at(sx, sy) * w);
                }
            out.at(x, y) = best;
        }
    return out;
}

Mask blur(const Mask& m, int radius) {
    if (radius <= 0) return m;
    Mask a = m, b(m.width, m.height);
    auto pass = [&](const Mask& src, Mask& dst, bool horizontal) {
        int n = horizontal ? src.width : src.height, lines = horizontal ? src.height : src.width;
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < n; ++i) {
                // The sum is divided by the full window even at the border, so ink fades there.
                // With radius 1, a lone pixel of value 1 leaves a third in itself and in each
                // neighbour along the line.
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    int j = i + k;
                    if (j < 0 || j >= n) continue;  // outside counts as empty
                    sum += horizontal ? src.at(j, l) : src.at(l, j);
                }
                (horizontal ? dst.at(i, l) : dst.at(l, i)) = sum / float(2 * radius + 1);
            }
    };
    // Each round goes from a to b and back, so the result is in a whatever the number of rounds.
    for (int k = 0; k < 3; ++k) {
        pass(a, b, true);
        pass(b, a, false);
    }
    return a;
}

Canvas::Canvas(int width, int height, float unit)
    : w_(width), h_(height), unit_(unit), px_(static_cast<size_t>(width) * height * 4, 0.0f) {}

Mask Canvas::coverage(const Shape& shape) const {
    Mask m(w_, h_);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            // The half moves the sample to the pixel's centre, and the division turns pixels into
            // design units, so unit_ must not be zero.
            Vec2 p{(x + 0.5f) / unit_, (y + 0.5f) / unit_};
            // Multiplying by unit_ brings the distance back to pixels, so the soft edge is one
            // pixel wide at any scale. At 2 pixels per unit, a centre 0.1 units outside gets 0.5 -
            // 0.2 = 0.3; one on the edge gets 0.5.
            m.at(x, y) = std::clamp(0.5f - shape(p) * unit_, 0.0f, 1.0f);
        }
    return m;
}

void Canvas::fill(const Shape& shape, Colour c) { fill(coverage(shape), c); }

void Canvas::fillGradient(const Shape& shape, Colour top, Colour bottom, float y0, float y1) {
    Mask m = coverage(shape);
    for (int y = 0; y < h_; ++y) {
        // t is found once per row and clamped, so rows above y0 take top and rows below y1 take
        // bottom. y0 and y1 must differ.
        float t = std::clamp(((y + 0.5f) / unit_ - y0) / (y1 - y0), 0.0f, 1.0f);
        Colour c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
                 top.a + (bottom.a - top.a) * t};
        for (int x = 0; x < w_; ++x) blendPixel(x, y, c, c.a * m.at(x, y));
    }
}

// Puts a straight colour over the premultiplied pixel; a is the colour's alpha already multiplied
// by the coverage. White at 0.5 on an empty pixel stores 0.5 in all four channels.
void Canvas::blendPixel(int x, int y, Colour c, float a) {
    if (a <= 0) return;
    float* d = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
    d[0] = c.r * a + d[0] * (1 - a);
    d[1] = c.g * a + d[1] * (1 - a);
    d[2] = c.b * a + d[2] * (1 - a);
    d[3] = a + d[3] * (1 - a);
}

void Canvas::fill(const Mask& m, Colour c, int dx, int dy) {
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            // The mask's top left corner lands on (dx, dy) of the canvas; canvas pixels outside
            // the mask are left as they were.
            int sx = x - dx, sy = y - dy;
            if (sx < 0 || sy < 0 || sx >= m.width || sy >= m.height) continue;
            blendPixel(x, y, c, c.a * m.at(sx, sy));
        }
}

std::vector<uint8_t> Canvas::rgba8() const {
    size_t n = static_cast<size_t>(w_) * h_;
    std::vector<uint8_t> out(n * 4, 0);
    std::vector<float> colour(n * 3, 0.0f);
    std::vector<char> known(n, 0);
    auto q = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    double sum[3] = {0, 0, 0};
    size_t inked = 0;
    for (size_t i = 0; i < n; ++i) {
        const float* p = &px_[i * 4];
        out[i * 4 + 3] = q(p[3]);
        // Tests the rounded alpha, so a trace of ink that would be stored as 0 counts as
        // transparent and the division below never meets a zero alpha.
        if (out[i * 4 + 3] == 0) continue;
        for (int k = 0; k < 3; ++k) {
            colour[i * 3 + k] = std::clamp(p[k] / p[3], 0.0f, 1.0f);
            sum[k] += colour[i * 3 + k];
        }
        known[i] = 1;
        ++inked;
    }
    // Transparent pixels spread the colour of their inked neighbours outwards, a ring per pass.
    for (int pass = 0; pass < 16; ++pass) {
        // The pass reads known and marks next, so a pixel filled in this pass cannot feed its
        // neighbours until the following one; the colour would otherwise run along the scan
        // direction.
        std::vector<char> next = known;
        bool grew = false;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                size_t i = static_cast<size_t>(y) * w_ + x;
                if (known[i]) continue;
                float acc[3] = {0, 0, 0};
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int sx = x + dx, sy = y + dy;
                        if (sx < 0 || sy < 0 || sx >= w_ || sy >= h_) continue;
                        size_t j = static_cast<size_t>(sy) * w_ + sx;
                        if (!known[j]) continue;
                        for (int k = 0; k < 3; ++k) acc[k] += colour[j * 3 + k];
                        ++count;
                    }
                if (!count) continue;
                for (int k = 0; k < 3; ++k) colour[i * 3 + k] = acc[k] / count;
                next[i] = 1;
                grew = true;
            }
        known.swap(next);
        if (!grew) break;
    }
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            // Pixels the 16 passes did not reach take the mean ink colour, and a picture without
            // ink becomes white; their alpha stays 0.
            float v = known[i] ? colour[i * 3 + k] : (inked ? float(sum[k] / inked) : 1.0f);
            out[i * 4 + k] = q(v);
        }
    return out;
}

std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgba, int width, int height) {
    std::vector<uint8_t> bytes;
    // The library may hand over the data in several pieces, so each is appended.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        auto* b = static_cast<uint8_t*>(data);
        v->insert(v->end(), b, b + size);
    };
    // An empty result is the sign of failure, which the caller has to test.
    if (!stbi_write_png_to_func(sink, &bytes, width, height, 4, rgba.data(), width * 4)) bytes.clear();
    return bytes;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
        error = "cannot create the folder of " + path + ": " + ec.message();
        return false;
    }
    // Every build folder runs the generator on the same assets: each writer its own name.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = "cannot write " + tmp;
            fs::remove(tmp, ec);
            return false;
        }
    }
    // The temporary file lies in the same folder as the target, so the rename stays within one
    // file system and replaces an existing file in one step.
    fs::rename(tmp, path, ec);
    if (ec) {
        // The message is built before the removal, because remove overwrites ec.
        error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace pictures
