#include "physics/bvh.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace vireo {

namespace {
// Ten bits of each coordinate interleaved: triangles near each other in space get codes
// near each other, so that sorting by code once orders them for the whole tree.
uint32_t spreadBits(uint32_t v) {
    v = (v | (v << 16)) & 0x030000FFu;
    v = (v | (v << 8)) & 0x0300F00Fu;
    v = (v | (v << 4)) & 0x030C30C3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

uint32_t mortonCode(const glm::vec3& unit) {
    glm::vec3 cell = glm::clamp(unit * 1024.0f, glm::vec3(0.0f), glm::vec3(1023.0f));
    return (spreadBits(static_cast<uint32_t>(cell.x)) << 2) | (spreadBits(static_cast<uint32_t>(cell.y)) << 1) |
           spreadBits(static_cast<uint32_t>(cell.z));
}

// Sorts keys (code above, triangle below) by their codes, in three passes of 10 bits.
void radixSort(std::vector<uint64_t>& keys) {
    std::vector<uint64_t> sorted(keys.size());
    for (int shift = 32; shift < 62; shift += 10) {
        uint32_t start[1025] = {};
        for (uint64_t k : keys) ++start[((k >> shift) & 1023u) + 1];
        for (int b = 0; b < 1024; ++b) start[b + 1] += start[b];
        for (uint64_t k : keys) sorted[start[(k >> shift) & 1023u]++] = k;
        keys.swap(sorted);
    }
}

uint32_t codeOf(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
uint32_t triangleOf(uint64_t key) { return static_cast<uint32_t>(key); }
}  // namespace

TriangleBvh::TriangleBvh(std::shared_ptr<const Mesh> mesh) : mesh_(std::move(mesh)) {
    uint32_t n = static_cast<uint32_t>(mesh_->triangleCount());
    std::vector<glm::vec3> centroids(n);
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (uint32_t i = 0; i < n; ++i) {
        auto v = corners(i);
        centroids[i] = (*v[0] + *v[1] + *v[2]) / 3.0f;
        lo = glm::min(lo, centroids[i]);
        hi = glm::max(hi, centroids[i]);
    }
    glm::vec3 extent = glm::max(hi - lo, glm::vec3(1e-30f));
    keys_.resize(n);
    for (uint32_t i = 0; i < n; ++i) keys_[i] = uint64_t{mortonCode((centroids[i] - lo) / extent)} << 32 | i;
    radixSort(keys_);
    nodes_.reserve(n > 0 ? n : 1);
    if (n > 0) build(0, n);
    // Only the tree and the order are needed to answer rays.
    order_.resize(n);
    for (uint32_t i = 0; i < n; ++i) order_[i] = triangleOf(keys_[i]);
    std::vector<uint64_t>().swap(keys_);
}

std::array<const glm::vec3*, 3> TriangleBvh::corners(uint32_t tri) const {
    const uint32_t* i = &mesh_->indices[tri * 3];
    return {&mesh_->positions[i[0]], &mesh_->positions[i[1]], &mesh_->positions[i[2]]};
}

uint32_t TriangleBvh::build(uint32_t begin, uint32_t end) {
    uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({});
    uint32_t count = end - begin;
    if (count <= 4) {
        glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        for (uint32_t i = begin; i < end; ++i)
            for (const glm::vec3* v : corners(triangleOf(keys_[i]))) {
                lo = glm::min(lo, *v);
                hi = glm::max(hi, *v);
            }
        nodes_[index] = {lo, hi, begin, count};
        return index;
    }
    // Split where the highest bit that differs in the range turns on: the keys are sorted,
    // so each side is one box of the space's halving. A range of equal codes (triangles in
    // one cell) splits at its middle. Each bit splits a path once, so the depth stays
    // below 30 plus the logarithm of the count.
    uint32_t first = codeOf(keys_[begin]), last = codeOf(keys_[end - 1]);
    uint32_t mid = begin + count / 2;
    if (first != last) {
        uint32_t bit = 1u << (31 - std::countl_zero(first ^ last));
        auto side = std::partition_point(keys_.begin() + begin, keys_.begin() + end,
                                         [bit](uint64_t k) { return (codeOf(k) & bit) == 0; });
        mid = static_cast<uint32_t>(side - keys_.begin());
    }
    build(begin, mid);
    uint32_t right = build(mid, end);
    const Node &l = nodes_[index + 1], &r = nodes_[right];
    nodes_[index] = {glm::min(l.min, r.min), glm::max(l.max, r.max), right, 0};
    return index;
}

bool TriangleBvh::hitTriangle(uint32_t tri, const glm::vec3& o, const glm::vec3& d, float maxT,
                              TriangleHit& hit) const {
    auto [pa, pb, pc] = corners(tri);
    const glm::vec3 &a = *pa, &b = *pb, &c = *pc;
    glm::vec3 e1 = b - a, e2 = c - a;
    glm::vec3 p = glm::cross(d, e2);
    float det = glm::dot(e1, p);
    if (std::abs(det) < 1e-12f) return false;
    float inv = 1.0f / det;
    glm::vec3 s = o - a;
    // Edges are widened by a hair: from an origin a metre away the barycentric coordinates
    // of a millimetre-sized triangle carry rounding of about 1e-4, and a ray aimed at the
    // edge two triangles share (a marker on the body's mid-line seam) would slip between them.
    constexpr float kEdge = 1e-4f;
    float u = glm::dot(s, p) * inv;
    if (u < -kEdge || u > 1.0f + kEdge) return false;
    glm::vec3 q = glm::cross(s, e1);
    float v = glm::dot(d, q) * inv;
    if (v < -kEdge || u + v > 1.0f + kEdge) return false;
    float t = glm::dot(e2, q) * inv;
    if (t < 0.0f || t > maxT) return false;
    hit = {t, tri, u, v};
    return true;
}

bool TriangleBvh::raycast(const glm::vec3& o, const glm::vec3& d, float maxT, TriangleHit& hit) const {
    if (nodes_.empty()) return false;
    glm::vec3 inv(1.0f / d.x, 1.0f / d.y, 1.0f / d.z);
    bool found = false;
    float best = maxT;
    uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        // A ray parallel to a slab meets the box only while it runs inside that slab: the
        // general formula would give 0 * inf there for a ray lying in a face of the box,
        // such as a ray in the mid-line plane against the boxes of a mirrored mesh.
        float enter = 0.0f, exit = best;
        bool outside = false;
        for (int k = 0; k < 3 && !outside; ++k) {
            if (d[k] == 0.0f) {
                outside = o[k] < n.min[k] || o[k] > n.max[k];
                continue;
            }
            float t0 = (n.min[k] - o[k]) * inv[k], t1 = (n.max[k] - o[k]) * inv[k];
            enter = std::max(enter, std::min(t0, t1));
            exit = std::min(exit, std::max(t0, t1));
        }
        if (outside || !(enter <= exit)) continue;
        if (n.count > 0) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i) {
                TriangleHit h;
                if (hitTriangle(order_[i], o, d, best, h)) {
                    hit = h;
                    best = h.t;
                    found = true;
                }
            }
        } else if (top < 62) {
            uint32_t self = static_cast<uint32_t>(&n - nodes_.data());
            stack[top++] = n.first;
            stack[top++] = self + 1;
        }
    }
    return found;
}

bool TriangleBvh::raycastBruteForce(const glm::vec3& o, const glm::vec3& d, float maxT, TriangleHit& hit) const {
    bool found = false;
    float best = maxT;
    for (uint32_t t = 0; t < mesh_->triangleCount(); ++t) {
        TriangleHit h;
        if (hitTriangle(t, o, d, best, h)) {
            hit = h;
            best = h.t;
            found = true;
        }
    }
    return found;
}

glm::vec3 TriangleBvh::faceNormal(uint32_t tri) const {
    const auto& idx = mesh_->indices;
    uint32_t i0 = idx[tri * 3], i1 = idx[tri * 3 + 1], i2 = idx[tri * 3 + 2];
    const auto& p = mesh_->positions;
    glm::vec3 n = glm::cross(p[i1] - p[i0], p[i2] - p[i0]);
    float len = glm::length(n);
    if (len < 1e-20f) return glm::vec3(0.0f);
    n /= len;
    if (mesh_->normals.size() == p.size()) {
        glm::vec3 avg = mesh_->normals[i0] + mesh_->normals[i1] + mesh_->normals[i2];
        if (glm::dot(avg, n) < 0.0f) n = -n;
    }
    return n;
}

}  // namespace vireo
