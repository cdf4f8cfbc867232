#include "render_list.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "core/log.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "scene/scene.h"

namespace vireo::desktop {

Shading shadingOf(const std::string& name) {
    if (name == "lit") return Shading::Lit;
    if (name == "transparent") return Shading::Transparent;
    if (name == "glow") return Shading::Glow;
    if (name == "unselected") return Shading::Unselected;
    if (name == "unlit") return Shading::Unlit;
    static std::set<std::string> reported;
    if (reported.insert(name).second) log("render: unknown shader \"" + name + "\", drawn as lit");
    return Shading::Lit;
}

bool isTransparent(Shading s) { return s == Shading::Transparent || s == Shading::Unselected; }

size_t RenderList::triangles() const {
    size_t n = 0;
    for (auto* batches : {&opaque, &transparent})
        for (auto& b : *batches) n += b.mesh->triangleCount() * b.count;
    return n;
}

ResolvedLook resolveLook(Shading shading, const Material* material, const PropertyBlock& block) {
    auto colorOf = [&](const char* name, glm::vec4 fallback) {
        if (auto c = block.color(name)) return *c;
        if (material)
            if (auto c = material->properties.color(name)) return *c;
        return fallback;
    };
    ResolvedLook look;
    if (shading == Shading::Unselected) {
        // One grey for every point that is not shown: the override set the app gives this
        // look carries no colour meant for display, so the material alone decides.
        look.color = material ? material->color() : glm::vec4(0.55f, 0.58f, 0.62f, 0.55f);
        return look;
    }
    look.color = glm::clamp(colorOf(kMainColor, glm::vec4(1.0f)), 0.0f, 1.0f);
    if (shading != Shading::Glow) return look;
    glm::vec3 glow = glm::clamp(glm::vec3(colorOf(kGlowColor, glm::vec4(0.0f))), 0.0f, 1.0f);
    if (glow == glm::vec3(0.0f)) return look;  // black means no glow colour set
    float power = 0.0f;
    if (auto p = block.getFloat(kGlowPower)) power = *p;
    else if (material)
        if (auto q = material->properties.getFloat(kGlowPower)) power = *q;
    look.glow = glm::vec4(glow, 1.0f + std::max(power, 0.0f));
    return look;
}

namespace {

struct Item {
    std::shared_ptr<Mesh> mesh;
    Shading shading;
    bool mirrored;
    InstanceData data;
    float distance;  // transparent only
};

InstanceData instanceOf(const glm::mat4& model, const ResolvedLook& look) {
    InstanceData d{};
    const float* m = &model[0][0];
    std::copy(m, m + 16, d.model);
    glm::mat3 linear(model);
    float det = glm::determinant(linear);
    glm::mat3 normal = std::abs(det) > 1e-20f ? glm::transpose(glm::inverse(linear)) : glm::mat3(1.0f);
    const float* n = &normal[0][0];
    std::copy(n, n + 9, d.normal);
    for (int i = 0; i < 4; ++i) {
        d.color[i] = look.color[i];
        d.glow[i] = look.glow[i];
    }
    return d;
}

void collect(const SceneObject& object, const glm::mat4& parentMatrix, std::vector<Item>& items) {
    if (!object.activeSelf()) return;
    glm::mat4 world = parentMatrix * object.localMatrix();
    for (auto& c : object.components()) {
        auto* r = dynamic_cast<const MeshRenderer*>(c.get());
        if (!r || !r->enabled || !r->mesh || r->mesh->indices.empty()) continue;
        const Material* material = r->shownMaterial().get();
        Shading shading = shadingOf(material ? material->shader : std::string("lit"));
        ResolvedLook look = resolveLook(shading, material, r->propertyBlock());
        if (look.color.a <= 0.0f && isTransparent(shading)) continue;
        bool mirrored = glm::determinant(glm::mat3(world)) < 0.0f;
        items.push_back({r->mesh, shading, mirrored, instanceOf(world, look), 0.0f});
    }
    for (auto& child : object.children()) collect(*child, world, items);
}

auto keyOf(const Item& i) { return std::make_tuple(i.mesh.get(), static_cast<int>(i.shading), i.mirrored); }
auto keyOf(const Batch& b) { return std::make_tuple(b.mesh.get(), static_cast<int>(b.shading), b.mirrored); }

}  // namespace

glm::vec3 RenderListBuilder::boundsCentre(const std::shared_ptr<Mesh>& mesh) {
    auto it = centres_.find(mesh.get());
    if (it != centres_.end() && it->second.mesh.lock() == mesh) return it->second.centre;
    glm::vec3 centre = (mesh->boundsMin() + mesh->boundsMax()) * 0.5f;
    centres_[mesh.get()] = {mesh, centre};
    return centre;
}

RenderList RenderListBuilder::build(const Scene& scene, const glm::vec3& cameraPosition) {
    for (auto it = centres_.begin(); it != centres_.end();)
        it = it->second.mesh.expired() ? centres_.erase(it) : std::next(it);

    std::vector<Item> items;
    for (auto& top : scene.root().children()) collect(*top, glm::mat4(1.0f), items);

    std::vector<Item*> opaque, transparent;
    for (Item& i : items) (isTransparent(i.shading) ? transparent : opaque).push_back(&i);

    RenderList list;
    list.instances.reserve(items.size());
    // Opaque: one batch per key, whatever the order the objects came in.
    std::stable_sort(opaque.begin(), opaque.end(), [](const Item* a, const Item* b) { return keyOf(*a) < keyOf(*b); });
    for (const Item* i : opaque) {
        if (list.opaque.empty() || keyOf(*i) != keyOf(list.opaque.back()))
            list.opaque.push_back({i->mesh, i->shading, i->mirrored, list.instances.size(), 0});
        list.instances.push_back(i->data);
        ++list.opaque.back().count;
    }
    // Transparent: far to near; neighbours in that order with the same key share a batch.
    for (Item* i : transparent) {
        glm::mat4 model;
        std::copy(i->data.model, i->data.model + 16, &model[0][0]);
        glm::vec3 centre(model * glm::vec4(boundsCentre(i->mesh), 1.0f));
        i->distance = glm::length(centre - cameraPosition);
    }
    std::stable_sort(transparent.begin(), transparent.end(),
                     [](const Item* a, const Item* b) { return a->distance > b->distance; });
    for (const Item* i : transparent) {
        if (list.transparent.empty() || keyOf(*i) != keyOf(list.transparent.back()))
            list.transparent.push_back({i->mesh, i->shading, i->mirrored, list.instances.size(), 0});
        list.instances.push_back(i->data);
        ++list.transparent.back().count;
    }
    return list;
}

}  // namespace vireo::desktop
