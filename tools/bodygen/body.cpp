// The body description: an adult of about 1.75 m in the anatomical position (arms lowered
// 20 degrees away from the trunk, palms forward, thumbs apart, fingers spread a little,
// feet slightly apart). Dimensions are metres; each block below is one region and names
// what its numbers are. Shapes are blended with smooth unions whose radius (the last
// number of each `add`) sets how soft the transition to the rest of the body is.
#include "body.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "tubes.h"

namespace bodygen {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

dvec3 rotate(const dvec3& v, const dvec3& axis, double angleDeg) {
    dvec3 k = glm::normalize(axis);
    double c = std::cos(angleDeg * kDeg), s = std::sin(angleDeg * kDeg);
    return v * c + glm::cross(k, v) * s + k * glm::dot(k, v) * (1.0 - c);
}

dvec3 perpendicular(const dvec3& v, const dvec3& axis) { return glm::normalize(v - axis * glm::dot(v, axis)); }

class Builder {
public:
    explicit Builder(Body& b) : b_(b) {}

    void mid(std::unique_ptr<Shape> s, double blend) { b_.skin.add(Op::Union, std::move(s), blend); }
    void both(std::unique_ptr<Shape> s, double blend, double pairBlend = 0.0) {
        b_.skin.add(Op::Union, std::move(s), blend, Side::Both, pairBlend);
    }
    void carveMid(std::unique_ptr<Shape> s, double blend) { b_.skin.add(Op::Subtract, std::move(s), blend); }
    void carveBoth(std::unique_ptr<Shape> s, double blend) { b_.skin.add(Op::Subtract, std::move(s), blend, Side::Both); }

