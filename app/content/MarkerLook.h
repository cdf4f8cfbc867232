// Which of its point's looks a marker shows, read when the marker is drawn.
//
// The highlight restyles every marker each time the pointer enters or leaves one. So that this
// costs the same however many markers there are, a look given to every marker of one side
// (primary or mirror) is recorded once, with the moment it was given; a look given to one
// marker is recorded on that marker. A marker shows whichever came last, and its template's
// tinted look until either. The rules of when which look is given are the model's
// (model/PointLooks.cpp); this is only the record.
#pragma once
#include <cstdint>
#include <memory>

#include "render/renderer.h"

namespace vireo {

class AcupunturePoint;

enum class PointLook : uint8_t { initial, unselected, point, meridian };

class MarkerLook final : public LookSource {
public:
    MarkerLook(const AcupunturePoint& point, bool mirror);
    // This marker alone.
    void show(PointLook look);
    // Every marker of one side whose point is alive now.
    static void showEverywhere(bool mirror, PointLook look);
    PointLook shown() const;
    Look look() const override;
    // The point goes: the marker keeps what it shows now.
    void detach();

    static void resetClassState();

private:
    struct Given {
        PointLook look = PointLook::initial;
        uint64_t at = 0;
    };
    static uint64_t clock_;
    static Given everywhere_[2];

    const AcupunturePoint* point_;
    bool mirror_;
    Given own_;
    bool detached_ = false;
    PointLook keptLook_ = PointLook::initial;
    PropertyBlock keptBlock_;
};

// A point's two marker looks (none where the marker is missing or draws nothing).
struct MarkerLooks {
    std::shared_ptr<MarkerLook> primary, mirror;
    MarkerLooks() = default;
    MarkerLooks(const MarkerLooks&) = delete;
    MarkerLooks& operator=(const MarkerLooks&) = delete;
    ~MarkerLooks();
    // The marker follows a new look record of `point`, in its template's look until given one.
    static std::shared_ptr<MarkerLook> follow(SceneObject& marker, const AcupunturePoint& point, bool mirror);
};

}  // namespace vireo
