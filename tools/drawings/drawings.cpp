#include "drawings.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace drawings {

namespace {

const vec3 kMarkColour{0.86f, 0.05f, 0.42f};  // the schema's own point: strong, unlike any meridian colour
const vec3 kInk{0.13f, 0.13f, 0.15f};
const vec3 kSchemaBackground{0.925f, 0.945f, 0.965f};
const vec3 kChartBackground{1.0f};

// A colour dark enough to read as text on a light halo, keeping its hue.
vec3 inkOf(vec3 c) {
    float lum = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    return lum > 0.34f ? c * (0.34f / lum) : c;
}

// Channel and number of an international code (LU11 -> {"LU", 11}).
std::pair<std::string, int> splitCode(const std::string& code) {
    size_t i = 0;
    while (i < code.size() && std::isalpha(static_cast<unsigned char>(code[i]))) ++i;
    int n = 0;
    for (size_t k = i; k < code.size() && std::isdigit(static_cast<unsigned char>(code[k])); ++k) n = n * 10 + (code[k] - '0');
    return {code.substr(0, i), n};
}

enum class Region { Hand, Foot, Head, Trunk, Limb };

Region regionOf(const Point& p) {
    auto [ch, n] = splitCode(p.numInt);
    // From the wrist and the ankle on, by channel.
    static const std::map<std::string, int> handFrom = {{"LU", 9}, {"LI", 1}, {"HT", 7}, {"SI", 1}, {"PC", 7}, {"TE", 1}};
    static const std::map<std::string, int> handTo = {{"LU", 11}, {"LI", 5}, {"HT", 9}, {"SI", 5}, {"PC", 9}, {"TE", 4}};
    static const std::map<std::string, std::pair<int, int>> foot = {
        {"ST", {41, 45}}, {"SP", {1, 5}}, {"BL", {60, 67}}, {"KI", {1, 6}}, {"GB", {40, 44}}, {"LR", {1, 4}}};
    if (handFrom.count(ch) && n >= handFrom.at(ch) && n <= handTo.at(ch)) return Region::Hand;
    if (auto f = foot.find(ch); f != foot.end() && n >= f->second.first && n <= f->second.second) return Region::Foot;
    const vec3 at = p.markers[0].position;
    if (at.y > 1.50f && std::abs(at.x) < 0.13f) return Region::Head;
    if (std::abs(at.x) < 0.19f && at.y > 0.78f && at.y <= 1.50f) return Region::Trunk;
    return Region::Limb;
}

float labelHalo(float size) { return std::max(2.0f, size * 0.14f); }

vec2 labelSize(const Font& f, const std::string& text, float size) {
    return f.measure(text, size) + vec2(2.0f * labelHalo(size));
}

// Leaders go first, so that every label reads over any leader.
void drawLeader(Image& im, const PlacedLabel& p) {
    if (!p.placed || !p.leader) return;
    strokeLine(im, p.from, p.to, 3.4f, vec3(1.0f), 0.8f);
    strokeLine(im, p.from, p.to, 1.4f, kInk, 0.9f);
}

void drawLabel(Image& im, const Font& f, const std::string& text, const PlacedLabel& p, float size, vec3 ink) {
    float h = labelHalo(size);
    f.draw(im, text, p.box.lo + vec2(h), size, ink, h);
}

}  // namespace

bool Fonts::load(std::string* error) {
    const std::string dir = "/usr/share/fonts/truetype/dejavu/";
    if (!regular.load(dir + "DejaVuSans.ttf") || !bold.load(dir + "DejaVuSans-Bold.ttf")) {
        if (error) *error = "cannot read DejaVu Sans from " + dir + " (Debian package fonts-dejavu-core)";
        return false;
    }
    return true;
}

float schemaField(const Point& p) {
    switch (regionOf(p)) {
        case Region::Hand: return 0.16f;
        case Region::Foot: return 0.18f;
        case Region::Head: return 0.22f;
        case Region::Trunk: return 0.34f;
        case Region::Limb: return 0.26f;
    }
    return 0.26f;
}