    // The skin point along a ray that starts inside the body (used to seat small details
    // such as the nipples and to put landmarks on the skin).
    dvec3 exit(const dvec3& inside, const dvec3& dir) const {
        dvec3 d = glm::normalize(dir);
        double lo = 0.0, hi = 0.002;
        while (b_.skin.distance(inside + d * hi) < 0.0 && hi < 0.5) {
            lo = hi;
            hi += 0.002;
        }
        for (int i = 0; i < 40; ++i) {
            double m = 0.5 * (lo + hi);
            (b_.skin.distance(inside + d * m) < 0.0 ? lo : hi) = m;
        }
        return inside + d * (0.5 * (lo + hi));
    }
    // Nearest skin point (Newton steps on the field).
    dvec3 snap(dvec3 p) const {
        for (int i = 0; i < 12; ++i) {
            double d = b_.skin.distance(p);
            dvec3 g = b_.skin.gradient(p);
            double g2 = glm::dot(g, g);
            if (g2 < 1e-12) break;
            p -= g * (d / g2);
            if (std::abs(d) < 1e-7) break;
        }
        return p;
    }
    // Landmarks are seated once the whole skin exists (later regions change the surface
    // near earlier ones, the thighs near the hip bones for instance).
    void markExit(const std::string& name, const dvec3& inside, const dvec3& dir) {
        deferred_.push_back([this, name, inside, dir] { b_.marks[name] = exit(inside, dir); });
    }
    // The first skin met by a ray that starts outside the body.
    void markEntry(const std::string& name, const dvec3& outside, const dvec3& dir) {
        deferred_.push_back([this, name, outside, dir] {
            dvec3 d = glm::normalize(dir);
            double lo = 0.0, hi = 0.001;
            while (b_.skin.distance(outside + d * hi) >= 0.0 && hi < 0.5) {
                lo = hi;
                hi += 0.001;
            }
            for (int i = 0; i < 40; ++i) {
                double m = 0.5 * (lo + hi);
                (b_.skin.distance(outside + d * m) >= 0.0 ? lo : hi) = m;
            }
            b_.marks[name] = outside + d * (0.5 * (lo + hi));
        });
    }
    void markSnapped(const std::string& name, const dvec3& p) {
        deferred_.push_back([this, name, p] { b_.marks[name] = snap(p); });
    }
    void later(std::function<void()> f) { deferred_.push_back(std::move(f)); }
    void finish() {
        for (auto& f : deferred_) f();
        deferred_.clear();
    }

private:
    Body& b_;
    std::vector<std::function<void()>> deferred_;
};

// ---------------------------------------------------------------- trunk
// The trunk is a loft of elliptic sections from the perineum to the base of the neck:
// (height, half-width, centre z, depth to the front, depth to the back).
const std::vector<LoftSection> kTrunk = {
    {0.835, 0.100, -0.012, 0.052, 0.062},  // perineum (the bottom is rounded off)
    {0.865, 0.130, -0.012, 0.070, 0.082},
    {0.900, 0.154, -0.010, 0.086, 0.096},  // pubic symphysis, greater trochanters
    {0.940, 0.160, -0.008, 0.090, 0.100},  // hips
    {0.980, 0.156, -0.003, 0.093, 0.094},
    {1.020, 0.150, 0.001, 0.096, 0.086},   // iliac crests
    {1.060, 0.142, 0.003, 0.097, 0.082},   // navel
    {1.100, 0.140, 0.003, 0.095, 0.083},   // waist
    {1.150, 0.146, 0.002, 0.097, 0.090},
    {1.200, 0.154, 0.000, 0.103, 0.098},   // lower ribs
    {1.250, 0.156, -0.003, 0.109, 0.104},
    {1.300, 0.156, -0.006, 0.113, 0.107},  // nipples
    {1.350, 0.154, -0.010, 0.111, 0.106},
    {1.400, 0.146, -0.014, 0.100, 0.098},
    {1.440, 0.118, -0.016, 0.078, 0.080},
    {1.475, 0.070, -0.018, 0.052, 0.058},  // base of the neck
};

// Heights of the trunk landmarks. Vertebrae: lower border of the spinous process;
// S1..S4: the posterior sacral foramina; intercostal spaces on the nipple line.
const std::vector<std::pair<const char*, double>> kLevels = {
    {"notch", 1.438},   {"clavicle", 1.424}, {"ics1", 1.398},    {"ics2", 1.366},   {"ics3", 1.330},
    {"ics4", 1.292},    {"ics5", 1.256},     {"ics6", 1.222},    {"ics7", 1.190},   {"xiphoid", 1.256},
    {"navel", 1.045},   {"pubis", 0.900},    {"axilla", 1.345},  {"rib11", 1.110},  {"rib12", 1.085},
    {"asis", 0.965},    {"trochanter", 0.915}, {"perineum", 0.836},
    {"C7", 1.490},  {"T1", 1.466},  {"T2", 1.442},  {"T3", 1.418},  {"T4", 1.394},  {"T5", 1.370},
    {"T6", 1.346},  {"T7", 1.322},  {"T8", 1.298},  {"T9", 1.274},  {"T10", 1.250}, {"T11", 1.226},
    {"T12", 1.202}, {"L1", 1.166},  {"L2", 1.130},  {"L3", 1.094},  {"L4", 1.058},  {"L5", 1.022},
    {"S1", 0.988},  {"S2", 0.966},  {"S3", 0.945},  {"S4", 0.925},  {"coccyx", 0.885},
};

void buildTrunk(Body& body, Builder& b) {
    body.trunkProfile = kTrunk;
    b.mid(loft(kTrunk, 0.03), 0.0);
    for (const auto& [name, y] : kLevels) body.levels[name] = y;

    // Chest: pectorals and the clavicles; the nipple sits on the pectoral.
    b.both(ellipsoid(Frame::fromUpForward({0.070, 1.338, 0.085}, {0.25, 1, 0}, {0.2, 0, 1}), {0.066, 0.046, 0.022}), 0.045);
    b.both(roundCone({0.022, 1.447, 0.058}, 0.0095, {0.158, 1.458, 0.004}, 0.0105), 0.016);
    // Shoulder girdle: trapezius from the neck to the acromion, deltoid over the joint.
    b.both(roundCone({0.045, 1.505, -0.052}, 0.026, {0.162, 1.440, -0.024}, 0.026), 0.035);
    // The floor of the hollow above the clavicle (scalene muscles), so that it stays shallow.
    b.both(ellipsoid({0.075, 1.462, -0.010}, {0.040, 0.020, 0.026}), 0.03);
    // Back: the upper trapezius between the shoulder blades, scapulae, erector muscles,
    // latissimus along the side.
    b.both(ellipsoid({0.050, 1.432, -0.066}, {0.070, 0.050, 0.030}), 0.04);
    {
        // The shoulder blade as a rounded slab (an exact distance keeps its rim soft).
        Frame f = Frame::fromUpForward({0.088, 1.362, -0.080}, {-0.25, 1, 0}, {0.35, 0, -1});
        b.both(roundBox(f, {0.036, 0.056, 0.001}, 0.012), 0.03);
    }
    b.both(ellipsoid({0.032, 1.130, -0.066}, {0.024, 0.130, 0.024}), 0.03);
    b.both(ellipsoid(Frame::fromUpForward({0.132, 1.270, -0.040}, {0.1, 1, 0}, {0, 0, 1}), {0.030, 0.090, 0.048}), 0.035);
    // Buttocks behind the pelvis.
    b.both(ellipsoid(Frame::fromUpForward({0.072, 0.905, -0.060}, {0, 1, 0}, {0.2, 0, -1}), {0.082, 0.092, 0.058}), 0.035);

    // Spine groove down the back and the navel.
    double yNav = body.levels["navel"];
    dvec3 navel = b.exit({0, yNav, 0}, {0, 0, 1});
    b.carveMid(sphere(navel + dvec3(0, 0, 0.001), 0.0075), 0.006);
    // The groove follows the curve of the back: a wide tube just outside the skin cuts it
    // about two millimetres deep.
    std::vector<dvec3> groove;
    for (double y = 1.42; y >= 1.059; y -= 0.03) groove.push_back(b.exit({0, y, body.trunkAxisZ(y)}, {0, 0, -1}) + dvec3(0, 0, -0.0115));
    b.carveMid(polyline(groove, 0.012), 0.006);

    dvec3 nipple = b.exit({0.095, body.levels["ics4"], 0.0}, {0, 0, 1});
    b.both(sphere(nipple + dvec3(0, 0, -0.0015), 0.0045), 0.004);

    b.markExit("navel", {0, yNav, 0}, {0, 0, 1});
    b.markExit("nipple", {0.095, body.levels["ics4"], 0.0}, {0, 0, 1});
    b.markExit("notch", {0, body.levels["notch"], 0.0}, {0, 0, 1});
    b.markExit("xiphoid", {0, body.levels["xiphoid"], 0.0}, {0, 0, 1});
    b.markExit("pubis", {0, body.levels["pubis"], 0.0}, {0, 0, 1});
    b.markExit("asis", {0.118, body.levels["asis"], 0.0}, {0.2, 0, 1});
    b.markExit("trochanter", {0.10, body.levels["trochanter"], -0.005}, {1, 0, 0});
    b.markExit("coccyx", {0, body.levels["coccyx"], -0.02}, {0, 0, -1});
    b.markExit("sacral_hiatus", {0, 0.905, -0.02}, {0, 0, -1});
    b.markExit("perineum", {0, 0.880, -0.012}, {0, -1, 0});
    b.markExit("rib11", {0.10, body.levels["rib11"], 0.02}, {1, 0, 0.25});
    b.markExit("rib12", {0.10, body.levels["rib12"], -0.02}, {1, 0, -0.35});
    body.chestCun = (body.levels["notch"] - body.levels["xiphoid"]) / 9.0;
    body.upperAbdomenCun = (body.levels["xiphoid"] - body.levels["navel"]) / 8.0;
    body.lowerAbdomenCun = (body.levels["navel"] - body.levels["pubis"]) / 5.0;
    body.frontLateralCun = 0.095 / 4.0;  // nipples 8 cun apart
    body.backLateralCun = 0.070 / 3.0;  // medial border of the scapula to the mid-line: 3 cun
}

// ---------------------------------------------------------------- head and neck
void buildHeadAndNeck(Body& body, Builder& b) {
    // Neck, larynx and the sternocleidomastoid muscles.
    b.mid(roundCone({0, 1.430, -0.015}, 0.060, {0, 1.585, -0.026}, 0.050), 0.03);
    b.mid(ellipsoid({0, 1.492, 0.034}, {0.012, 0.018, 0.012}), 0.012);
    b.both(roundCone({0.050, 1.585, -0.032}, 0.011, {0.017, 1.447, 0.048}, 0.009), 0.014);

    body.levels["cricoid"] = 1.470;
    body.levels["larynx"] = 1.492;
    body.levels["hyoid"] = 1.512;
    body.levels["mandible"] = 1.553;
    body.levels["C2_top"] = 1.578;  // upper border of the spinous process of the axis

    // Skull: cranium, forehead and occiput.
    body.headCentre = {0, 1.655, -0.012};
    // The cranium is an egg, broad behind: its highest point (the vertex) lies above the ears.
    b.mid(ellipsoid({0, 1.660, -0.034}, {0.076, 0.090, 0.072}), 0.0);
    b.mid(ellipsoid({0, 1.660, -0.005}, {0.074, 0.084, 0.075}), 0.02);
    b.mid(ellipsoid({0, 1.668, 0.028}, {0.066, 0.058, 0.064}), 0.02);
    b.mid(ellipsoid({0, 1.625, -0.056}, {0.060, 0.050, 0.046}), 0.025);

    // Face: midface, jaw, chin, cheekbones, brow ridge.
    b.mid(ellipsoid({0, 1.598, 0.030}, {0.057, 0.062, 0.060}), 0.02);
    b.both(roundCone({0.010, 1.533, 0.066}, 0.015, {0.050, 1.560, -0.010}, 0.012), 0.018, 0.02);
    b.both(roundCone({0.052, 1.560, -0.010}, 0.013, {0.057, 1.600, -0.010}, 0.010), 0.018);
    b.mid(ellipsoid({0, 1.531, 0.079}, {0.021, 0.016, 0.014}), 0.012);
    // The cheekbone is a low plate facing forward and out, not a ball: thin along its normal
    // and blended wide, so that the cheek runs flat from the nose to the arch.
    b.both(ellipsoid(Frame::fromUpForward({0.044, 1.603, 0.050}, {0, 1, 0}, {0.55, 0, 1}), {0.019, 0.015, 0.013}), 0.024);
    // The brow ridge stands out over the orbit, so that the eyebrow sits on an edge.
    b.both(roundCone({0.012, 1.648, 0.090}, 0.0080, {0.050, 1.651, 0.074}, 0.0050), 0.010);

    // Eyes: the orbit is hollowed under the brow and beside the nose, the lower lid runs on
    // into the cheek; the lids are a shell over the eyeball whose almond opening shows the
    // eyeball and the cornea's bulge, and a crease marks the upper lid.
    dvec3 eye{0.032, 1.626, 0.0720};
    b.carveBoth(ellipsoid({0.031, 1.6335, 0.093}, {0.0170, 0.0120, 0.0140}), 0.008);
    b.both(ellipsoid({0.034, 1.6110, 0.0690}, {0.0190, 0.0085, 0.0095}), 0.012);
    b.both(ellipsoid(eye, {0.0152, 0.0128, 0.0135}), 0.004);
    // The lid margins are blended over a millimetre or more: a sharper edge than the grid
    // shows as jags.
    b.carveBoth(ellipsoid(Frame::fromUpForward(eye + dvec3(0, 0.0005, 0.0135), {0.12, 1, 0}, {0, 0, 1}), {0.0138, 0.0055, 0.0062}), 0.0012);
    b.both(sphere(eye, 0.0118), 0.0012);
    b.both(sphere(eye + dvec3(0, 0.0005, 0.0058), 0.0074), 0.0010);
    b.carveBoth(ellipsoid(eye + dvec3(0, 0.0095, 0.0108), {0.0125, 0.0014, 0.0040}), 0.0014);
    // Eyebrows: a low band of hair along the brow ridge, from above the inner canthus out.
    {
        std::vector<dvec3> brow;
        for (double x : {0.014, 0.023, 0.032, 0.041, 0.049}) {
            double y = 1.6465 + 0.0025 * std::sin((x - 0.014) / 0.035 * 3.14159265);
            dvec3 from{x, y - 0.004, 0.03};
            brow.push_back(b.exit(from, {0.15 * x / 0.05, 0.12, 1.0}) - glm::normalize(dvec3(0.15 * x / 0.05, 0.12, 1.0)) * 0.0012);
        }
        // Thick at the head beside the glabella, thinning to the tail.
        for (size_t i = 0; i + 1 < brow.size(); ++i)
            b.both(roundCone(brow[i], 0.0033 - 0.0003 * i, brow[i + 1], 0.0030 - 0.0003 * i), 0.0012);
    }

    // Nose: bridge to tip, wings, columella.
    b.mid(roundCone({0, 1.640, 0.092}, 0.0055, {0, 1.598, 0.117}, 0.0080), 0.009);
    b.mid(ellipsoid(Frame::fromUpForward({0, 1.606, 0.101}, {0, 1, -0.6}, {0, 0.6, 1}), {0.0115, 0.019, 0.009}), 0.008);
    b.both(sphere({0.0105, 1.5915, 0.1010}, 0.0062), 0.006);
    b.mid(roundCone({0, 1.596, 0.116}, 0.0055, {0, 1.584, 0.103}, 0.0045), 0.006);

    // Lips and the mouth line.
    b.mid(ellipsoid({0, 1.558, 0.074}, {0.032, 0.030, 0.026}), 0.02);
    b.mid(ellipsoid({0, 1.5650, 0.0950}, {0.0200, 0.0065, 0.0070}), 0.012);
    b.mid(ellipsoid({0, 1.5495, 0.0930}, {0.0180, 0.0058, 0.0070}), 0.012);
    b.carveMid(ellipsoid({0, 1.5568, 0.104}, {0.022, 0.0013, 0.009}), 0.0022);

    // Ears. The pinna is a plate standing off the side of the head, its long axis tilted
    // back; a rim (helix) runs round its back edge, the concha is hollowed in front of it.
    // The tragus lies just behind the jaw's condyle, the lobe in front of the mastoid, and the
    // line joining the apices crosses the vertex where the scalp's 5 cun put it.
    dvec3 earCentre{0.066, 1.612, -0.032};
    dvec3 earUp = glm::normalize(dvec3(0, 1, -0.30));
    dvec3 earOut = glm::normalize(dvec3(1, 0, 0.12));
    earOut = perpendicular(earOut, earUp);
    dvec3 earFwd = glm::cross(earOut, earUp);  // towards the face
    if (earFwd.z < 0) earFwd = -earFwd;
    auto earP = [&](double out, double up, double fwd) { return earCentre + earOut * out + earUp * up + earFwd * fwd; };
    // The plate leans out at the back: its normal is the ear's outward axis turned 16 degrees
    // forward, so that the side view looks into the concha.
    dvec3 plateN = rotate(earOut, earUp, -16.0);
    Frame plate = Frame::fromUpForward(earP(0.009, 0.003, -0.002), earUp, plateN);
    b.both(ellipsoid(plate, {0.0172, 0.0318, 0.0060}), 0.007);
    dvec3 plateFwd = glm::normalize(glm::cross(plateN, earUp));
    if (glm::dot(plateFwd, earFwd) < 0) plateFwd = -plateFwd;
    auto rim = [&](double angleDeg, double lift) {
        // Angle 90: top, 180: back, 270: bottom (angles measured from the forward direction).
        double a = angleDeg * kDeg;
        return plate.origin + earUp * (0.0302 * std::sin(a)) + plateFwd * (0.0162 * std::cos(a)) + plateN * lift;
    };
    // The helix rises in front from above the tragus, arches over the top and runs down the
    // back to the lobe, standing furthest off the plate behind.
    dvec3 prev = rim(30.0, 0.0008);
    for (double a : {50.0, 70.0}) {
        dvec3 next = rim(a, 0.0008 + 0.0007 * (a - 30.0) / 40.0);
        b.both(roundCone(prev, 0.0024 + 0.0009 * (a - 50.0) / 20.0, next, 0.0026 + 0.0007 * (a - 50.0) / 20.0), 0.003);
        prev = next;
    }
    for (double a = 90.0; a <= 290.0; a += 20.0) {
        double lift = 0.0018 + 0.0016 * std::sin((a - 70.0) / 220.0 * 3.14159265);
        dvec3 next = rim(a, lift);
        b.both(roundCone(prev, 0.0033, next, 0.0033), 0.003);
        prev = next;
    }
    b.both(ellipsoid(Frame::fromUpForward(rim(268.0, 0.0), earUp, plateN), {0.0086, 0.0102, 0.0044}), 0.004);
    body.levels["earlobe"] = rim(268.0, 0.0).y;
    // The tragus in front of the concha, and the crus of the helix running into the concha.
    b.both(ellipsoid(Frame::fromUpForward(plate.origin + plateFwd * 0.0140 - earUp * 0.0070 + plateN * 0.0035, earUp, plateN),
                     {0.0040, 0.0055, 0.0036}),
           0.0025);
    b.both(roundCone(rim(70.0, 0.0015), 0.0024, plate.origin + plateFwd * 0.0065 + earUp * 0.0030 + plateN * 0.0050, 0.0017), 0.0015);
    // The concha, deep in front of the antihelix (the ear's reference points lie behind it,
    // at the root of the pinna).
    b.carveBoth(ellipsoid(Frame::fromUpForward(plate.origin + plateN * 0.0064 + earUp * -0.004 + plateFwd * 0.004, earUp, plateN),
                          {0.0082, 0.0110, 0.0058}),
                0.0022);
    // The scapha: a groove between the helix and the antihelix, along the back of the ear.
    {
        auto groove = [&](double angleDeg) {
            double a = angleDeg * kDeg;
            return plate.origin + earUp * (0.0302 * 0.82 * std::sin(a) - 0.001) + plateFwd * (0.0162 * 0.80 * std::cos(a) - 0.0005) +
                   plateN * 0.0078;
        };
        dvec3 prevG = groove(75.0);
        for (double a = 105.0; a <= 225.0; a += 30.0) {
            dvec3 next = groove(a);
            b.carveBoth(roundCone(prevG, 0.0019, next, 0.0019), 0.0012);
            prevG = next;
        }
    }
    // Antihelix: a ridge inside the helix, forked at the top, down to the antitragus.
    {
        auto inner = [&](double angleDeg, double scale) {
            double a = angleDeg * kDeg;
            return plate.origin + earUp * (0.0302 * scale * std::sin(a) - 0.002) + plateFwd * (0.0162 * scale * std::cos(a) - 0.001) +
                   plateN * 0.0052;
        };
        dvec3 prevA = inner(80.0, 0.62);
        for (double a = 110.0; a <= 250.0; a += 35.0) {
            dvec3 next = inner(a, 0.62);
            b.both(roundCone(prevA, 0.0025, next, 0.0025), 0.0015);
            prevA = next;
        }
        b.both(roundCone(inner(110.0, 0.62), 0.0021, inner(60.0, 0.78), 0.0018), 0.0015);
        // The antitragus, across the notch from the tragus, where the antihelix ends.
        b.both(sphere(inner(262.0, 0.60) + plateFwd * 0.002, 0.0030), 0.0015);
    }

    // Face and ear landmarks, seated on the skin.
    b.markSnapped("glabella", {0, 1.646, 0.10});
    b.markSnapped("pupil", {0.032, 1.626, 0.09});
    b.markSnapped("inner_canthus", {0.0175, 1.627, 0.085});
    b.markSnapped("outer_canthus", {0.045, 1.627, 0.078});
    b.markSnapped("eyebrow_medial", {0.014, 1.644, 0.095});
    b.markSnapped("eyebrow_mid", {0.032, 1.648, 0.095});
    b.markSnapped("eyebrow_lateral", {0.050, 1.647, 0.082});
    b.markSnapped("infraorbital", {0.032, 1.611, 0.094});
    b.markSnapped("infraorbital_foramen", {0.032, 1.6075, 0.094});
    b.markSnapped("ala_level", {0.032, 1.587, 0.094});
    b.markSnapped("nasolabial", {0.021, 1.590, 0.100});
    b.markSnapped("nostril_lateral", {0.012, 1.577, 0.104});
    b.markSnapped("mouth_corner", {0.025, 1.556, 0.090});
    b.markSnapped("philtrum", {0, 1.5755, 0.105});
    b.markSnapped("lip_tubercle", {0, 1.5605, 0.108});
    b.markSnapped("lip_inner", {0, 1.5572, 0.106});
    b.markSnapped("nose_tip", {0, 1.598, 0.13});
    b.markSnapped("mentolabial", {0, 1.541, 0.097});
    b.markSnapped("mandible_angle", {0.062, 1.553, -0.012});
    b.markSnapped("masseter", {0.055, 1.560, 0.020});
    b.markSnapped("zygoma_lower", {0.065, 1.600, 0.012});
    b.markSnapped("zygoma_upper", {0.068, 1.617, 0.012});
    b.markSnapped("temple", {0.062, 1.640, 0.060});
    b.markSnapped("tragus_front", earP(0.002, -0.004, 0.020));
    b.markSnapped("supratragic", earP(0.000, 0.008, 0.019));
    b.markSnapped("intertragic", earP(0.001, -0.015, 0.018));
    // Behind and above the ear the points lie on the head, not on the pinna: seated by rays
    // from inside the head aimed a little behind (above) the rim.
    const dvec3 inHead{0.0, 1.615, -0.018};
    b.markExit("ear_apex", inHead, rim(95.0, 0.0) + earUp * 0.009 - inHead);
    for (int i = 0; i <= 4; ++i) {
        // Along the root of the helix, from the top (0) to the lobe (4).
        dvec3 target = rim(115.0 + 35.0 * i, 0.0) - plateFwd * 0.012;
        b.markExit("helix_root_" + std::to_string(i), dvec3(0.0, target.y, -0.02), target - dvec3(0.0, target.y, -0.02));
    }
    b.markSnapped("mastoid", {0.052, 1.585, -0.048});
    b.markSnapped("hairline_front", {0, 1.700, 0.10});
    // The back hairline lies on the nape, a cun below the hollow under the
    // occipital bone: found from behind, since the nearest skin to a point below the
    // skull's bulge is the bulge itself.
    b.markEntry("hairline_back", {0, 1.568, -0.30}, {0, 0, 1});
    b.markEntry("occipital_protuberance", {0, 1.615, -0.30}, {0, 0, 1});
    b.markSnapped("hairline_corner", {0.058, 1.700, 0.070});

    Axis head{"head", {}, false};
    for (double y = 1.580; y <= 1.7001; y += 0.020) head.points.push_back({0, y, -0.015});
    body.axes.push_back(head);
    Axis face{"face", {{0, 1.560, 0.040}, {0, 1.590, 0.050}, {0, 1.620, 0.045}, {0, 1.650, 0.040}}, false};
    body.axes.push_back(face);
    Axis neck{"neck", {}, false};
    for (double y = 1.450; y <= 1.5601; y += 0.022) neck.points.push_back({0, y, -0.016 - (y - 1.45) * 0.07});
    body.axes.push_back(neck);
    Axis earAxis{"ear_r", {}, true};
    // Up the pinna; the middle two behind the concha, towards the root.
    for (auto [k, back] : {std::pair{0.018, 0.0}, {0.006, 0.0035}, {-0.006, 0.0035}, {-0.018, 0.0}})
        earAxis.points.push_back(plate.origin + earUp * k - plateN * back);
    body.axes.push_back(earAxis);
}

// A nail on the last phalanx: a shallow shell on the back of the digit from the nail's base
// to just short of the tip, a little proud of the skin and meeting it softly at its edges
// (a flat plate with a sharp rim shows the grid as jags).
void addNail(Builder& b, const Digit& d) {
    const double last = static_cast<double>(d.joints.size() - 1);
    const dvec3 axis = d.axisAt(last - 0.5);
    const dvec3 back = -perpendicular(d.palmar, axis);
    const dvec3 base = d.along(d.nailBase - 0.05), tip = d.joints.back();
    const double r = d.radii.back();
    const double length = glm::length(tip - base) + r * 0.55;
    const dvec3 centre = base + axis * (length * 0.5) + back * (r * 0.84);
    b.both(ellipsoid(Frame::fromUpForward(centre, axis, back), {r * 0.64, length * 0.55, r * 0.34}), 0.0006);
}

// ---------------------------------------------------------------- arm and hand
void buildArm(Body& body, Builder& b) {
    const dvec3 fwd{0, 0, 1};
    const dvec3 shoulder{0.182, 1.405, -0.012};
    const dvec3 upperDir = rotate({0, -1, 0}, {0, 0, 1}, 20.0);  // abducted 20 degrees
    const dvec3 elbow = shoulder + upperDir * 0.292;
    const dvec3 foreDir = rotate({0, -1, 0}, {0, 0, 1}, 27.0);   // carrying angle
    const dvec3 wrist = elbow + foreDir * 0.252;
    const dvec3 upperLat = glm::cross(fwd, upperDir);
    const dvec3 foreLat = glm::cross(fwd, foreDir);

    // Upper arm: core, deltoid, biceps, triceps; the epicondyles and olecranon at the elbow.
    // Small blends on the inner side keep the armpit open below the axillary folds.
    b.both(roundCone(shoulder, 0.046, elbow, 0.035), 0.012);
    b.both(ellipsoid(Frame::fromUpForward(shoulder + upperDir * 0.040 + upperLat * 0.010, -upperDir, fwd), {0.046, 0.082, 0.052}), 0.03);
    b.both(ellipsoid(Frame::fromUpForward(shoulder + upperDir * 0.165 + fwd * 0.016, -upperDir, fwd), {0.030, 0.078, 0.028}), 0.015);
    b.both(ellipsoid(Frame::fromUpForward(shoulder + upperDir * 0.140 - fwd * 0.018, -upperDir, fwd), {0.032, 0.090, 0.029}), 0.015);
    b.both(sphere(elbow - upperLat * 0.031, 0.010), 0.012);
    b.both(sphere(elbow + upperLat * 0.028, 0.009), 0.012);
    b.both(sphere(elbow - fwd * 0.022 + upperDir * 0.004, 0.013), 0.012);

    // Forearm: the muscle mass below the elbow, and radius and ulna giving the flat wrist.
    b.both(ellipsoid(Frame::fromUpForward(elbow + foreDir * 0.075, -foreDir, fwd), {0.041, 0.088, 0.032}), 0.03);
    b.both(roundCone(elbow + foreLat * 0.016, 0.020, wrist + foreLat * 0.011, 0.0165), 0.02);
    b.both(roundCone(elbow - foreLat * 0.013 - fwd * 0.006, 0.020, wrist - foreLat * 0.012 - fwd * 0.002, 0.0155), 0.02);
    b.both(sphere(wrist + foreLat * 0.024 - foreDir * 0.006, 0.0075), 0.008);
    b.both(sphere(wrist - foreLat * 0.022 - fwd * 0.008 - foreDir * 0.010, 0.0070), 0.008);

    // Hand frame: u towards the fingers, v radial (away from the body), n the palm (+Z).
    const dvec3 u = foreDir, v = foreLat, n = fwd;
    PlateFrame hand;
    hand.origin = wrist;
    hand.u = u;
    hand.v = v;
    hand.n = n;
    hand.length = 0.094;
    hand.rays = {0.036, 0.0255, 0.0055, -0.0140, -0.0315};
    body.hand = hand;

    // Palm: four metacarpals fanning out from the wrist to the knuckles, a thin plate
    // between them, and the thenar and hypothenar eminences.
    const double knuckles[4][2] = {{0.0255, 0.090}, {0.0055, 0.093}, {-0.0140, 0.090}, {-0.0315, 0.083}};  // across, along
    for (const auto& k : knuckles)
        b.both(roundCone(wrist + u * 0.012 + v * (k[0] * 0.6), 0.0120, wrist + u * k[1] + v * k[0], 0.0102), 0.013);
    Frame palm;
    palm.origin = wrist + u * 0.050 + v * 0.0;
    palm.axes = dmat3(v, u, n);
    b.both(roundBox(palm, {0.022, 0.028, 0.0015}, 0.0105), 0.012);
    struct FingerSpec {
        const char* name;
        double across, knuckle, splay;  // across v, knuckle along u, spread (degrees, + radial)
        double len[3], r[4];
    };
    const FingerSpec fingers[] = {
        {"index", 0.0255, 0.094, 7.0, {0.042, 0.025, 0.020}, {0.0092, 0.0082, 0.0072, 0.0062}},
        {"middle", 0.0055, 0.097, 1.0, {0.046, 0.029, 0.021}, {0.0095, 0.0085, 0.0075, 0.0064}},
        {"ring", -0.0140, 0.094, -5.0, {0.043, 0.027, 0.020}, {0.0090, 0.0080, 0.0070, 0.0060}},
        {"little", -0.0315, 0.087, -12.0, {0.034, 0.020, 0.018}, {0.0080, 0.0070, 0.0062, 0.0054}},
    };
    b.both(ellipsoid(Frame::fromUpForward(wrist + u * 0.032 + v * 0.022 + n * 0.008, rotate(u, n, 35.0), n), {0.017, 0.030, 0.013}), 0.012);
    b.both(ellipsoid(Frame::fromUpForward(wrist + u * 0.045 - v * 0.026 + n * 0.004, u, n), {0.013, 0.034, 0.011}), 0.012);
    for (const auto& f : fingers) {
        Digit d;
        d.name = f.name;
        dvec3 dir = rotate(u, n, f.splay);  // turning u about the palm normal moves it towards v
        dvec3 p = wrist + u * f.knuckle + v * f.across;
        d.joints.push_back(p);
        for (int i = 0; i < 3; ++i) {
            double l = i == 2 ? f.len[i] - f.r[3] : f.len[i];
            p += dir * l;
            d.joints.push_back(p);
        }
        d.radii.assign(f.r, f.r + 4);
        d.palmar = n;
        d.radial = perpendicular(v, dir);
        d.nailBase = 2.35;
        for (int i = 0; i < 3; ++i) b.both(roundCone(d.joints[i], d.radii[i], d.joints[i + 1], d.radii[i + 1]), i == 0 ? 0.006 : 0.002);
        // The knuckle: the head of the metacarpal standing out on the back of the fist.
        b.both(sphere(d.joints[0] - n * (d.radii[0] * 0.45), d.radii[0] * 0.62), 0.004);
        addNail(b, d);
        body.digits[d.name] = d;
    }
    {
        // Thumb: its metacarpal starts a centimetre past the wrist crease, turned 30 degrees
        // radially and 25 forward; the thenar eminence and the first web enclose it, so that
        // the free thumb begins at its knuckle, on the radial side of the palm.
        Digit d;
        d.name = "thumb";
        dvec3 dir = glm::normalize(u * std::cos(30 * kDeg) + v * std::sin(30 * kDeg));
        dir = glm::normalize(dir * std::cos(25 * kDeg) + n * std::sin(25 * kDeg));
        dvec3 p = wrist + u * 0.010 + v * 0.019 + n * 0.004;
        const double len[3] = {0.046, 0.032, 0.027};
        const double r[4] = {0.0108, 0.0098, 0.0090, 0.0076};
        d.joints.push_back(p);
        for (int i = 0; i < 3; ++i) {
            p += dir * (i == 2 ? len[i] - r[3] : len[i]);
            d.joints.push_back(p);
        }
        d.radii.assign(r, r + 4);
        // The thumb is turned about its axis: its nail faces back and out, its pad forward and in.
        dvec3 nail = perpendicular(-n * 0.7 + v * 0.7, dir);
        d.palmar = -nail;
        d.radial = glm::normalize(glm::cross(dir, d.palmar));
        if (glm::dot(d.radial, n + v) < 0) d.radial = -d.radial;
        d.nailBase = 2.35;
        for (int i = 0; i < 3; ++i) b.both(roundCone(d.joints[i], d.radii[i], d.joints[i + 1], d.radii[i + 1]), i == 0 ? 0.012 : 0.002);
        // The thenar eminence on the palm side of the metacarpal, down to the wrist.
        dvec3 mid = 0.5 * (d.joints[0] + d.joints[1]);
        b.both(ellipsoid(Frame::fromUpForward(mid + n * 0.004 - v * 0.007 - dir * 0.002, dir, n), {0.017, 0.027, 0.012}), 0.012);
        // The first web: skin and muscle from the metacarpal to the second metacarpal, its
        // free edge from the thumb's knuckle to the middle of the index metacarpal.
        const dvec3 indexBase = wrist + u * 0.012 + v * (0.0255 * 0.6), indexHead = wrist + u * 0.090 + v * 0.0255;
        for (double f : {0.35, 0.6, 0.85}) {
            dvec3 onIndex = indexBase + (indexHead - indexBase) * (0.12 + 0.55 * f);
            b.both(roundCone(d.along(f), 0.0070, onIndex, 0.0062), 0.010);
        }
        b.both(sphere(d.joints[1] + nail * (d.radii[1] * 0.4), d.radii[1] * 0.6), 0.004);
        addNail(b, d);
        body.digits[d.name] = d;
    }
    {
        // The thenar crease: from the radial border of the palm between the index and the
        // thumb, round the eminence to the middle of the wrist, under a millimetre deep and soft-edged.
        // Its course is a smooth curve sampled every 3 mm, and the tube is wide and shallow: the
        // corners of a coarse polyline and a steep groove wall both showed as facets.
        const double crease[][2] = {{0.074, 0.031}, {0.064, 0.017}, {0.052, 0.008}, {0.038, 0.004}, {0.024, 0.004}, {0.012, 0.007}};
        std::vector<dvec3> course;
        for (const auto& c : crease) course.push_back(wrist + u * c[0] + v * c[1]);
        std::vector<dvec3> line;
        for (const dvec3& c : smoothCurve(course, 0.003)) line.push_back(b.exit(c, n) + n * 0.0022);
        b.carveBoth(polyline(line, 0.0030), 0.0020);
    }

    // Limb frames with their proportional measures: axillary fold to elbow crease 9 cun,
    // elbow crease to wrist crease 12 cun.
    const double foldAlong = (shoulder.y - body.levels["axilla"] + 0.012) / std::cos(20 * kDeg);
    LimbFrame arm{shoulder + upperDir * foldAlong, upperDir, fwd, upperLat, 0.0};
    arm.cun = (0.292 - foldAlong) / 9.0;
    body.limbs["arm"] = arm;
    LimbFrame fore{elbow, foreDir, fwd, foreLat, 0.252 / 12.0};
    body.limbs["forearm"] = fore;
    b.markExit("acromion", shoulder + dvec3(0, 0.01, 0), {0.55, 1, 0});
    // The apex of the armpit: the highest skin met by rays going up through the gap
    // between the arm and the chest.
    const double gapY = 1.20;
    const dvec3 armAtGap = shoulder + upperDir * ((shoulder.y - gapY) / std::cos(20 * kDeg));
    for (int i = 0; i <= 16; ++i) {
        double x = 0.150 + (armAtGap.x - 0.040 - 0.150) * (i / 16.0);
        b.markEntry("axilla_" + std::to_string(i), {x, gapY, -0.012}, {0, 1, 0});
    }
    b.later([&body] {
        dvec3 best(0.0, -1.0, 0.0);
        for (int i = 0; i <= 16; ++i) {
            auto it = body.marks.find("axilla_" + std::to_string(i));
            if (it->second.y > best.y && it->second.y < 1.40) best = it->second;
            body.marks.erase(it);
        }
        body.marks["axilla"] = best;
    });
    b.markExit("elbow_lateral", elbow, upperLat);
    b.markExit("olecranon", elbow, -fwd);

    auto line = [](const std::string& name, const dvec3& a, const dvec3& c, double step) {
        Axis ax{name, {}, true};
        double l = glm::length(c - a);
        int n = std::max(1, static_cast<int>(std::round(l / step)));
        for (int i = 0; i <= n; ++i) ax.points.push_back(a + (c - a) * (double(i) / n));
        return ax;
    };
    body.axes.push_back(line("arm_r", shoulder, elbow, 0.025));
    body.axes.push_back(line("forearm_r", elbow + foreDir * 0.02, wrist, 0.025));
    body.axes.push_back(line("hand_r", wrist + u * 0.01, wrist + u * 0.085, 0.015));
    for (const auto& [name, d] : body.digits) {
        Axis ax{name + "_r", {}, true};
        for (size_t i = 0; i + 1 < d.joints.size(); ++i) {
            double l = glm::length(d.joints[i + 1] - d.joints[i]);
            int n = std::max(1, static_cast<int>(std::round(l / 0.009)));
            for (int k = 0; k < n; ++k) ax.points.push_back(d.joints[i] + (d.joints[i + 1] - d.joints[i]) * (double(k) / n));
        }
        ax.points.push_back(d.joints.back());
        body.axes.push_back(ax);
    }
}

// ---------------------------------------------------------------- leg and foot
void buildLeg(Body& body, Builder& b) {
    const dvec3 hip{0.088, 0.915, 0.000};
    const dvec3 knee{0.098, 0.488, 0.012};
    const dvec3 ankle{0.108, 0.080, -0.012};
    const dvec3 thighDir = glm::normalize(knee - hip);
    const dvec3 legDir = glm::normalize(ankle - knee);
    const dvec3 fwd{0, 0, 1};

    // Thigh: core, quadriceps, adductors, hamstrings; the knee with its patella.
    b.both(roundCone({0.097, 0.880, -0.005}, 0.079, knee, 0.052), 0.03);
    b.both(ellipsoid(Frame::fromUpForward(hip + thighDir * 0.200 + dvec3(0.010, 0, 0.032), -thighDir, fwd), {0.056, 0.170, 0.046}), 0.04);
    b.both(ellipsoid(Frame::fromUpForward({0.068, 0.770, -0.002}, -thighDir, fwd), {0.040, 0.120, 0.050}), 0.04);
    b.both(ellipsoid(Frame::fromUpForward(hip + thighDir * 0.230 + dvec3(0.004, 0, -0.036), -thighDir, fwd), {0.050, 0.160, 0.040}), 0.04);
    b.both(ellipsoid(knee + dvec3(0, 0.022, 0.047), {0.022, 0.026, 0.012}), 0.014);
    b.both(sphere(knee + dvec3(0, 0.005, -0.004), 0.046), 0.035);

    // Lower leg: core, calf heads, tibial crest, Achilles tendon and the malleoli.
    b.both(roundCone(knee, 0.047, ankle, 0.029), 0.03);
    b.both(ellipsoid(Frame::fromUpForward(knee + legDir * 0.125 + dvec3(-0.012, 0, -0.030), -legDir, fwd), {0.031, 0.085, 0.034}), 0.03);
    b.both(ellipsoid(Frame::fromUpForward(knee + legDir * 0.115 + dvec3(0.014, 0, -0.030), -legDir, fwd), {0.027, 0.075, 0.031}), 0.03);
    b.both(roundCone(knee + legDir * 0.045 + dvec3(-0.004, 0, 0.038), 0.011, ankle + dvec3(-0.006, 0.070, 0.026), 0.009), 0.02);
    b.both(roundCone(ankle + dvec3(0, 0.100, -0.030), 0.012, ankle + dvec3(0, -0.040, -0.046), 0.012), 0.018);
    b.both(sphere(ankle + dvec3(0.026, -0.010, -0.010), 0.011), 0.010);
    b.both(sphere(ankle + dvec3(-0.023, 0.004, 0.002), 0.012), 0.010);

    // Foot, turned out 7 degrees: heel, instep, ball, toes, the medial arch.
    const dvec3 f = rotate(fwd, {0, 1, 0}, 7.0);
    const dvec3 lat = glm::cross(dvec3(0, 1, 0), f);  // +X side of the right foot
    b.both(ellipsoid(ankle + dvec3(0, -0.047, -0.040), {0.030, 0.033, 0.036}), 0.02);
    b.both(ellipsoid(Frame::fromUpForward(ankle + f * 0.046 + dvec3(0, -0.040, 0), {0, 1, 0}, f), {0.035, 0.033, 0.072}), 0.03);
    // Forefoot: the ball under the metatarsal heads; the metatarsals themselves follow the toes.
    b.both(ellipsoid(Frame::fromUpForward(ankle + f * 0.128 - lat * 0.002 + dvec3(0, 0.013 - ankle.y, 0), {0, 1, 0}, f), {0.044, 0.013, 0.026}), 0.02);
    struct ToeSpec {
        const char* name;
        double across, base, length, r0, r1, splay;  // across +X, MTP along the foot, degrees outwards
        double rise;                                 // how far the joint between the phalanges stands up
        double tip;                                  // end of the bone, in tip radii r1
        double padWide, padHigh;                     // half-axes of the tip's pad, in r1
    };
    // The big toe's tip is broad and flat: a thinner bone ends inside a wide, low pad, so
    // that the nail lies on a back that slopes down to the tip instead of capping a ball.
    const ToeSpec toes[] = {
        {"toe1", -0.030, 0.150, 0.054, 0.0125, 0.0098, -3.0, 0.0, 0.72, 1.15, 0.64},
        {"toe2", -0.009, 0.152, 0.042, 0.0072, 0.0050, 0.0, 0.0015, 0.85, 1.04, 0.80},
        {"toe3", 0.008, 0.146, 0.037, 0.0068, 0.0047, 4.0, 0.0015, 0.85, 1.04, 0.80},
        {"toe4", 0.023, 0.137, 0.032, 0.0064, 0.0044, 8.0, 0.0015, 0.85, 1.04, 0.80},
        {"toe5", 0.036, 0.125, 0.027, 0.0060, 0.0042, 13.0, 0.0015, 0.85, 1.04, 0.80},
    };
    for (const auto& t : toes) {
        Digit d;
        d.name = t.name;
        dvec3 dir = rotate(f, {0, 1, 0}, t.splay);
        dir = glm::normalize(dir - dvec3(0, 0.08, 0));
        dvec3 p0 = ankle + f * (t.base - t.r0) + lat * t.across;
        p0.y = t.r0 + 0.006;
        dvec3 p2 = p0 + dir * (t.length + t.r0 - t.r1);
        p2.y = std::max(p2.y, t.r1 + 0.001);
        // The lesser toes rise a little to the joint between their phalanges, which stands out
        // on the back of the toe, and come down to the ground.
        dvec3 p1 = p0 + (p2 - p0) * 0.55 + dvec3(0, t.rise, 0);
        d.joints = {p0, p1, p2};
        d.radii = {t.r0, 0.5 * (t.r0 + t.r1), t.r1 * t.tip};
        d.palmar = {0, -1, 0};
        d.radial = -lat;  // towards the big toe
        d.nailBase = 1.35;
        b.both(roundCone(p0, t.r0, p1, d.radii[1]), 0.004);
        b.both(roundCone(p1, d.radii[1], p2, d.radii[2]), 0.002);
        // The tip: a pad flatter than it is wide, pressed on the ground, under the nail.
        b.both(ellipsoid(Frame::fromUpForward(p2 - dvec3(0, t.r1 * 0.12, 0), {0, 1, 0}, dir), {t.r1 * t.padWide, t.r1 * t.padHigh, t.r1 * 1.0}), 0.0015);
        addNail(b, d);
        // Its metatarsal, from the middle of the foot to the toe joint.
        dvec3 base = ankle + f * 0.055 + lat * (t.across * 0.55) + dvec3(0, 0.030 - ankle.y, 0);
        b.both(roundCone(base, 0.012, p0 - dir * 0.004 + dvec3(0, 0.002, 0), t.r0 + 0.002), 0.016);
        body.digits[d.name] = d;
    }
    b.carveBoth(ellipsoid(Frame::fromUpForward(ankle + f * 0.065 - lat * 0.040 + dvec3(0, -0.078, 0), {0, 1, 0}, f), {0.020, 0.016, 0.050}), 0.015);

    PlateFrame foot;
    foot.origin = ankle + f * -0.068 + dvec3(0, -0.045, 0);
    foot.u = glm::normalize(f * 0.205 + dvec3(0, -0.020, 0));
    foot.v = -lat;
    foot.n = dvec3(0, 1, 0);
    foot.length = 0.205;
    foot.rays = {0.029, 0.008, -0.008, -0.022, -0.034};
    body.foot = foot;

    // The clefts between the toes: thin slabs from the web forward, past the tips. Each web
    // lies where its points put it (foot u 1.03 to 1.06), the toes are free beyond it.
    const double webs[4] = {1.055, 1.06, 1.05, 1.04};
    for (int k = 0; k < 4; ++k) {
        const Digit& a = body.digits[toes[k].name];
        const Digit& c = body.digits[toes[k + 1].name];
        dvec3 web = foot.at(webs[k], k + 1.5);
        dvec3 end = 0.5 * (a.joints.back() + c.joints.back()) + 0.5 * (a.axisAt(1.5) + c.axisAt(1.5)) * 0.012;
        end.y = web.y;
        dvec3 along = glm::normalize(end - web);
        double half = 0.5 * glm::length(end - web);
        Frame slab = Frame::fromUpForward(web + along * half + dvec3(0, 0.006, 0), along, perpendicular(lat, along));
        b.carveBoth(roundBox(slab, {0.018, half, 0.0003}, 0.0009), 0.0012);
    }

    // Leg frames: pubis to the base of the patella 18 cun; greater trochanter to the
    // popliteal crease 19; below the medial tibial condyle to the medial malleolus 13;
    // popliteal crease to the lateral malleolus 16.
    auto frameBetweenLevels = [&](const dvec3& a, const dvec3& c, double y0, double y1, double cunCount) {
        dvec3 dir = glm::normalize(c - a);
        double t0 = (a.y - y0) / -dir.y, t1 = (a.y - y1) / -dir.y;
        LimbFrame lf{a + dir * t0, dir, fwd, glm::normalize(glm::cross(fwd, dir)), (t1 - t0) / cunCount};
        return lf;
    };
    const double patellaBase = knee.y + 0.048, popliteal = knee.y - 0.006;
    const double condyle = knee.y - 0.050, malMed = ankle.y + 0.004, malLat = ankle.y - 0.010;
    body.levels["patella_base"] = patellaBase;
    body.levels["popliteal"] = popliteal;
    body.limbs["thigh"] = frameBetweenLevels(hip, knee, body.levels["pubis"], patellaBase, 18.0);
    body.limbs["thigh_lat"] = frameBetweenLevels(hip, knee, body.levels["trochanter"], popliteal, 19.0);
    body.limbs["leg_med"] = frameBetweenLevels(knee, ankle, condyle, malMed, 13.0);
    body.limbs["leg_lat"] = frameBetweenLevels(knee, ankle, popliteal, malLat, 16.0);
    b.markExit("malleolus_med", ankle + dvec3(-0.023, 0.004, 0.002), {-1, 0, 0});
    b.markExit("malleolus_lat", ankle + dvec3(0.026, -0.010, -0.010), {1, 0, 0});
    b.markExit("patella_apex", knee + dvec3(0, -0.005, 0.0), {0, 0, 1});

    auto line = [](const std::string& name, const dvec3& a, const dvec3& c, double step) {
        Axis ax{name, {}, true};
        int n = std::max(1, static_cast<int>(std::round(glm::length(c - a) / step)));
        for (int i = 0; i <= n; ++i) ax.points.push_back(a + (c - a) * (double(i) / n));
        return ax;
    };
    body.axes.push_back(line("thigh_r", {0.098, 0.860, -0.005}, knee, 0.03));
    body.axes.push_back(line("leg_r", knee + legDir * 0.03, ankle, 0.03));
    body.axes.push_back(line("foot_r", ankle + dvec3(0, -0.040, -0.040), ankle + f * 0.135 + dvec3(0, -0.058, 0), 0.02));
    for (const auto& t : toes) {
        const Digit& d = body.digits[t.name];
        body.axes.push_back(line(std::string(t.name) + "_r", d.joints.front(), d.joints.back(), 0.009));
    }
}

void buildTrunkAxes(Body& body) {
    Axis pelvis{"pelvis", {}, false}, spine{"spine", {}, false};
    for (double y = 0.860; y < 0.9901; y += 0.026) pelvis.points.push_back(body.trunkAxis(y));
    for (double y = 1.010; y <= 1.4601; y += 0.025) spine.points.push_back(body.trunkAxis(y));
    body.axes.push_back(pelvis);
    body.axes.push_back(spine);
    Axis shoulder{"shoulder_r", {{0.120, 1.420, -0.015}, {0.150, 1.420, -0.012}}, true};
    body.axes.push_back(shoulder);
}

}  // namespace

