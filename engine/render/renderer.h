// Mesh renderers and cameras.
#pragma once
#include <memory>

#include "render/material.h"
#include "render/mesh.h"
#include "scene/component.h"
#include "scene/listed.h"

namespace vireo {

// A look decided outside the renderer and read when it is drawn. Renderers that change look
// together in large numbers (the markers, whenever the highlight moves) then cost nothing
// to restyle: what changes is the one place their source reads.
class LookSource {
public:
    virtual ~LookSource() = default;
    struct Look {
        // Null: the renderer's own material, or override set.
        const std::shared_ptr<Material>* material = nullptr;
        const PropertyBlock* block = nullptr;
    };
    virtual Look look() const = 0;
};

class MeshRenderer : public ComponentOf<MeshRenderer> {
public:
    VIREO_COMPONENT(MeshRenderer)
    std::shared_ptr<Mesh> mesh;
    // The renderer's own material; what is drawn is shownMaterial().
    std::shared_ptr<Material> sharedMaterial;

    // The renderer's own material: the first call copies the shared one, so that changes
    // (a marker tinted with its point's colour) stay on this renderer.
    Material& material();
    // Setting a look here ends following a source: the last look given is the one shown.
    void setSharedMaterial(std::shared_ptr<Material> m) {
        sharedMaterial = std::move(m);
        ownsMaterial_ = false;
        source_.reset();
    }
    // Shares the block's properties: no copy.
    void setPropertyBlock(const PropertyBlock& block) {
        block_ = block;
        source_.reset();
    }
    void followLook(std::shared_ptr<const LookSource> source) { source_ = std::move(source); }
    // What is drawn: the followed source's look where it gives one, else the renderer's own.
    const std::shared_ptr<Material>& shownMaterial() const;
    const PropertyBlock& propertyBlock() const;

private:
    PropertyBlock block_;
    bool ownsMaterial_ = false;
    std::shared_ptr<const LookSource> source_;
};

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0, 0, 1};  // unit length
    glm::vec3 at(float t) const { return origin + direction * t; }
};

class Camera : public ComponentOf<Camera>, public Listed<Camera> {
public:
    VIREO_COMPONENT(Camera)
    void awake() override { list(); }
    void onDestroy() override { unlist(); }
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClip = 0.01f;
    float farClip = 100.0f;
    glm::vec4 viewport{0, 0, 1, 1};  // fractions of the screen, origin bottom-left
    glm::vec4 background{0.93f, 0.94f, 0.95f, 1.0f};
    bool isMain = false;
    int depth = 0;

    // Pixel rectangle of the viewport on a screen of the given size (origin bottom-left).
    glm::vec4 pixelRect(glm::vec2 screen) const;
    // Ray from the camera through a screen pixel (origin bottom-left, y up).
    Ray screenPointToRay(glm::vec2 screenPoint, glm::vec2 screen) const;
    // (pixels from the left, pixels from the bottom, distance along the view axis).
    glm::vec3 worldToScreenPoint(const glm::vec3& world, glm::vec2 screen) const;
    // Left-handed view and projection (depth -1..1 as OpenGL expects).
    glm::mat4 viewMatrix() const;
    glm::mat4 projectionMatrix(glm::vec2 screen) const;

    // The enabled main camera of the current scene, or nullptr.
    static Camera* main();
};

}  // namespace vireo