SchemaScene prepareSchema(const Model& model, const Point& point, int size, int supersample) {
    SchemaScene s;
    s.point = &point;
    s.fieldMetres = schemaField(point);
    const vec3 at = point.markers[0].position;
    // The atlas's direction, unless the body hides the point from it (the armpit, between
    // the legs): then the clearest direction near it.
    auto clearance = [&](vec3 d) {
        bodygen::Hit h = model.skinBvh->raycast(glm::dvec3(at + d * 0.003f), glm::dvec3(d), 0.3, bodygen::Facing::Any);
        return h.hit ? static_cast<float>(h.t) : 0.3f;
    };
    vec3 toward = point.facing;
    if (clearance(toward) < 0.3f) {
        float best = clearance(toward) + 0.15f;
        const vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (float k : {0.5f, 1.0f})
            for (const vec3& w : axes) {
                vec3 d = glm::normalize(point.facing + w * k);
                if (glm::dot(d, point.markers[0].normal) < 0.35f || glm::dot(d, point.facing) < 0.5f) continue;
                float score = clearance(d) + 0.15f * glm::dot(d, point.facing);
                if (score > best + 1e-4f) best = score, toward = d;
            }
    }
    // World up as the picture's up; looking down on the crown or up at the sole, the front is up.
    vec3 up = std::abs(toward.y) > 0.8f ? vec3(0, 0, 1) : vec3(0, 1, 0);
    s.view = viewFacing(at, toward, up);
    s.view.width = s.view.height = size;
    s.view.centrePixel = vec2(size * 0.5f);
    s.view.pixelsPerMetre = size / s.fieldMetres;
    // Whatever lies in front of the point (the arm beside the chest, the other leg, the
    // thumb over the hand) is cut away halfway, so the point is seen and the cut reads as one.
    bodygen::Hit cover = model.skinBvh->raycast(glm::dvec3(at + toward * 0.003f), glm::dvec3(toward), 1.0, bodygen::Facing::Any);
    if (cover.hit) s.view.nearClip = std::max(0.012f, 0.5f * (static_cast<float>(cover.t) + 0.003f));

    std::vector<Layer> layers;
    layers.push_back({&model.skin, vec3(0.96f, 0.85f, 0.76f), 0.0f, true});
    auto course = model.courses.find(point.meridian);
    if (course != model.courses.end()) {
        // Tubes about 5 px across whatever the zoom, never thinner than the model's.
        float radius = std::max(0.0025f, 5.0f / s.view.pixelsPerMetre);
        layers.push_back({&course->second.mesh, course->second.colour, std::min(radius - 0.0025f, 0.0025f), false});
    }
    RenderOptions ro;
    ro.supersample = supersample;
    ro.background = kSchemaBackground;
    s.frame = render(s.view, layers, ro);

    for (const auto& other : model.points) {
        if (other.meridian != point.meridian) continue;
        for (size_t k = 0; k < other.markers.size(); ++k) {
            if (&other == &point && k == 0) continue;
            const Marker& m = other.markers[k];
            if (!pointVisible(s.frame, s.view, m.position, m.normal, 0.006f, 0.05f)) continue;
            vec3 px = s.view.project(m.position);
            if (px.x < 14 || px.y < 14 || px.x > size - 14 || px.y > size - 14) continue;
            s.neighbours.push_back({&other, vec2(px)});
        }
    }
    return s;
}

