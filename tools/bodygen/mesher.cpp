#include "mesher.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>

namespace bodygen {

namespace {

constexpr int kBlock = 8;                // cells per block edge
constexpr int kSamples = kBlock + 1;     // samples per block edge
constexpr double kLipschitz = 1.5;       // safety factor on the distance estimates when culling

struct Key {
    int x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator<(const Key& o) const { return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z; }
};
struct KeyHash {
    size_t operator()(const Key& k) const {
        return (static_cast<size_t>(k.x) * 73856093u) ^ (static_cast<size_t>(k.y) * 19349663u) ^
               (static_cast<size_t>(k.z) * 83492791u);
    }
};

struct Block {
    Key key;
    std::vector<uint32_t> ops;
    std::array<double, kSamples * kSamples * kSamples> d;
    std::array<int32_t, kBlock * kBlock * kBlock> vertex;
    static int si(int x, int y, int z) { return (z * kSamples + y) * kSamples + x; }
    static int ci(int x, int y, int z) { return (z * kBlock + y) * kBlock + x; }
};

class Grid {
public:
    Grid(const Field& field, const Box& bounds, const MeshOptions& opt) : field_(field), h_(opt.cell), mirror_(opt.mirrorX) {
        origin_ = bounds.lo;
        if (mirror_) origin_.x = -0.5 * h_;  // sample 0 at -h/2, sample 1 at +h/2: cell 0 is centred on x = 0
        dvec3 size = bounds.hi - origin_;
        for (int a = 0; a < 3; ++a) cells_[a] = static_cast<int>(std::ceil(size[a] / h_)) + 2;
    }

    dvec3 sample(int i, int j, int k) const { return origin_ + dvec3(i, j, k) * h_; }

    void findBlocks() {
        int top = kBlock * 8;
        std::vector<uint32_t> all = field_.relevant(Box{origin_, origin_ + dvec3(cells_[0], cells_[1], cells_[2]) * h_});
        for (int z = 0; z < cells_[2]; z += top)
            for (int y = 0; y < cells_[1]; y += top)
                for (int x = 0; x < cells_[0]; x += top) descend(x, y, z, top, all);
        std::sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return a.key < b.key; });
        for (size_t i = 0; i < blocks_.size(); ++i) index_[blocks_[i].key] = i;
    }

