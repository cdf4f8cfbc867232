#include "physics/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "scene/scene.h"

namespace vireo {

namespace {
std::vector<std::string>& layerNames() {
    static std::vector<std::string> names{"Default", "TransparentFX", "Ignore Raycast", "Water", "UI"};
    return names;
}
}  // namespace

int layerIndex(std::string_view name) {
    auto& names = layerNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    if (names.size() >= 32) return 0;
    names.emplace_back(name);
    return static_cast<int>(names.size() - 1);
}

const std::string& layerName(int index) {
    static const std::string none;
    auto& names = layerNames();
    return index >= 0 && static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : none;
}

unsigned layerMask(std::string_view name) { return 1u << layerIndex(name); }

// ---- the collider index -------------------------------------------------------------

namespace {

struct Bounds {
    glm::vec3 min{std::numeric_limits<float>::max()}, max{-std::numeric_limits<float>::max()};
    void add(const glm::vec3& c, float r) {
        min = glm::min(min, c - glm::vec3(r));
        max = glm::max(max, c + glm::vec3(r));
    }
    void add(const Bounds& b) {
        min = glm::min(min, b.min);
        max = glm::max(max, b.max);
    }
    // Where the ray enters the box, if it meets it within maxT (an unlimited ray has maxT
    // infinity); else kMissed.
    float entry(const Ray& ray, const glm::vec3& inverse, float maxT) const {
        glm::vec3 t0 = (min - ray.origin) * inverse, t1 = (max - ray.origin) * inverse;
        glm::vec3 lo = glm::min(t0, t1), hi = glm::max(t0, t1);
        float near = std::max({lo.x, lo.y, lo.z, 0.0f}), far = std::min({hi.x, hi.y, hi.z, maxT});
        return near <= far ? near : kMissed;
    }
    static constexpr float kMissed = -1.0f;
};

// Whether entry distance a comes before b, a missed box coming last.
bool nearer(float a, float b) { return b == Bounds::kMissed || (a != Bounds::kMissed && a <= b); }

// Whether the ray may meet the sphere within maxT. Slightly generous, so that it never turns
// away a sphere the collider's own exact test would hit.
bool mayMeetSphere(const Ray& ray, const glm::vec3& center, float radius, float maxT) {
    float r = radius * 1.001f + 1e-6f;
    glm::vec3 oc = ray.origin - center;
    float b = glm::dot(oc, ray.direction);
    float disc = b * b - (glm::dot(oc, oc) - r * r);
    if (disc < 0.0f) return false;
    float root = std::sqrt(disc);
    return -b + root >= 0.0f && -b - root <= maxT;
}

// Sphere colliders of one layer as they stood when the tree was built. A leaf whose collider
// went away or moved is emptied (nullptr) and the collider waits among the loose ones.
struct SphereTree {
    struct Node {
        Bounds bounds;
        uint32_t first = 0, count = 0;  // leaf when count > 0; else first = right child
    };
    std::vector<Node> nodes;
    std::vector<Collider*> leaves;
    std::vector<glm::vec3> centers;
    std::vector<float> radii;
    size_t holes = 0;
    bool moved = false;  // some leaf moved: the bounds are taken again before the next ray

    // The same tree, its bounds taken from where the leaves stand now (nodes come before
    // their children, so a backward pass sees children first).
    void refit() {
        for (size_t i = 0; i < leaves.size(); ++i)
            if (leaves[i]) leaves[i]->worldSphere(centers[i], radii[i]);
        for (size_t k = nodes.size(); k-- > 0;) {
            Node& n = nodes[k];
            Bounds b;
            if (n.count > 0) {
                for (uint32_t i = n.first; i < n.first + n.count; ++i)
                    if (leaves[i]) b.add(centers[i], radii[i]);
            } else {
                b.add(nodes[k + 1].bounds);
                b.add(nodes[n.first].bounds);
            }
            n.bounds = b;
        }
        moved = false;
    }

    uint32_t build(std::vector<uint32_t>& order, uint32_t begin, uint32_t end) {
        uint32_t index = static_cast<uint32_t>(nodes.size());
        nodes.push_back({});
        Bounds b, centroids;
        for (uint32_t i = begin; i < end; ++i) {
            b.add(centers[order[i]], radii[order[i]]);
            centroids.add(centers[order[i]], 0.0f);
        }
        nodes[index].bounds = b;
        glm::vec3 extent = centroids.max - centroids.min;
        if (end - begin <= 4 || std::max({extent.x, extent.y, extent.z}) <= 0.0f) {
            nodes[index].first = begin;
            nodes[index].count = end - begin;
            return index;
        }
        int axis = extent.x > extent.y ? (extent.x > extent.z ? 0 : 2) : (extent.y > extent.z ? 1 : 2);
        uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                         [&](uint32_t x, uint32_t y) { return centers[x][axis] < centers[y][axis]; });
        build(order, begin, mid);
        nodes[index].first = build(order, mid, end);
        return index;
    }

