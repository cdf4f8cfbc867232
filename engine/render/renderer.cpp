#include "render/renderer.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine.h"
#include "scene/scene.h"

namespace vireo {

Material& MeshRenderer::material() {
    if (!ownsMaterial_) {
        sharedMaterial = std::make_shared<Material>(sharedMaterial ? *sharedMaterial : Material{});
        sharedMaterial->name += " (Instance)";
        ownsMaterial_ = true;
    }
    return *sharedMaterial;
}

const std::shared_ptr<Material>& MeshRenderer::shownMaterial() const {
    const std::shared_ptr<Material>* given = source_ ? source_->look().material : nullptr;
    return given ? *given : sharedMaterial;
}

const PropertyBlock& MeshRenderer::propertyBlock() const {
    const PropertyBlock* given = source_ ? source_->look().block : nullptr;
    return given ? *given : block_;
}

glm::vec4 Camera::pixelRect(glm::vec2 screen) const {
    return {viewport.x * screen.x, viewport.y * screen.y, viewport.z * screen.x, viewport.w * screen.y};
}

glm::mat4 Camera::viewMatrix() const {
    // World to camera space; the camera looks along its own +Z (left-handed).
    glm::mat4 m = glm::mat4_cast(glm::inverse(object()->rotation()));
    return glm::translate(m, -object()->position());
}

glm::mat4 Camera::projectionMatrix(glm::vec2 screen) const {
    glm::vec4 rect = pixelRect(screen);
    float aspect = rect.w > 0 ? rect.z / rect.w : 1.0f;
    return glm::perspectiveLH_NO(glm::radians(fieldOfView), aspect, nearClip, farClip);
}

Ray Camera::screenPointToRay(glm::vec2 p, glm::vec2 screen) const {
    glm::vec4 rect = pixelRect(screen);
    float aspect = rect.w > 0 ? rect.z / rect.w : 1.0f;
    float ndcX = rect.z > 0 ? ((p.x - rect.x) / rect.z) * 2.0f - 1.0f : 0.0f;
    float ndcY = rect.w > 0 ? ((p.y - rect.y) / rect.w) * 2.0f - 1.0f : 0.0f;
    float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
    glm::vec3 local(ndcX * tanHalf * aspect, ndcY * tanHalf, 1.0f);
    Ray ray;
    ray.direction = glm::normalize(object()->rotation() * local);
    ray.origin = object()->position() + ray.direction * (nearClip / glm::length(local));
    return ray;
}

glm::vec3 Camera::worldToScreenPoint(const glm::vec3& world, glm::vec2 screen) const {
    glm::vec3 local = glm::inverse(object()->rotation()) * (world - object()->position());
    glm::vec4 rect = pixelRect(screen);
    float aspect = rect.w > 0 ? rect.z / rect.w : 1.0f;
    float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
    if (std::abs(local.z) < 1e-9f) return {rect.x, rect.y, local.z};
    float ndcX = local.x / (local.z * tanHalf * aspect);
    float ndcY = local.y / (local.z * tanHalf);
    return {rect.x + (ndcX + 1.0f) * 0.5f * rect.z, rect.y + (ndcY + 1.0f) * 0.5f * rect.w, local.z};
}

Camera* Camera::main() {
    Scene* scene = Engine::current().scene();
    if (!scene) return nullptr;
    Camera* first = nullptr;
    for (Camera* c : listed())
        if (c->isMain && c->enabled && c->object()->scene() == scene && c->object()->activeInHierarchy() &&
            (!first || comesBefore(*c->object(), *first->object())))
            first = c;
    return first;
}

}  // namespace vireo
