#include "icons.h"

#include <cmath>

namespace pictures {
namespace {

// One palette with the interface: the dark teal of the menus' ink and underlines, the
// buttons' teal, white, and the light red of the highlighted points.
const Colour kInk = rgb(31, 77, 92);
const Colour kButton = rgb(38, 92, 107);
const Colour kButtonDeep = rgb(22, 58, 70);
const Colour kWhite{1, 1, 1, 1};
const Colour kAccent = rgb(220, 93, 80);
const Colour kShade{0, 0, 0, 0.24f};  // a disc under white glyphs on any header colour

// Strokes in interface units: line icons use one width; glyphs inside the small discs of
// the menu rows use the thinner one so that they keep their openings.
constexpr float kStroke = 2.0f;
constexpr float kStrokeSmall = 1.5f;
constexpr float kPi = 3.14159265f;

Shape cross(Vec2 c, float half, float width) {
    return unite(segment({c.x - half, c.y - half}, {c.x + half, c.y + half}, width),
                 segment({c.x + half, c.y - half}, {c.x - half, c.y + half}, width));
}

Shape arc(Vec2 c, float r, float from, float to, float width) {
    std::vector<Vec2> pts;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        float a = (from + (to - from) * i / steps) * kPi / 180.0f;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return polyline(pts, width);
}

// A loudspeaker facing right, fitted in a box of side `s` centred on `c`.
Shape speaker(Vec2 c, float s, float width) {
    float u = s / 12.0f;
    Vec2 o{c.x - 6 * u, c.y - 6 * u};
    auto at = [&](float x, float y) { return Vec2{o.x + x * u, o.y + y * u}; };
    Shape body = grow(polygon({at(1.4f, 4.6f), at(3.6f, 4.6f), at(6.6f, 2.0f), at(6.6f, 10.0f), at(3.6f, 7.4f),
                               at(1.4f, 7.4f)}),
                      0.35f * u);
    Vec2 centre = at(6.6f, 6.0f);
    Shape waves = unite(arc(centre, 2.3f * u, -50, 50, width), arc(centre, 4.6f * u, -50, 50, width));
    return unite(body, waves);
}

Shape star(Vec2 c, float outer, float inner) {
    std::vector<Vec2> pts;
    for (int i = 0; i < 10; ++i) {
        float r = i % 2 ? inner : outer;
        float a = (-90.0f + 36.0f * i) * kPi / 180.0f;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return polygon(pts);
}

Vec2 cubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float t) {
    float u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

void appIcon(Canvas& c) {
    // A meridian running up a teal tile, two points on it and the selected one in red.
    Shape tile = roundedBox({256, 256}, {236, 236}, 104);
    c.fillGradient(tile, kButton, kButtonDeep, 20, 492);
    Vec2 p0{156, 452}, p1{96, 300}, p2{420, 250}, p3{352, 60};
    std::vector<Vec2> line;
    for (int i = 0; i <= 96; ++i) line.push_back(cubic(p0, p1, p2, p3, i / 96.0f));
    c.fill(intersect(polyline(line, 26), grow(tile, -2)), Colour{1, 1, 1, 0.92f});
    for (float t : {0.17f, 0.83f}) c.fill(circle(cubic(p0, p1, p2, p3, t), 24), kWhite);
    Vec2 hit = cubic(p0, p1, p2, p3, 0.5f);
    Mask halo = blur(c.coverage(circle(hit, 70)), static_cast<int>(std::lround(18 * c.unit())));
    c.fill(halo, Colour{kAccent.r, kAccent.g, kAccent.b, 0.55f});
    c.fill(circle(hit, 58), kWhite);
    c.fill(circle(hit, 44), kAccent);
}

void bodyTarget(Canvas& c) {
    // A standing figure filling the widget (77 by 156 units); the scene tints it.
    const float mid = 38.5f;
    Shape head = circle({mid, 14}, 10);
    Shape neck = roundedBox({mid, 27}, {4.5f, 5}, 2);
    Shape torso = grow(polygon({{26, 33}, {51, 33}, {47.5f, 76}, {29.5f, 76}}), 3);
    Shape pelvis = roundedBox({mid, 82}, {12, 8}, 6);
    Shape arm = unite(segment({24, 36}, {16, 65}, 8.5f), segment({16, 65}, {12, 92}, 6.5f));
    Shape hand = roundedBox({11, 98}, {3.4f, 5.2f}, 3.2f);
    Shape leg = unite(segment({32.5f, 86}, {31, 120}, 11.5f), segment({31, 120}, {30, 145}, 8));
    Shape foot = segment({30, 148.5f}, {25.5f, 150.5f}, 5.5f);
    Shape limbs = mirrorX(blend(blend(arm, hand, 1.5f), blend(leg, foot, 1.5f), 1), mid);
    Shape trunk = blend(blend(blend(head, neck, 2.5f), torso, 4), pelvis, 5);
    c.fill(blend(trunk, limbs, 3), kWhite);
}

void target(Canvas& c) {
    // Drawn on the marker at 5 % of the view's height: a ring and four ticks with a dark
    // rim, so that it reads on skin and on the background alike.
    Vec2 m{32, 32};
    const float w = 3.0f;
    Shape mark = ring(m, 17, w);
    for (int k = 0; k < 4; ++k) {
        float a = k * kPi * 0.5f;
        Vec2 d{std::cos(a), std::sin(a)};
        mark = unite(mark, segment(m + d * 22.0f, m + d * 29.0f, w));
    }
    c.fill(blur(c.coverage(grow(mark, 1.6f)), 1), Colour{0, 0, 0, 0.5f});
    c.fill(mark, kWhite);
}

void labelBackground(Canvas& c) {
    // Nine-sliced with 8-pixel borders: the corner radius and the rim stay inside them.
    Vec2 m{16, 16};
    c.fill(roundedBox(m, {15.5f, 15.5f}, 6.5f), Colour{1, 1, 1, 0.95f});
    Shape edge = roundedBox(m, {14.9f, 14.9f}, 5.9f);
    c.fill([edge](Vec2 p) { return std::fabs(edge(p)) - 0.6f; }, Colour{kInk.r, kInk.g, kInk.b, 0.85f});
}

}  // namespace

const std::vector<InterfacePicture>& interfacePictures() {
    static const std::vector<InterfacePicture> all = {
        // Top bar (30-unit buttons on its dark teal): white line icons in a ring.
        {"textures/menu/info", 60, 60, 2,
         [](Canvas& c) {
             c.fill(unite(ring({15, 15}, 11, kStroke),
                          unite(circle({15, 9.6f}, 1.5f), segment({15, 13.6f}, {15, 20.4f}, kStroke))),
                    kWhite);
         }},
        {"textures/menu/close", 60, 60, 2,
         [](Canvas& c) { c.fill(unite(ring({15, 15}, 11, kStroke), cross({15, 15}, 4.2f, kStroke)), kWhite); }},
        // Search block (24-unit buttons on light grey): teal ink.
        {"textures/menu/search", 48, 48, 2,
         [](Canvas& c) {
             c.fill(unite(ring({10.5f, 10.5f}, 6, kStroke), segment({15.2f, 15.2f}, {19.8f, 19.8f}, kStroke + 0.6f)),
                    kInk);
         }},
        {"textures/menu/clear", 48, 48, 2,
         [](Canvas& c) {
             c.fill(circle({12, 12}, 9), kInk);
             c.fill(cross({12, 12}, 3.3f, kStroke), kWhite);
         }},
        // Point rows (12-unit marker tinted with the point's colour): white with a grey rim
        // that the tint turns into a darker shade of the same colour.
        {"textures/menu/point_normal", 24, 24, 2,
         [](Canvas& c) {
             c.fill(circle({6, 6}, 5.5f), Colour{0.55f, 0.55f, 0.55f, 1});
             c.fill(circle({6, 6}, 4.4f), kWhite);
         }},
        {"textures/menu/point_function", 24, 24, 2,
         [](Canvas& c) {
             Shape s = grow(star({6, 6.45f}, 5.1f, 2.3f), 0.45f);
             c.fill(s, Colour{0.55f, 0.55f, 0.55f, 1});
             c.fill(grow(s, -1.05f), kWhite);
         }},
        // Meridian and function rows: an 18-unit disc with a 12-unit glyph on it (the two
        // pictures always show together, the second inset by 3 units).
        {"textures/menu/meridian_open", 36, 36, 2, [](Canvas& c) { c.fill(circle({9, 9}, 8.75f), kButton); }},
        {"textures/menu/meridian_close", 24, 24, 2,
         [](Canvas& c) { c.fill(polyline({{4.9f, 2.9f}, {8.0f, 6.0f}, {4.9f, 9.1f}}, kStrokeSmall), kWhite); }},
        // Multiple selection: the box shows at 18 and, inset, at 12 units; its ring spans the
        // outer third of the disc so that the two copies make one ring (the hole a little
        // smaller, so that the inner copy's soft edge lies on solid ink and leaves no seam).
        {"textures/menu/multi_box", 36, 36, 2,
         [](Canvas& c) { c.fill(subtract(circle({9, 9}, 8.75f), circle({9, 9}, 8.75f * 2 / 3 - 0.75f)), kButton); }},
        {"textures/menu/multi_checked", 24, 24, 2,
         [](Canvas& c) {
             c.fill(circle({6, 6}, 5.85f), kButton);
             c.fill(polyline({{3.3f, 6.2f}, {5.2f, 8.1f}, {8.8f, 4.2f}}, kStrokeSmall), kWhite);
         }},
        {"textures/menu/sound", 44, 44, 2,
         [](Canvas& c) {
             c.fill(circle({11, 11}, 10.5f), kButton);
             c.fill(speaker({11, 11}, 12, kStrokeSmall), kWhite);
         }},
        // Sheet header (24-unit buttons on the point's or meridian's colour).
        {"textures/icon_close", 48, 48, 2,
         [](Canvas& c) {
             c.fill(circle({12, 12}, 11.5f), kShade);
             c.fill(cross({12, 12}, 3.6f, kStroke), kWhite);
         }},
        {"textures/icon_sound", 48, 48, 2,
         [](Canvas& c) {
             c.fill(circle({12, 12}, 11.5f), kShade);
             c.fill(speaker({12, 12}, 13, kStroke * 0.85f), kWhite);
         }},
        {"textures/icon_targetX2", 128, 128, 2, target},
        {"textures/UIbg_border", 32, 32, 1, labelBackground},
        {"textures/body_target", 154, 312, 2, bodyTarget},
        {"textures/app/icon-48", 48, 48, 48 / 512.0f, appIcon},
        {"textures/app/icon-192", 192, 192, 192 / 512.0f, appIcon},
        {"textures/app/icon-512", 512, 512, 1, appIcon},
    };
    return all;
}

}  // namespace pictures