    // Nearer children first, so that a near hit cuts the far ones off; spheres the ray
    // misses by their stored bounds are not visited.
    template <class Visit>
    void traverse(const Ray& ray, float& best, Visit visit) const {
        if (nodes.empty()) return;
        glm::vec3 inverse = 1.0f / ray.direction;
        uint32_t stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            uint32_t index = stack[--top];
            const Node& n = nodes[index];
            if (n.bounds.entry(ray, inverse, best) == Bounds::kMissed) continue;
            if (n.count > 0) {
                for (uint32_t i = n.first; i < n.first + n.count; ++i)
                    if (leaves[i] && mayMeetSphere(ray, centers[i], radii[i], best)) visit(leaves[i]);
            } else if (top + 2 <= 64) {
                uint32_t left = index + 1, right = n.first;
                bool leftFirst = nearer(nodes[left].bounds.entry(ray, inverse, best),
                                        nodes[right].bounds.entry(ray, inverse, best));
                stack[top++] = leftFirst ? right : left;
                stack[top++] = leftFirst ? left : right;
            }
        }
    }
};

struct LayerSet {
    std::vector<Collider*> members;
    std::vector<Collider*> loose;  // tested one by one: meshes, and spheres not in the tree
    size_t looseSpheres = 0;
    SphereTree tree;
};

}  // namespace

class ColliderIndex {
public:
    static LayerSet& layer(int i) {
        static LayerSet sets[32];
        return sets[i];
    }

    static void add(Collider* c) {
        int l = c->object()->layer();
        c->slots_ = {};
        c->slots_.layer = l;
        LayerSet& set = layer(l);
        c->slots_.member = set.members.size();
        set.members.push_back(c);
        addLoose(set, c);
        c->listed_ = true;
    }

    static void remove(Collider* c) {
        if (!c->listed_) return;
        LayerSet& set = layer(c->slots_.layer);
        if (c->slots_.inTree) leaveTree(set, c);
        else removeLoose(set, c);
        swapRemove(set.members, c->slots_.member, [](Collider* m) -> size_t& { return m->slots_.member; });
        c->listed_ = false;
    }

    // A moved collider leaves the tree; one whose layer changed moves to its new set.
    static void moved(SceneObject& o) {
        for (auto& comp : o.components()) {
            auto* c = dynamic_cast<Collider*>(comp.get());
            if (!c || !c->listed_) continue;
            if (c->slots_.layer != o.layer()) {
                remove(c);
                add(c);
            } else if (c->slots_.inTree) {
                // It keeps its leaf; the tree's bounds follow it before the next ray.
                layer(c->slots_.layer).tree.moved = true;
            }
        }
    }

    template <class Visit>
    static void visit(const Ray& ray, float& best, unsigned mask, Visit visit) {
        for (int l = 0; l < 32; ++l) {
            if (!(mask & (1u << l))) continue;
            LayerSet& set = layer(l);
            if (set.members.empty()) continue;
            if (set.looseSpheres > 64 + set.tree.leaves.size() / 16 || set.tree.holes > set.tree.leaves.size() / 2 + 64)
                rebuild(set);
            if (set.tree.moved) set.tree.refit();
            for (size_t i = 0; i < set.loose.size(); ++i) visit(set.loose[i]);
            set.tree.traverse(ray, best, visit);
        }
    }

private:
    template <class SlotOf>
    static void swapRemove(std::vector<Collider*>& list, size_t slot, SlotOf slotOf) {
        Collider* last = list.back();
        list[slot] = last;
        slotOf(last) = slot;
        list.pop_back();
    }

    static void addLoose(LayerSet& set, Collider* c) {
        c->slots_.loose = set.loose.size();
        set.loose.push_back(c);
        glm::vec3 center;
        float radius;
        if (c->worldSphere(center, radius)) ++set.looseSpheres;
    }

    static void removeLoose(LayerSet& set, Collider* c) {
        swapRemove(set.loose, c->slots_.loose, [](Collider* m) -> size_t& { return m->slots_.loose; });
        glm::vec3 center;
        float radius;
        if (c->worldSphere(center, radius) && set.looseSpheres > 0) --set.looseSpheres;
    }

    static void leaveTree(LayerSet& set, Collider* c) {
        if (!c->slots_.inTree) return;
        set.tree.leaves[c->slots_.leaf] = nullptr;
        ++set.tree.holes;
        c->slots_.inTree = false;
    }