    void sampleBlocks() {
        sampled_.assign(blocks_.size(), false);
        for (size_t i = 0; i < blocks_.size(); ++i) {
            sampleBlock(blocks_[i]);
            sampled_[i] = true;
        }
        // A surface crossing a face shared with a block that was culled would leave a hole:
        // add such neighbours until every crossed face has both its blocks.
        for (size_t i = 0; i < blocks_.size(); ++i) {
            for (int axis = 0; axis < 3; ++axis)
                for (int side = 0; side < 2; ++side) {
                    if (!faceCrossed(blocks_[i], axis, side)) continue;
                    Key k = blocks_[i].key;
                    (axis == 0 ? k.x : axis == 1 ? k.y : k.z) += side ? 1 : -1;
                    if (k.x < 0 || k.y < 0 || k.z < 0 || index_.count(k)) continue;
                    Block nb{};
                    nb.key = k;
                    Box box{sample(k.x * kBlock, k.y * kBlock, k.z * kBlock),
                            sample(k.x * kBlock + kBlock, k.y * kBlock + kBlock, k.z * kBlock + kBlock)};
                    nb.ops = field_.relevant(box);
                    sampleBlock(nb);
                    index_[k] = blocks_.size();
                    blocks_.push_back(std::move(nb));
                    sampled_.push_back(true);
                }
        }
        std::sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return a.key < b.key; });
        index_.clear();
        for (size_t i = 0; i < blocks_.size(); ++i) index_[blocks_[i].key] = i;
    }

    bool faceCrossed(const Block& b, int axis, int side) const {
        bool in = false, out = false;
        for (int p = 0; p < kSamples; ++p)
            for (int q = 0; q < kSamples; ++q) {
                int l[3];
                l[axis] = side ? kBlock : 0;
                l[(axis + 1) % 3] = p;
                l[(axis + 2) % 3] = q;
                (b.d[Block::si(l[0], l[1], l[2])] < 0.0 ? in : out) = true;
                if (in && out) return true;
            }
        return false;
    }

    void sampleBlock(Block& b) {
        for (int z = 0; z < kSamples; ++z)
            for (int y = 0; y < kSamples; ++y)
                for (int x = 0; x < kSamples; ++x) {
                    int gx = b.key.x * kBlock + x, gy = b.key.y * kBlock + y, gz = b.key.z * kBlock + z;
                    // The field is exactly symmetric: sample 0 mirrors sample 1.
                    int ex = (mirror_ && gx == 0) ? 1 : gx;
                    b.d[Block::si(x, y, z)] = field_.distance(sample(ex, gy, gz), b.ops);
                }
        // Samples shared with a block sampled before take that block's values, so that every
        // shared sample has exactly one value (blocks may evaluate different operation lists).
        for (int n = 0; n < 27; ++n) {
            int o[3] = {n % 3 - 1, (n / 3) % 3 - 1, n / 9 - 1};
            if (o[0] == 0 && o[1] == 0 && o[2] == 0) continue;
            auto it = index_.find(Key{b.key.x + o[0], b.key.y + o[1], b.key.z + o[2]});
            if (it == index_.end() || !sampled_[it->second]) continue;
            const Block& nb = blocks_[it->second];
            int lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                lo[a] = o[a] > 0 ? kBlock : 0;
                hi[a] = o[a] < 0 ? 0 : kBlock;
            }
            for (int z = lo[2]; z <= hi[2]; ++z)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int x = lo[0]; x <= hi[0]; ++x)
                        b.d[Block::si(x, y, z)] = nb.d[Block::si(x - o[0] * kBlock, y - o[1] * kBlock, z - o[2] * kBlock)];
        }
    }

    void placeVertices(std::vector<dvec3>& positions) {
        for (auto& b : blocks_) {
            b.vertex.fill(-1);
            for (int z = 0; z < kBlock; ++z)
                for (int y = 0; y < kBlock; ++y)
                    for (int x = 0; x < kBlock; ++x) {
                        double c[8];
                        bool anyIn = false, anyOut = false;
                        for (int i = 0; i < 8; ++i) {
                            c[i] = b.d[Block::si(x + (i & 1), y + ((i >> 1) & 1), z + ((i >> 2) & 1))];
                            (c[i] < 0.0 ? anyIn : anyOut) = true;
                        }
                        if (!(anyIn && anyOut)) continue;
                        dvec3 base = sample(b.key.x * kBlock + x, b.key.y * kBlock + y, b.key.z * kBlock + z);
                        dvec3 sum(0.0);
                        int n = 0;
                        static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
                        for (const auto& e : edges) {
                            double a = c[e[0]], bb = c[e[1]];
                            if ((a < 0.0) == (bb < 0.0)) continue;
                            double t = a / (a - bb);
                            dvec3 pa(e[0] & 1, (e[0] >> 1) & 1, (e[0] >> 2) & 1), pb(e[1] & 1, (e[1] >> 1) & 1, (e[1] >> 2) & 1);
                            sum += pa + (pb - pa) * t;
                            ++n;
                        }
                        dvec3 p = base + (sum / double(n)) * h_;
                        p = project(p, base, b.ops);
                        bool midCell = mirror_ && b.key.x == 0 && x == 0;
                        if (midCell) p.x = 0.0;
                        b.vertex[Block::ci(x, y, z)] = static_cast<int32_t>(positions.size());
                        positions.push_back(p);
                    }
        }
    }

    // One quad per grid edge crossed by the surface, wound so that it faces outwards.
    void buildQuads(const std::vector<dvec3>& positions, std::vector<uint32_t>& indices) {
        for (const auto& b : blocks_)
            for (int z = 0; z < kBlock; ++z)
                for (int y = 0; y < kBlock; ++y)
                    for (int x = 0; x < kBlock; ++x) {
                        int g[3] = {b.key.x * kBlock + x, b.key.y * kBlock + y, b.key.z * kBlock + z};
                        double d0 = b.d[Block::si(x, y, z)];
                        for (int axis = 0; axis < 3; ++axis) {
                            int l[3] = {x, y, z};
                            l[axis] += 1;
                            double d1 = b.d[Block::si(l[0], l[1], l[2])];
                            if ((d0 < 0.0) == (d1 < 0.0)) continue;
                            if (mirror_ && g[0] == 0) continue;  // the sample plane at -h/2 belongs to the mirror half
                            int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                            int32_t v[4];
                            static const int around[4][2] = {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}};
                            bool ok = true;
                            for (int q = 0; q < 4; ++q) {
                                int c[3] = {g[0], g[1], g[2]};
                                c[a1] += around[q][0];
                                c[a2] += around[q][1];
                                v[q] = cellVertex(c);
                                if (v[q] < 0) ok = false;
                            }
                            if (!ok) {
                                ++missing_;
                                continue;
                            }
                            if (d0 >= 0.0) std::swap(v[1], v[3]);  // the outside is towards -axis
                            double diagA = glm::length(positions[v[0]] - positions[v[2]]);
                            double diagB = glm::length(positions[v[1]] - positions[v[3]]);
                            const int32_t tri[2][3] = {{v[0], v[1], v[2]}, {v[0], v[2], v[3]}};
                            const int32_t triB[2][3] = {{v[0], v[1], v[3]}, {v[1], v[2], v[3]}};
                            for (const auto& t : diagA <= diagB ? tri : triB)
                                for (int i : t) indices.push_back(static_cast<uint32_t>(i));
                        }
                    }
    }

    size_t missing() const { return missing_; }

