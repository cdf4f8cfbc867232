// The cun ruler: a mode of the 3D view in which two picks on the skin give the path along
// the skin between them, drawn just above it, and its length in the cun of the body region
// it lies in (BodyMeasures) and in centimetres.
//
// Use: the bottom toggle binds setRuler, the side menu's row toggleRuler. On the portrait
// ("mobile") layout the bottom row has no room for the toggle (its six buttons already fill
// a phone's width): it is hidden there, and entering the mode from the side menu shows the
// body, as the menu's other rows that act on the view do. In the mode the
// orbit camera hands its clicks and taps to pick() instead of selecting points, so that a
// drag still turns the body; a pick on or near a marker snaps to its point; a third pick
// starts a new measure. The button again, Escape (leave()), a change of selection mode or
// the chart viewer (which disables the camera) end the mode and remove the ruler.
//
// The measures come from models/body_measures.json, written by the body generator; without
// that file the mode says so in its panel and measures nothing.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/csvLoader.h"
#include "model/BodyMeasures.h"
#include "model/SkinPath.h"
#include "physics/physics.h"
#include "scene/component.h"

namespace vireo {

class CunRuler : public ComponentOf<CunRuler> {
public:
    VIREO_COMPONENT(CunRuler)
    // Settings: the panel showing the reading (its first text child), the bottom toggle kept
    // in step with the mode, the path's material.
    SceneObject* panel = nullptr;
    SceneObject* toggle = nullptr;
    std::string material = "materials/ruler";

    static bool active;
    static void resetClassState();

    void start() override;
    void update() override;
    void onDestroy() override;

    void setRuler(bool on);
    void toggleRuler() { setRuler(!active); }
    // Leaves the mode; false when it was not on.
    static bool leave();
    // A click or tap of the orbit camera while the mode is on.
    static void pick(const RaycastHit& hit);

    struct End {
        glm::vec3 position;
        std::string pointId;  // the point it snapped to, or empty
    };
    // What the automation reads.
    static const CunRuler* current() { return instance; }
    const std::vector<End>& ends() const { return ends_; }
    const std::vector<SkinPoint>& path() const { return path_; }
    const std::optional<RulerReading>& reading() const { return reading_; }
    std::string panelText() const;

private:
    static CunRuler* instance;
    void fitLayout();
    bool prepare();
    void addEnd(End end);
    void measure();
    void clearDrawing();
    void draw();
    void showPanel();

    std::optional<BodyMeasures> measures_;
    std::shared_ptr<SkinPath> skin_;
    SceneObject* body_ = nullptr;
    bool measuresSought_ = false;
    Mode modeAtEntry_ = Mode::point;
    std::vector<End> ends_;
    std::vector<SkinPoint> path_;
    std::optional<RulerReading> reading_;
    std::vector<SceneObject*> drawn_;
};

}  // namespace vireo