Image finishSchema(const SchemaScene& s, const Fonts& fonts, const std::string& language, std::vector<DrawnLabel>* labels) {
    Image im = s.frame.image;
    const float size = static_cast<float>(im.width);
    const vec2 centre = vec2(s.view.project(s.point->markers[0].position));
    const float markRadius = 17.0f, dotRadius = 7.0f;
    const float mainText = 34.0f, otherText = 24.0f;

    // Scale bar: 5 cm, bottom left.
    const float bar = 0.05f * s.view.pixelsPerMetre;
    const vec2 barAt(24.0f, size - 30.0f);
    Box barBox{barAt - vec2(8.0f, 34.0f), barAt + vec2(bar + 8.0f, 12.0f)};
    fillRect(im, barAt - vec2(3.0f, 5.0f), barAt + vec2(bar + 3.0f, 5.0f), vec3(1.0f), 0.85f);
    fillRect(im, barAt - vec2(0.0f, 2.0f), barAt + vec2(bar, 2.0f), kInk);
    for (float x : {0.0f, bar}) fillRect(im, barAt + vec2(x - 1.5f, -9.0f), barAt + vec2(x + 1.5f, 2.0f), kInk);
    fonts.regular.draw(im, "5 cm", barAt + vec2(bar * 0.5f - fonts.regular.measure("5 cm", 20.0f).x * 0.5f, -32.0f), 20.0f, kInk, 2.5f);

    for (const auto& n : s.neighbours) {
        fillDisc(im, n.pixel, dotRadius + 1.6f, kInk, 0.85f);
        fillDisc(im, n.pixel, dotRadius, n.point->colour);
    }
    strokeRing(im, centre, markRadius, 9.0f, vec3(1.0f), 0.9f);
    strokeRing(im, centre, markRadius, 5.0f, kMarkColour);
    fillDisc(im, centre, 6.5f, vec3(1.0f), 0.9f);
    fillDisc(im, centre, 4.5f, kMarkColour);

    PlacementOptions po;
    po.bounds = {vec2(4.0f), vec2(size - 4.0f)};
    po.reserved.push_back(barBox);
    po.reach = 160.0f;
    for (const auto& n : s.neighbours) po.marks.push_back({n.pixel - vec2(dotRadius + 2), n.pixel + vec2(dotRadius + 2)});
    const std::string own = s.point->number(language);
    auto mainPlaced = placeLabels({{centre, markRadius + 3.0f, labelSize(fonts.bold, own, mainText)}}, po);
    po.marks = {{centre - vec2(markRadius + 4), centre + vec2(markRadius + 4)}};
    if (mainPlaced[0].placed) po.reserved.push_back(mainPlaced[0].box);
    std::vector<LabelRequest> req;
    for (const auto& n : s.neighbours) req.push_back({n.pixel, dotRadius + 1.0f, labelSize(fonts.regular, n.point->number(language), otherText)});
    auto placed = placeLabels(req, po);
    drawLeader(im, mainPlaced[0]);
    for (const auto& p : placed) drawLeader(im, p);
    if (mainPlaced[0].placed) {
        drawLabel(im, fonts.bold, own, mainPlaced[0], mainText, kInk);
        if (labels) labels->push_back({s.point->id, own, centre, mainPlaced[0].box});
    }
    for (size_t i = 0; i < s.neighbours.size(); ++i) {
        const auto& p = placed[i];
        if (!p.placed) continue;
        std::string text = s.neighbours[i].point->number(language);
        drawLabel(im, fonts.regular, text, p, otherText, inkOf(s.neighbours[i].point->colour) * 0.85f);
        if (labels) labels->push_back({s.neighbours[i].point->id, text, s.neighbours[i].pixel, p.box});
    }
    return im;
}

const std::vector<ChartKind>& chartKinds() {
    static const std::vector<ChartKind> kinds = {
        {"MeridiensFace", {0, 0, 1}, false, true}, {"MeridiensDos", {0, 0, -1}, false, true},
        {"MeridiensProfil", {1, 0, 0}, false, true}, {"VaisseauxFace", {0, 0, 1}, true, true},
        {"VaisseauxDos", {0, 0, -1}, true, true},
    };
    return kinds;
}

std::vector<std::string> chartCourses(const Model& model, bool vessels) {
    std::vector<std::string> ids;
    for (const auto& id : model.meridianOrder) {
        bool main = id.rfind("mai_", 0) == 0, vessel = id.rfind("vessel_", 0) == 0;
        bool midline = id == "mai_VG" || id == "mai_VC";
        if ((vessels ? (vessel || midline) : main) && model.courses.count(id)) ids.push_back(id);
    }
    if (vessels) {
        // The governing and conception vessels open the list of the eight.
        std::stable_partition(ids.begin(), ids.end(), [](const std::string& id) { return id.rfind("mai_", 0) == 0; });
    }
    return ids;
}