private:
    void descend(int x, int y, int z, int size, const std::vector<uint32_t>& parentOps) {
        if (x >= cells_[0] || y >= cells_[1] || z >= cells_[2]) return;
        Box box{sample(x, y, z), sample(x + size, y + size, z + size)};
        std::vector<uint32_t> ops = filter(parentOps, box);
        if (!field_.anyUnion(ops)) return;
        dvec3 c = box.centre();
        double r = 0.5 * glm::length(box.hi - box.lo);
        double d = field_.conservativeDistance(c, ops);
        if (std::abs(d) > kLipschitz * r + h_) return;
        if (size == kBlock) {
            Block b{};
            b.key = {x / kBlock, y / kBlock, z / kBlock};
            b.ops = std::move(ops);
            blocks_.push_back(std::move(b));
            return;
        }
        int half = size / 2;
        for (int k = 0; k < 8; ++k) descend(x + (k & 1) * half, y + ((k >> 1) & 1) * half, z + ((k >> 2) & 1) * half, half, ops);
    }

    std::vector<uint32_t> filter(const std::vector<uint32_t>& parentOps, const Box& box) const {
        std::vector<uint32_t> all = field_.relevant(box);
        std::vector<uint32_t> out;
        std::set_intersection(parentOps.begin(), parentOps.end(), all.begin(), all.end(), std::back_inserter(out));
        return out;
    }

    int32_t cellVertex(const int c[3]) const {
        if (c[0] < 0 || c[1] < 0 || c[2] < 0) return -1;
        auto it = index_.find(Key{c[0] / kBlock, c[1] / kBlock, c[2] / kBlock});
        if (it == index_.end()) return -1;
        return blocks_[it->second].vertex[Block::ci(c[0] % kBlock, c[1] % kBlock, c[2] % kBlock)];
    }

    // Newton steps towards the zero set, kept near the cell so that the net does not fold.
    dvec3 project(dvec3 p, const dvec3& cellLo, const std::vector<uint32_t>& ops) const {
        dvec3 start = p;
        for (int i = 0; i < 3; ++i) {
            double d = field_.distance(p, ops);
            if (std::abs(d) < 1e-7) break;
            double e = 1e-5;
            dvec3 g((field_.distance(p + dvec3(e, 0, 0), ops) - field_.distance(p - dvec3(e, 0, 0), ops)),
                    (field_.distance(p + dvec3(0, e, 0), ops) - field_.distance(p - dvec3(0, e, 0), ops)),
                    (field_.distance(p + dvec3(0, 0, e), ops) - field_.distance(p - dvec3(0, 0, e), ops)));
            g /= 2 * e;
            double g2 = glm::dot(g, g);
            if (g2 < 1e-8) break;
            p -= g * (d / g2);
        }
        dvec3 lo = cellLo - dvec3(0.5 * h_), hi = cellLo + dvec3(1.5 * h_);
        if (glm::any(glm::lessThan(p, lo)) || glm::any(glm::greaterThan(p, hi))) return start;
        return p;
    }

    const Field& field_;
    double h_;
    bool mirror_;
    dvec3 origin_;
    int cells_[3];
    std::vector<Block> blocks_;
    std::vector<bool> sampled_;
    std::unordered_map<Key, size_t, KeyHash> index_;
    size_t missing_ = 0;
};