    static void rebuild(LayerSet& set) {
        SphereTree tree;
        std::vector<Collider*> loose;
        std::vector<Collider*> spheres;
        for (Collider* c : set.members) {
            glm::vec3 center;
            float radius;
            if (c->worldSphere(center, radius)) {
                spheres.push_back(c);
                tree.centers.push_back(center);
                tree.radii.push_back(radius);
            } else {
                c->slots_.loose = loose.size();
                c->slots_.inTree = false;
                loose.push_back(c);
            }
        }
        std::vector<uint32_t> order(spheres.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        if (!order.empty()) tree.build(order, 0, static_cast<uint32_t>(order.size()));
        // Leaves, centres and radii in the tree's order from here on.
        std::vector<glm::vec3> centers(order.size());
        std::vector<float> radii(order.size());
        tree.leaves.resize(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            Collider* c = spheres[order[i]];
            tree.leaves[i] = c;
            centers[i] = tree.centers[order[i]];
            radii[i] = tree.radii[order[i]];
            c->slots_.leaf = i;
            c->slots_.inTree = true;
        }
        tree.centers = std::move(centers);
        tree.radii = std::move(radii);
        set.tree = std::move(tree);
        set.loose = std::move(loose);
        set.looseSpheres = 0;
    }
};

void Collider::awake() {
    // Moves of objects with colliders reach the index, which then re-places them.
    SceneObject::setMoveListener(&ColliderIndex::moved);
    object()->setFollowed(true);
    ColliderIndex::add(this);
}

void Collider::onDestroy() { ColliderIndex::remove(this); }

bool SphereCollider::worldSphere(glm::vec3& worldCenter, float& worldRadius) const {
    worldCenter = glm::vec3(object()->localToWorld() * glm::vec4(center, 1.0f));
    glm::vec3 s = glm::abs(object()->lossyScale());
    worldRadius = radius * std::max({s.x, s.y, s.z});
    return true;
}

bool SphereCollider::raycast(const Ray& ray, float maxDistance, glm::vec3& point, glm::vec3& normal,
                             float& distance) const {
    glm::vec3 c;
    float r;
    worldSphere(c, r);
    glm::vec3 oc = ray.origin - c;
    float b = glm::dot(oc, ray.direction);
    float cc = glm::dot(oc, oc) - r * r;
    float disc = b * b - cc;
    if (disc < 0.0f) return false;
    float sq = std::sqrt(disc);
    float t = -b - sq;
    if (t < 0.0f) t = -b + sq;  // origin inside the sphere
    if (t < 0.0f || t > maxDistance) return false;
    distance = t;
    point = ray.at(t);
    normal = glm::normalize(point - c);
    return true;
}

namespace {
std::shared_future<std::shared_ptr<const TriangleBvh>> buildTree(std::shared_ptr<const Mesh> mesh) {
    auto build = [mesh] { return std::make_shared<const TriangleBvh>(mesh); };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // No threads in this build: the tree is built at once.
    return std::async(std::launch::deferred, build).share();
#else
    try {
        return std::async(std::launch::async, build).share();
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, build).share();  // no thread to be had
    }
#endif
}
}  // namespace

void MeshCollider::setMesh(std::shared_ptr<const Mesh> mesh) {
    // Colliders that share a mesh share its tree (and its build).
    static std::vector<std::pair<std::weak_ptr<const Mesh>, std::shared_future<Tree>>> cache;
    std::erase_if(cache, [](auto& entry) { return entry.first.expired(); });
    bvh_ = nullptr;
    for (auto& [m, future] : cache)
        if (m.lock() == mesh) {
            building_ = future;
            return;
        }
    building_ = buildTree(mesh);
    cache.emplace_back(mesh, building_);
}

const TriangleBvh* MeshCollider::bvh() const {
    if (!bvh_ && building_.valid()) bvh_ = building_.get();
    return bvh_.get();
}

bool MeshCollider::raycast(const Ray& ray, float maxDistance, glm::vec3& point, glm::vec3& normal,
                           float& distance) const {
    const TriangleBvh* tree = bvh();
    if (!tree) return false;
    glm::mat4 toWorld = object()->localToWorld();
    glm::mat4 toLocal = glm::inverse(toWorld);
    glm::vec3 o = glm::vec3(toLocal * glm::vec4(ray.origin, 1.0f));
    // Directions, not end points, go through the matrix, so that an unlimited ray stays one.
    glm::vec3 d = glm::vec3(toLocal * glm::vec4(ray.direction, 0.0f));
    float scale = glm::length(d);
    if (scale < 1e-12f) return false;
    d /= scale;
    TriangleHit h;
    if (!tree->raycast(o, d, maxDistance * scale, h)) return false;
    glm::vec3 localPoint = o + d * h.t;
    point = glm::vec3(toWorld * glm::vec4(localPoint, 1.0f));
    distance = glm::length(point - ray.origin);
    glm::vec3 n = glm::transpose(glm::mat3(toLocal)) * tree->faceNormal(h.triangle);
    normal = glm::length(n) > 0 ? glm::normalize(n) : n;
    return true;
}

bool raycast(const Scene& scene, const Ray& ray, float maxDistance, unsigned mask, RaycastHit& hit) {
    bool found = false;
    float best = maxDistance;
    ColliderIndex::visit(ray, best, mask, [&](Collider* col) {
        SceneObject* o = col->object();
        if (!col->enabled || o->scene() != &scene || o->destroyRequested() || !o->activeInHierarchy()) return;
        glm::vec3 p, n;
        float d;
        if (col->raycast(ray, best, p, n, d) && d <= best) {
            best = d;
            hit = {o, col, p, n, d};
            found = true;
        }
    });
    return found;
}

}  // namespace vireo
