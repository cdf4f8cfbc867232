#include "content/MarkerLook.h"

#include "content/AcupunturePoint.h"
#include "core/static_state.h"
#include "scene/scene.h"

namespace vireo {

uint64_t MarkerLook::clock_ = 0;
MarkerLook::Given MarkerLook::everywhere_[2];

static StaticReset resetMarkerLooks{[] { MarkerLook::resetClassState(); }};

void MarkerLook::resetClassState() { everywhere_[0] = everywhere_[1] = {}; }

// The clock starts each record at its creation, so that a look given to every marker before
// this one existed does not reach it.
MarkerLook::MarkerLook(const AcupunturePoint& point, bool mirror)
    : point_(&point), mirror_(mirror), own_{PointLook::initial, ++clock_} {}

void MarkerLook::show(PointLook look) {
    if (detached_) return;
    own_ = {look, ++clock_};
}

void MarkerLook::showEverywhere(bool mirror, PointLook look) { everywhere_[mirror] = {look, ++clock_}; }

PointLook MarkerLook::shown() const {
    const Given& side = everywhere_[mirror_];
    return side.at > own_.at ? side.look : own_.look;
}

LookSource::Look MarkerLook::look() const {
    switch (detached_ ? keptLook_ : shown()) {
        case PointLook::initial: return {};
        case PointLook::unselected: return {&AcupunturePoint::pointUnselectedMat, &AcupunturePoint::unselectBlock};
        case PointLook::point: return {&AcupunturePoint::pointSelectedMat, detached_ ? &keptBlock_ : &point_->colorBlock};
        case PointLook::meridian:
            return {&AcupunturePoint::pointSelectedMat, detached_ ? &keptBlock_ : &point_->meridianColorBlock};
    }
    return {};
}

// Only the point's own override set is copied: the shared looks are class-wide and may
// already be gone when the registry goes at exit.
void MarkerLook::detach() {
    if (detached_) return;
    keptLook_ = shown();
    if (keptLook_ == PointLook::point) keptBlock_ = point_->colorBlock;
    if (keptLook_ == PointLook::meridian) keptBlock_ = point_->meridianColorBlock;
    detached_ = true;
    point_ = nullptr;
}

MarkerLooks::~MarkerLooks() {
    for (auto* look : {&primary, &mirror})
        if (*look) (*look)->detach();
}

std::shared_ptr<MarkerLook> MarkerLooks::follow(SceneObject& marker, const AcupunturePoint& point, bool mirror) {
    auto* renderer = marker.get<MeshRenderer>();
    if (!renderer) return nullptr;
    auto look = std::make_shared<MarkerLook>(point, mirror);
    renderer->followLook(look);
    return look;
}

}  // namespace vireo