// Decimation can leave a few triangles folded over (facing into the body). Flipping the
// edge such a triangle shares with a neighbour usually unfolds both; a flip is kept only
// when both new triangles face outwards and the new edge does not exist yet. "Outwards"
// is judged against the normals of the undecimated surface at the corners.
size_t unfold(const std::vector<float>& pos, const std::vector<dvec3>& refNormal, std::vector<uint32_t>& idx) {
    auto p = [&](uint32_t v) { return dvec3(pos[v * 3], pos[v * 3 + 1], pos[v * 3 + 2]); };
    auto facesOut = [&](uint32_t a, uint32_t b, uint32_t c) {
        dvec3 n = glm::cross(p(b) - p(a), p(c) - p(a));
        if (glm::length(n) < 1e-14) return false;
        return glm::dot(n, refNormal[a] + refNormal[b] + refNormal[c]) > 0.0;
    };
    size_t folded = 0;
    for (int pass = 0; pass < 8; ++pass) {
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;
        size_t tris = idx.size() / 3;
        for (uint32_t t = 0; t < tris; ++t)
            for (int e = 0; e < 3; ++e) {
                uint32_t a = idx[t * 3 + e], b = idx[t * 3 + (e + 1) % 3];
                edges[{std::min(a, b), std::max(a, b)}].push_back(t);
            }
        std::vector<bool> touched(tris, false);
        size_t flips = 0;
        folded = 0;
        for (uint32_t t = 0; t < tris; ++t) {
            uint32_t* T = &idx[t * 3];
            if (touched[t] || facesOut(T[0], T[1], T[2])) continue;
            ++folded;
            for (int e = 0; e < 3; ++e) {
                uint32_t a = T[e], b = T[(e + 1) % 3], c = T[(e + 2) % 3];
                const auto& shared = edges[{std::min(a, b), std::max(a, b)}];
                if (shared.size() != 2) continue;
                uint32_t u = shared[0] == t ? shared[1] : shared[0];
                if (touched[u]) continue;
                uint32_t* U = &idx[u * 3];
                uint32_t d = U[0] ^ U[1] ^ U[2] ^ a ^ b;  // the neighbour's third corner
                if (d == c || edges.count({std::min(c, d), std::max(c, d)})) continue;
                if (!facesOut(c, a, d) || !facesOut(c, d, b)) continue;
                T[0] = c, T[1] = a, T[2] = d;
                U[0] = c, U[1] = d, U[2] = b;
                touched[t] = touched[u] = true;
                ++flips;
                --folded;
                break;
            }
        }
        if (!flips) break;
    }
    return folded;
}

// Decimates to about `target` triangles in stages, unfolding what each stage folded over.
std::vector<uint32_t> decimate(std::vector<uint32_t> simplified, size_t target, const std::vector<float>& flat,
                               const std::vector<dvec3>& refNormal, unsigned flags, float& error, size_t& folded) {
    while (simplified.size() / 3 > target) {
        size_t stage = std::max(target, simplified.size() / 3 / 3);
        std::vector<uint32_t> next(simplified.size());
        float e = 0.0f;
        size_t count = meshopt_simplify(next.data(), simplified.data(), simplified.size(), flat.data(), flat.size() / 3,
                                        sizeof(float) * 3, stage * 3, 0.05f, flags, &e);
        next.resize(count);
        error = std::max(error, e);
        folded = unfold(flat, refNormal, next);
        bool stuck = count == simplified.size();
        simplified = std::move(next);
        if (stuck) break;
    }
    return simplified;
}

