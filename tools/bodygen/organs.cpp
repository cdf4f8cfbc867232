#include "organs.h"

#include <cmath>

namespace bodygen {

namespace {

Organ make(const std::string& name, const dvec3& anchor) {
    Organ o;
    o.name = name;
    o.anchor = anchor;
    return o;
}

void chain(Field& f, const std::vector<std::pair<dvec3, double>>& nodes, double blend) {
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
        f.add(Op::Union, roundCone(nodes[i].first, nodes[i].second, nodes[i + 1].first, nodes[i + 1].second), blend);
}

void addHeartShape(Field& f, double grow) {
    // Base up and to the right, apex down, left and forward.
    f.add(Op::Union, roundCone({0.008, 1.305, 0.035}, 0.040 + grow, {-0.042, 1.232, 0.066}, 0.016 + grow), 0.0);
    f.add(Op::Union, ellipsoid(Frame::fromUpForward({-0.010, 1.278, 0.048}, {0.55, 1, -0.3}, {0, 0, 1}),
                               {0.043 + grow, 0.052 + grow, 0.036 + grow}),
          0.02);
    // The great vessels leaving the base: aortic arch and pulmonary trunk.
    chain(f, {{{0.006, 1.315, 0.040}, 0.011 + grow}, {{0.006, 1.365, 0.030}, 0.011 + grow}, {{-0.010, 1.375, 0.000}, 0.010 + grow},
              {{-0.016, 1.330, -0.040}, 0.010 + grow}},
          0.008);
}

}  // namespace

std::vector<Organ> buildOrgans() {
    std::vector<Organ> out;

    {
        Organ o = make("lungs", {0.072, 1.300, 0.000});
        for (double side : {1.0, -1.0}) {
            // Each lung: a dome narrowing to its apex behind the clavicle, resting on the
            // diaphragm, flat on its inner face; the left one leaves a notch for the heart.
            Field& f = o.field;
            f.add(Op::Union, ellipsoid({side * 0.074, 1.285, -0.006}, {0.057, 0.095, 0.080}), 0.0);
            f.add(Op::Union, roundCone({side * 0.062, 1.405, -0.010}, 0.022, {side * 0.074, 1.300, -0.004}, 0.052), 0.03);
        }
        o.field.add(Op::Subtract, sphere({0.070, 1.095, 0.010}, 0.105), 0.015);
        o.field.add(Op::Subtract, sphere({-0.070, 1.105, 0.010}, 0.100), 0.015);
        o.field.add(Op::Subtract, roundBox(Frame{}, {0.020, 0.300, 0.300}, 0.0), 0.012);
        o.field.add(Op::Subtract, ellipsoid(Frame::fromUpForward({-0.018, 1.268, 0.050}, {0.55, 1, -0.3}, {0, 0, 1}), {0.052, 0.064, 0.048}),
                    0.012);
        o.bounds = {dvec3(-0.14, 1.15, -0.1), dvec3(0.14, 1.42, 0.08)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("heart", {0.000, 1.285, 0.045});
        addHeartShape(o.field, 0.0);
        o.bounds = {dvec3(-0.08, 1.20, -0.06), dvec3(0.07, 1.40, 0.11)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("pericardium", {0.012, 1.290, 0.055});
        addHeartShape(o.field, 0.006);
        o.bounds = {dvec3(-0.09, 1.19, -0.07), dvec3(0.08, 1.41, 0.12)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("liver", {0.050, 1.170, 0.020});
        // Under the right dome of the diaphragm, tapering across to the left; its front lies
        // behind the two or three centimetres of the abdominal wall.
        o.field.add(Op::Union, ellipsoid(Frame::fromUpForward({0.050, 1.168, 0.008}, {0.15, 1, 0}, {0, 0, 1}), {0.085, 0.058, 0.062}), 0.0);
        o.field.add(Op::Union, ellipsoid({-0.035, 1.188, 0.025}, {0.055, 0.028, 0.045}), 0.03);
        o.field.add(Op::Subtract, ellipsoid({0.045, 1.095, 0.045}, {0.070, 0.030, 0.050}), 0.02);
        o.bounds = {dvec3(-0.11, 1.07, -0.08), dvec3(0.16, 1.25, 0.10)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("gallbladder", {0.058, 1.128, 0.050});
        chain(o.field, {{{0.064, 1.112, 0.066}, 0.013}, {{0.052, 1.138, 0.040}, 0.009}, {{0.040, 1.150, 0.018}, 0.005}}, 0.006);
        o.bounds = {dvec3(0.02, 1.08, 0.0), dvec3(0.09, 1.17, 0.09)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("spleen", {-0.082, 1.190, -0.035});
        o.field.add(Op::Union, ellipsoid(Frame::fromUpForward({-0.084, 1.190, -0.038}, {-0.3, 1, 0.2}, {0.5, 0, 1}), {0.021, 0.050, 0.032}), 0.0);
        o.bounds = {dvec3(-0.14, 1.11, -0.10), dvec3(-0.05, 1.26, 0.01)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("stomach", {-0.030, 1.160, 0.030});
        // Oesophagus, cardia, fundus, body, antrum and pylorus: a J bending to the right.
        chain(o.field,
              {{{-0.012, 1.268, -0.020}, 0.009},
               {{-0.025, 1.218, 0.000}, 0.016},
               {{-0.058, 1.212, 0.008}, 0.034},
               {{-0.056, 1.150, 0.034}, 0.038},
               {{-0.020, 1.100, 0.052}, 0.028},
               {{0.020, 1.105, 0.046}, 0.018},
               {{0.034, 1.118, 0.036}, 0.012}},
              0.02);
        o.bounds = {dvec3(-0.11, 1.05, -0.05), dvec3(0.07, 1.29, 0.10)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("small_intestine", {0.000, 1.000, 0.045});
        // A coiled tube filling the middle of the abdomen.
        std::vector<std::pair<dvec3, double>> coil;
        const int n = 56;
        for (int i = 0; i <= n; ++i) {
            double t = double(i) / n;
            double a = t * 3.14159265358979 * 9.0;
            coil.push_back({{0.055 * std::sin(a), 1.065 - 0.125 * t, 0.040 + 0.022 * std::cos(a * 0.5 + 1.0)}, 0.0125});
        }
        chain(o.field, coil, 0.006);
        o.bounds = {dvec3(-0.08, 0.92, -0.01), dvec3(0.08, 1.09, 0.09)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("large_intestine", {0.080, 1.040, 0.025});
        // Caecum, ascending, transverse and descending colon, sigmoid and rectum.
        chain(o.field,
              {{{0.075, 0.950, 0.040}, 0.024},
               {{0.086, 1.030, 0.025}, 0.021},
               {{0.080, 1.110, 0.030}, 0.020},
               {{0.030, 1.095, 0.068}, 0.018},
               {{-0.030, 1.100, 0.066}, 0.018},
               {{-0.082, 1.130, 0.020}, 0.019},
               {{-0.088, 1.040, 0.005}, 0.018},
               {{-0.080, 0.960, 0.015}, 0.017},
               {{-0.040, 0.930, 0.040}, 0.016},
               {{0.000, 0.925, 0.000}, 0.015},
               {{0.000, 0.885, -0.040}, 0.016}},
              0.012);
        o.bounds = {dvec3(-0.12, 0.85, -0.07), dvec3(0.12, 1.16, 0.10)};
        out.push_back(std::move(o));
    }
    {
        // In front of the thick muscles of the loin, a few centimetres under the skin of the back.
        Organ o = make("kidneys", {0.055, 1.105, -0.033});
        for (double side : {1.0, -1.0}) {
            double y = side > 0 ? 1.100 : 1.115;  // the right kidney sits a little lower
            Frame f = Frame::fromUpForward({side * 0.056, y, -0.035}, {-side * 0.25, 1, -0.15}, {side * 0.45, 0, 1});
            o.field.add(Op::Union, ellipsoid(f, {0.025, 0.053, 0.018}), 0.0);
            o.field.add(Op::Subtract, sphere({side * 0.030, y, -0.025}, 0.012), 0.008);
        }
        o.bounds = {dvec3(-0.10, 1.03, -0.075), dvec3(0.10, 1.18, 0.005)};
        out.push_back(std::move(o));
    }
    {
        // Emptied, as the points above the pubis are needled: in the pelvis behind the pubic
        // symphysis, its apex at the bone's upper border. Full, it rises behind those points.
        Organ o = make("bladder", {0.000, 0.880, 0.026});
        o.field.add(Op::Union, ellipsoid({0.0, 0.880, 0.026}, {0.030, 0.020, 0.018}), 0.0);
        o.bounds = {dvec3(-0.05, 0.85, -0.01), dvec3(0.05, 0.91, 0.06)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("brain", {0.000, 1.670, -0.010});
        for (double side : {1.0, -1.0}) o.field.add(Op::Union, ellipsoid({side * 0.030, 1.670, -0.014}, {0.032, 0.050, 0.078}), 0.006);
        o.field.add(Op::Union, ellipsoid({0.0, 1.612, -0.068}, {0.044, 0.021, 0.028}), 0.01);
        chain(o.field, {{{0.0, 1.640, -0.030}, 0.013}, {{0.0, 1.580, -0.040}, 0.010}}, 0.01);
        o.bounds = {dvec3(-0.08, 1.55, -0.11), dvec3(0.08, 1.74, 0.08)};
        out.push_back(std::move(o));
    }
    {
        Organ o = make("uterus", {0.000, 0.930, 0.012});
        o.field.add(Op::Union, roundCone({0.0, 0.948, 0.018}, 0.021, {0.0, 0.905, 0.004}, 0.009), 0.0);
        for (double side : {1.0, -1.0}) o.field.add(Op::Union, roundCone({side * 0.015, 0.955, 0.016}, 0.004, {side * 0.045, 0.950, 0.010}, 0.003), 0.006);
        o.bounds = {dvec3(-0.06, 0.88, -0.03), dvec3(0.06, 0.98, 0.05)};
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace bodygen