namespace {

constexpr int kChartW = kTileColumns * kTileSize, kChartH = kTileRows * kTileSize;
constexpr float kTitleBottom = 190.0f, kLegendTop = kChartH - 330.0f, kSideMargin = 130.0f;

std::string chartTitle(const ChartKind& k, const std::string& lang) {
    bool fr = lang == "FR";
    std::string what = k.vessels ? (fr ? "Vaisseaux extraordinaires" : "Extraordinary vessels") : (fr ? "Méridiens principaux" : "Main meridians");
    std::string side = k.toward.z > 0.5f ? (fr ? "vue de face" : "front view")
                       : k.toward.z < -0.5f ? (fr ? "vue de dos" : "back view")
                                            : (fr ? "vue de profil, côté droit" : "right side view");
    return what + " – " + side;
}

bool inBox(const Box& b, vec2 p) { return p.x >= b.lo.x && p.y >= b.lo.y && p.x <= b.hi.x && p.y <= b.hi.y; }

// Whether the inset shows the same marker (the same point, on the same side of the figure).
bool shownIn(const std::vector<ChartScene::Mark>& inset, const ChartScene::Mark& m) {
    for (const auto& k : inset)
        if (k.point == m.point) return true;
    return false;
}

void strokeBox(Image& im, const Box& b, float w, vec3 colour, float alpha) {
    strokeLine(im, b.lo, vec2(b.hi.x, b.lo.y), w, colour, alpha);
    strokeLine(im, vec2(b.hi.x, b.lo.y), b.hi, w, colour, alpha);
    strokeLine(im, b.hi, vec2(b.lo.x, b.hi.y), w, colour, alpha);
    strokeLine(im, vec2(b.lo.x, b.hi.y), b.lo, w, colour, alpha);
}

}  // namespace

ChartScene prepareChart(const Model& model, const ChartKind& kind, int supersample) {
    ChartScene c;
    c.kind = &kind;
    c.legend = chartCourses(model, kind.vessels);
    for (const auto& id : c.legend) c.courses.push_back(&model.courses.at(id));

    View v = viewFacing(vec3(0.0f), kind.toward, vec3(0, 1, 0));
    // Fit the body between the title and the legend.
    vec2 lo(1e9f), hi(-1e9f);
    for (const auto& p : model.skin.positions) {
        vec2 q(glm::dot(p, v.right), glm::dot(p, v.up));
        lo = glm::min(lo, q);
        hi = glm::max(hi, q);
    }
    const float areaW = kChartW - 2.0f * kSideMargin, areaH = kLegendTop - kTitleBottom - 40.0f;
    v.pixelsPerMetre = std::min(areaW / (hi.x - lo.x), areaH / (hi.y - lo.y));
    vec2 mid = (lo + hi) * 0.5f;
    v.centre = v.right * mid.x + v.up * mid.y;
    v.width = kChartW;
    v.height = kChartH;
    v.centrePixel = vec2(kChartW * 0.5f, (kTitleBottom + 20.0f + kLegendTop - 20.0f) * 0.5f);

    std::vector<Layer> layers;
    layers.push_back({&model.skin, vec3(0.96f, 0.86f, 0.78f), 0.0f, true});
    for (const Course* course : c.courses) layers.push_back({&course->mesh, course->colour, 0.0008f, false});
    RenderOptions ro;
    ro.supersample = supersample;
    ro.background = kChartBackground;
    c.view = v;
    c.frame = render(v, layers, ro);

    if (kind.headInset) {
        // The head and neck on the main figure, and the free room beside them below the title.
        float top = -1e9f;
        for (const auto& p : model.skin.positions) top = std::max(top, p.y);
        vec2 hlo(1e9f), hhi(-1e9f);
        for (const auto& p : model.skin.positions) {
            vec3 q = v.project(p);
            if (p.y > top - 0.25f) {
                hlo = glm::min(hlo, vec2(q));
                hhi = glm::max(hhi, vec2(q));
            }
        }
        const float pad = 0.02f * v.pixelsPerMetre;
        hlo -= vec2(pad);
        hhi += vec2(pad);
        // Free room: no part of the figure within 50 px (its labels go there), searched from
        // the largest enlargement down, on both sides of the head, against the title.
        const int W = v.width, H = v.height;
        std::vector<int> sum(static_cast<size_t>(W + 1) * (H + 1), 0);  // occupied pixels, summed area
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                sum[static_cast<size_t>(y + 1) * (W + 1) + x + 1] = (std::isfinite(c.frame.skinDepth[static_cast<size_t>(y) * W + x]) ? 1 : 0) +
                    sum[static_cast<size_t>(y) * (W + 1) + x + 1] + sum[static_cast<size_t>(y + 1) * (W + 1) + x] - sum[static_cast<size_t>(y) * (W + 1) + x];
        auto occupied = [&](Box b) {
            int x0 = std::clamp(static_cast<int>(b.lo.x) - 50, 0, W), x1 = std::clamp(static_cast<int>(b.hi.x) + 50, 0, W);
            int y0 = std::clamp(static_cast<int>(b.lo.y) - 50, 0, H), y1 = std::clamp(static_cast<int>(b.hi.y) + 50, 0, H);
            auto at = [&](int x, int y) { return sum[static_cast<size_t>(y) * (W + 1) + x]; };
            return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0) > 0;
        };
        const vec2 region = hhi - hlo;
        float bestZoom = 0.0f;
        Box bestRect;
        for (bool left : {true, false})
            for (float zoom = 3.0f; zoom >= 1.3f; zoom -= 0.05f) {
                vec2 size = glm::floor(region * zoom);
                vec2 lo(left ? hlo.x - 60.0f - size.x : hhi.x + 60.0f, kTitleBottom);
                Box r{lo, lo + size};
                if (r.lo.x < 40.0f || r.hi.x > W - 40.0f || r.hi.y > kLegendTop - 40.0f) continue;
                Box clear = r;  // the head itself is allowed beside the inner edge
                (left ? clear.hi.x : clear.lo.x) += left ? -50.0f : 50.0f;
                if (occupied(clear)) continue;
                if (zoom > bestZoom) bestZoom = zoom, bestRect = r;
                break;
            }
        if (bestZoom > 0.0f) {
            auto& in = c.inset;
            in.present = true;
            in.zoomBox = {hlo, hhi};
            in.rect = bestRect;
            vec2 size = bestRect.hi - bestRect.lo;
            const float zoom = size.x / region.x;
            in.view = v;
            in.view.width = static_cast<int>(size.x);
            in.view.height = static_cast<int>(size.y);
            in.view.pixelsPerMetre = v.pixelsPerMetre * zoom;
            vec2 mid = (hlo + hhi) * 0.5f;  // chart pixels -> the world point under it
            in.view.centre = v.centre + v.right * ((mid.x - v.centrePixel.x) / v.pixelsPerMetre) -
                             v.up * ((mid.y - v.centrePixel.y) / v.pixelsPerMetre);
            in.view.centrePixel = size * 0.5f;
            in.frame = render(in.view, layers, ro);
        }
    }

    for (const auto& p : model.points) {
        vec3 colour = p.colour;
        if (kind.vessels) {
            bool onVessel = p.meridian == "mai_VG" || p.meridian == "mai_VC";
            for (const auto& id : c.legend)
                if (!onVessel && std::find(p.vessels.begin(), p.vessels.end(), id) != p.vessels.end()) {
                    onVessel = true;
                    colour = model.courses.at(id).colour;
                }
            if (!onVessel) continue;
        } else if (p.meridian.rfind("mai_", 0) != 0) {
            continue;
        }
        for (const auto& m : p.markers) {
            if (pointVisible(c.frame, v, m.position, m.normal)) c.marks.push_back({&p, colour, vec2(v.project(m.position))});
            if (c.inset.present && pointVisible(c.inset.frame, c.inset.view, m.position, m.normal))
                c.inset.marks.push_back({&p, colour, c.inset.rect.lo + vec2(c.inset.view.project(m.position))});
        }
    }
    return c;
}