// The triangles of each part (whose centre lies in one of its boxes and in no earlier
// part's), then the others.
std::vector<std::vector<uint32_t>> splitByParts(const std::vector<dvec3>& positions, const std::vector<uint32_t>& indices,
                                                const std::vector<DetailPart>& parts) {
    std::vector<std::vector<uint32_t>> out(parts.size() + 1);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        dvec3 c = (positions[indices[t]] + positions[indices[t + 1]] + positions[indices[t + 2]]) / 3.0;
        auto holds = [&](const DetailPart& part) {
            return std::any_of(part.boxes.begin(), part.boxes.end(), [&](const Box& b) {
                return glm::all(glm::greaterThanEqual(c, b.lo)) && glm::all(glm::lessThanEqual(c, b.hi));
            });
        };
        size_t k = static_cast<size_t>(std::find_if(parts.begin(), parts.end(), holds) - parts.begin());
        out[k].insert(out[k].end(), indices.begin() + static_cast<std::ptrdiff_t>(t), indices.begin() + static_cast<std::ptrdiff_t>(t) + 3);
    }
    return out;
}

void computeNormals(const Field& field, Mesh& mesh, bool mirrorX) {
    mesh.normals.resize(mesh.positions.size());
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        dvec3 p(mesh.positions[i]);
        dvec3 g = field.gradient(p, 2e-4);
        if (mirrorX && mesh.positions[i].x == 0.0f) g.x = 0.0;
        double l = glm::length(g);
        mesh.normals[i] = l > 0 ? glm::vec3(g / l) : glm::vec3(0, 1, 0);
    }
}

}  // namespace

size_t countOpenEdges(const Mesh& mesh) {
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            uint32_t a = mesh.indices[t + e], b = mesh.indices[t + (e + 1) % 3];
            uses[{std::min(a, b), std::max(a, b)}] += 1;
        }
    size_t open = 0;
    for (const auto& [edge, n] : uses)
        if (n != 2) ++open;
    return open;
}

