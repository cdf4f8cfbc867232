// A small antialiased painter: shapes are signed distance functions (negative inside),
// filled with a one-pixel coverage ramp and composited in premultiplied colour.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pictures {

struct Vec2 {
    float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }

// Straight (not premultiplied) colour, channels in [0, 1].
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};
Colour rgb(int r, int g, int b, float a = 1.0f);

// Distance from a point to the shape's edge, in the units the point is given in.
using Shape = std::function<float(Vec2)>;

Shape circle(Vec2 centre, float radius);
Shape roundedBox(Vec2 centre, Vec2 halfSize, float radius);
Shape segment(Vec2 a, Vec2 b, float width);  // round caps
Shape polyline(const std::vector<Vec2>& points, float width);
Shape polygon(std::vector<Vec2> points);     // simple polygon, any winding
Shape ring(Vec2 centre, float radius, float width);
Shape unite(Shape a, Shape b);
Shape subtract(Shape a, Shape b);
Shape intersect(Shape a, Shape b);
Shape grow(Shape a, float by);  // positive: fatter; rounds corners outwards
Shape blend(Shape a, Shape b, float k);  // union with a fillet of about k where they meet
Shape mirrorX(Shape a, float axis);     // the shape and its reflection about x = axis

// A float mask, one coverage value per pixel.
struct Mask {
    int width = 0, height = 0;
    std::vector<float> v;
    Mask() = default;
    Mask(int w, int h) : width(w), height(h), v(static_cast<size_t>(w) * h, 0.0f) {}
    float& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};
Mask dilate(const Mask& m, float radius);
Mask blur(const Mask& m, int radius);  // three box passes, close to a gaussian

class Canvas {
public:
    // `unit` pixels per design unit: shapes are written on the icon's own grid.
    Canvas(int width, int height, float unit = 1.0f);
    int width() const { return w_; }
    int height() const { return h_; }
    float unit() const { return unit_; }

    void fill(const Shape& shape, Colour c);
    // Colour running linearly from `top` at y0 to `bottom` at y1 (design units).
    void fillGradient(const Shape& shape, Colour top, Colour bottom, float y0, float y1);
    void fill(const Mask& coverage, Colour c, int dx = 0, int dy = 0);
    Mask coverage(const Shape& shape) const;

    // Straight-alpha RGBA8; fully transparent pixels take the colour of the nearest ink so
    // that filtered and mipmapped samples keep no dark fringe.
    std::vector<uint8_t> rgba8() const;

private:
    void blendPixel(int x, int y, Colour c, float a);
    int w_, h_;
    float unit_;
    std::vector<float> px_;  // premultiplied RGBA
};

// Encodes RGBA8 as PNG in memory (deterministic bytes for the same pixels).
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgba, int width, int height);
// Writes through a temporary name and a rename, so that a reader (or another build writing
// the same file) never sees half a file.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace pictures