Image finishChart(const ChartScene& c, const Model& model, const Fonts& fonts, const std::string& lang,
                  std::vector<DrawnLabel>* labels, size_t* unplaced) {
    Image im = c.frame.image;
    const float W = static_cast<float>(im.width);
    const float dot = 6.0f, text = 22.0f;

    // Title.
    std::string title = chartTitle(*c.kind, lang);
    vec2 ts = fonts.bold.measure(title, 64.0f);
    fonts.bold.draw(im, title, vec2((W - ts.x) * 0.5f, 70.0f), 64.0f, kInk, 0.0f);
    fillRect(im, vec2(kSideMargin, 70.0f + ts.y + 18.0f), vec2(W - kSideMargin, 70.0f + ts.y + 21.0f), kInk, 0.35f);

    // Legend: a stroke of each course's colour and its name, in columns.
    const int columns = 3;
    const float colW = (W - 2.0f * kSideMargin) / columns, rowH = 56.0f, legendText = 32.0f;
    fillRect(im, vec2(kSideMargin, kLegendTop), vec2(W - kSideMargin, kLegendTop + 3.0f), kInk, 0.35f);
    for (size_t i = 0; i < c.legend.size(); ++i) {
        int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        vec2 at(kSideMargin + col * colW + 10.0f, kLegendTop + 40.0f + row * rowH);
        const vec3 colour = model.courses.at(c.legend[i]).colour;
        strokeLine(im, at + vec2(0, rowH * 0.4f), at + vec2(64, rowH * 0.4f), 14.0f, colour * 0.45f);
        strokeLine(im, at + vec2(0, rowH * 0.4f), at + vec2(64, rowH * 0.4f), 9.0f, colour);
        std::string name = c.legend[i];
        auto names = model.names.find(lang);
        if (names != model.names.end())
            if (auto it = names->second.find(c.legend[i]); it != names->second.end()) name = it->second;
        fonts.regular.draw(im, name, at + vec2(84.0f, rowH * 0.4f - fonts.regular.measure(name, legendText).y * 0.5f), legendText, kInk, 0.0f);
    }

    // The enlarged head: its picture framed, the region it shows outlined on the figure.
    const auto& in = c.inset;
    std::vector<ChartScene::Mark> main;  // marks labelled on the main figure
    for (const auto& m : c.marks)
        if (!in.present || !inBox(in.zoomBox, m.pixel) || !shownIn(in.marks, m)) main.push_back(m);
    if (in.present) {
        for (int y = 0; y < in.frame.image.height; ++y)
            for (int x = 0; x < in.frame.image.width; ++x)
                im.at(static_cast<int>(in.rect.lo.x) + x, static_cast<int>(in.rect.lo.y) + y) = in.frame.image.at(x, y);
        strokeBox(im, in.rect, 3.0f, kInk, 0.7f);
        strokeBox(im, in.zoomBox, 2.0f, kInk, 0.45f);
        bool left = in.rect.hi.x < in.zoomBox.lo.x;
        float x0 = left ? in.rect.hi.x : in.rect.lo.x, x1 = left ? in.zoomBox.lo.x : in.zoomBox.hi.x;
        strokeLine(im, vec2(x0, in.rect.lo.y + 2), vec2(x1, in.zoomBox.lo.y), 2.0f, kInk, 0.45f);
        strokeLine(im, vec2(x0, in.rect.hi.y - 2), vec2(x1, in.zoomBox.hi.y), 2.0f, kInk, 0.45f);
    }
    auto drawMarks = [&](const std::vector<ChartScene::Mark>& marks) {
        for (const auto& m : marks) {
            fillDisc(im, m.pixel, dot + 1.6f, kInk, 0.9f);
            fillDisc(im, m.pixel, dot, m.colour);
        }
    };
    drawMarks(c.marks);
    drawMarks(in.marks);

    size_t missing = 0;
    auto labelAll = [&](const std::vector<ChartScene::Mark>& marks, PlacementOptions po) {
        std::vector<LabelRequest> req;
        for (const auto& m : marks) req.push_back({m.pixel, dot + 1.0f, labelSize(fonts.regular, m.point->number(lang), text)});
        auto placed = placeLabels(req, po);
        for (const auto& p : placed) drawLeader(im, p);
        for (size_t i = 0; i < marks.size(); ++i) {
            if (!placed[i].placed) {
                ++missing;
                continue;
            }
            std::string t = marks[i].point->number(lang);
            drawLabel(im, fonts.regular, t, placed[i], text, inkOf(marks[i].colour));
            if (labels) labels->push_back({marks[i].point->id, t, marks[i].pixel, placed[i].box});
        }
    };
    PlacementOptions po;
    po.bounds = {vec2(6.0f, kTitleBottom - 20.0f), vec2(W - 6.0f, kLegendTop - 6.0f)};
    po.reach = 260.0f;
    if (in.present) {
        po.reserved.push_back({in.rect.lo - vec2(4.0f), in.rect.hi + vec2(4.0f)});
        // The head's own points are labelled in the inset; their dots stay clear here.
        for (const auto& m : c.marks)
            if (std::find_if(main.begin(), main.end(), [&](const auto& k) { return k.pixel == m.pixel; }) == main.end())
                po.marks.push_back({m.pixel - vec2(dot + 2), m.pixel + vec2(dot + 2)});
    }
    labelAll(main, po);
    if (in.present) {
        PlacementOptions ipo;
        ipo.bounds = {in.rect.lo + vec2(4.0f), in.rect.hi - vec2(4.0f)};
        ipo.reach = 200.0f;
        labelAll(in.marks, ipo);
    }
    if (unplaced) *unplaced = missing;
    return im;
}

}  // namespace drawings