Mesh meshField(const Field& field, const Box& bounds, const MeshOptions& options, MeshReport* report) {
    Grid grid(field, bounds, options);
    grid.findBlocks();
    grid.sampleBlocks();
    std::vector<dvec3> positions;
    std::vector<uint32_t> indices;
    grid.placeVertices(positions);
    grid.buildQuads(positions, indices);

    std::vector<float> flat(positions.size() * 3);
    for (size_t i = 0; i < positions.size(); ++i)
        for (int a = 0; a < 3; ++a) flat[i * 3 + a] = static_cast<float>(positions[i][a]);

    // Normals of the undecimated surface (area-weighted), to tell folded triangles later.
    std::vector<dvec3> refNormal(positions.size(), dvec3(0.0));
    for (size_t t = 0; t < indices.size(); t += 3) {
        dvec3 n = glm::cross(positions[indices[t + 1]] - positions[indices[t]], positions[indices[t + 2]] - positions[indices[t]]);
        for (int k = 0; k < 3; ++k) refNormal[indices[t + k]] += n;
    }

    size_t target = options.mirrorX ? options.maxTriangles / 2 : options.maxTriangles;
    unsigned flags = options.mirrorX ? static_cast<unsigned>(meshopt_SimplifyLockBorder) : 0u;
    float error = 0.0f;
    size_t folded = 0;
    std::vector<uint32_t> simplified;
    if (options.detail.empty()) {
        simplified = decimate(indices, target, flat, refNormal, flags, error, folded);
    } else {
        std::vector<std::vector<uint32_t>> pieces = splitByParts(positions, indices, options.detail);
        unsigned seam = flags | static_cast<unsigned>(meshopt_SimplifyLockBorder);
        size_t left = target;
        for (size_t k = 0; k < pieces.size(); ++k) {
            size_t share = k < options.detail.size() ? static_cast<size_t>(static_cast<double>(target) * options.detail[k].share) : left;
            share = std::min(share, left);
            float pieceError = 0.0f;
            size_t pieceFolded = 0;
            std::vector<uint32_t> piece = decimate(std::move(pieces[k]), share, flat, refNormal, seam, pieceError, pieceFolded);
            left -= std::min(left, piece.size() / 3);  // what a small part leaves goes to the rest
            simplified.insert(simplified.end(), piece.begin(), piece.end());
            error = std::max(error, pieceError);
            folded += pieceFolded;
        }
    }

    // Keep only the vertices still used, in first-use order.
    std::vector<int64_t> remap(positions.size(), -1);
    Mesh half;
    for (uint32_t& i : simplified) {
        if (remap[i] < 0) {
            remap[i] = static_cast<int64_t>(half.positions.size());
            half.positions.emplace_back(flat[i * 3], flat[i * 3 + 1], flat[i * 3 + 2]);
        }
        i = static_cast<uint32_t>(remap[i]);
    }
    half.indices = std::move(simplified);
    if (options.mirrorX) {
        // Collapses onto the locked mid-line can leave triangles lying in the plane x = 0;
        // mirrored they would double up, so they go.
        std::vector<uint32_t> kept;
        for (size_t t = 0; t + 2 < half.indices.size(); t += 3) {
            const uint32_t* tri = &half.indices[t];
            if (half.positions[tri[0]].x == 0.0f && half.positions[tri[1]].x == 0.0f && half.positions[tri[2]].x == 0.0f) continue;
            kept.insert(kept.end(), tri, tri + 3);
        }
        half.indices = std::move(kept);
    }

    Mesh out;
    if (options.mirrorX) {
        out.positions = half.positions;
        std::vector<uint32_t> mirrorOf(half.positions.size());
        for (size_t i = 0; i < half.positions.size(); ++i) {
            const glm::vec3& p = half.positions[i];
            if (p.x == 0.0f) {
                mirrorOf[i] = static_cast<uint32_t>(i);
            } else {
                mirrorOf[i] = static_cast<uint32_t>(out.positions.size());
                out.positions.emplace_back(-p.x, p.y, p.z);
            }
        }
        out.indices = half.indices;
        for (size_t t = 0; t < half.indices.size(); t += 3) {
            out.indices.push_back(mirrorOf[half.indices[t]]);
            out.indices.push_back(mirrorOf[half.indices[t + 2]]);
            out.indices.push_back(mirrorOf[half.indices[t + 1]]);
        }
    } else {
        out = std::move(half);
    }

    // Drop triangles that collapsed to a line or a point.
    std::vector<uint32_t> kept;
    for (size_t t = 0; t + 2 < out.indices.size(); t += 3) {
        uint32_t a = out.indices[t], b = out.indices[t + 1], c = out.indices[t + 2];
        if (a == b || b == c || a == c) continue;
        kept.insert(kept.end(), {a, b, c});
    }
    out.indices = std::move(kept);

    meshopt_optimizeVertexCache(out.indices.data(), out.indices.data(), out.indices.size(), out.positions.size());
    std::vector<glm::vec3> reordered(out.positions.size());
    size_t used = meshopt_optimizeVertexFetch(reordered.data(), out.indices.data(), out.indices.size(), out.positions.data(),
                                              out.positions.size(), sizeof(glm::vec3));
    reordered.resize(used);
    out.positions = std::move(reordered);
    computeNormals(field, out, options.mirrorX);

    if (report) {
        report->rawTriangles = indices.size() / 3 * (options.mirrorX ? 2 : 1);
        report->openEdges = countOpenEdges(out);
        report->missingQuads = grid.missing();
        report->simplifyError = error;
        report->foldedTriangles = folded * (options.mirrorX ? 2 : 1);
    }
    return out;
}

}  // namespace bodygen