dvec3 LimbFrame::direction(double angleDeg) const {
    return anterior * std::cos(angleDeg * kDeg) + lateral * std::sin(angleDeg * kDeg);
}

dvec3 Digit::along(double t) const {
    double maxT = static_cast<double>(joints.size() - 1);
    t = std::clamp(t, 0.0, maxT);
    size_t i = std::min(static_cast<size_t>(t), joints.size() - 2);
    return joints[i] + (joints[i + 1] - joints[i]) * (t - static_cast<double>(i));
}

dvec3 Digit::axisAt(double t) const {
    size_t i = std::min(static_cast<size_t>(std::max(t, 0.0)), joints.size() - 2);
    return glm::normalize(joints[i + 1] - joints[i]);
}

dvec3 Digit::direction(double t, double angleDeg) const {
    dvec3 a = axisAt(t);
    dvec3 p = perpendicular(palmar, a);
    dvec3 r = radial - a * glm::dot(radial, a) - p * glm::dot(radial, p);
    r = glm::normalize(r);
    return p * std::cos(angleDeg * kDeg) + r * std::sin(angleDeg * kDeg);
}

dvec3 PlateFrame::at(double uf, double ray) const {
    double r = std::clamp(ray, 1.0, static_cast<double>(rays.size()));
    size_t i = std::min(static_cast<size_t>(r) - 1, rays.size() - 2);
    double across = rays[i] + (rays[i + 1] - rays[i]) * (r - 1.0 - static_cast<double>(i));
    // The rays converge towards the wrist (ankle).
    double spread = 0.65 + 0.35 * std::clamp(uf, 0.0, 1.2);
    return origin + u * (uf * length) + v * (across * spread);
}

dvec3 Body::trunkAxis(double y) const {
    const auto& s = trunkProfile;
    if (y <= s.front().y) return {0, y, s.front().zc};
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (y <= s[i + 1].y) {
            double t = (y - s[i].y) / (s[i + 1].y - s[i].y);
            return {0, y, s[i].zc + (s[i + 1].zc - s[i].zc) * t};
        }
    return {0, y, s.back().zc};
}

const dvec3& Body::mark(const std::string& name) const {
    auto it = marks.find(name);
    if (it == marks.end()) throw std::runtime_error("unknown landmark '" + name + "'");
    return it->second;
}

Body buildBody() {
    Body body;
    Builder b(body);
    buildTrunk(body, b);
    buildHeadAndNeck(body, b);
    buildArm(body, b);
    buildLeg(body, b);
    // Flat soles: the ground plane cuts the feet with a small rounding.
    body.skin.add(Op::Subtract, below(0.0), 0.006);
    b.finish();
    buildTrunkAxes(body);
    body.bounds = {dvec3(-0.60, -0.01, -0.22), dvec3(0.60, 1.78, 0.26)};
    return body;
}

}  // namespace bodygen
