// What a marker draws when looks are given to it alone and to every marker at once.
#include <gtest/gtest.h>

#include <functional>

#include "content/AcupunturePoint.h"
#include "render/renderer.h"
#include "scene/scene.h"

namespace vireo {
namespace {

class MarkerLooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        template_ = std::make_shared<Material>();
        AcupunturePoint::pointSelectedMat = std::make_shared<Material>();
        AcupunturePoint::pointUnselectedMat = std::make_shared<Material>();
        freshPoint();
    }
    void TearDown() override {
        point.reset();
        AcupunturePoint::pointSelectedMat.reset();
        AcupunturePoint::pointUnselectedMat.reset();
    }

    // A point with both markers, before any look was given.
    void freshPoint() {
        MarkerLook::resetClassState();
        point = std::make_unique<AcupunturePoint>();
        point->colorBlock.setColor(kMainColor, {1, 0, 0, 1});
        point->meridianColorBlock.setColor(kMainColor, {0, 0, 1, 1});
        primary = marker(false);
        mirror = marker(true);
    }

    MeshRenderer* marker(bool isMirror) {
        auto* r = scene.createObject(isMirror ? "mirror" : "primary")->add<MeshRenderer>();
        r->setSharedMaterial(template_);
        (isMirror ? point->looks.mirror : point->looks.primary) = MarkerLooks::follow(*r->object(), *point, isMirror);
        return r;
    }

    // The look a renderer draws, by name.
    std::string drawn(const MeshRenderer& r) const {
        if (r.shownMaterial() == template_) return "template";
        if (r.shownMaterial() == AcupunturePoint::pointUnselectedMat) return "unselected";
        if (r.propertyBlock().color(kMainColor) == glm::vec4(0, 0, 1, 1)) return "meridian";
        if (r.propertyBlock().color(kMainColor) == glm::vec4(1, 0, 0, 1)) return "point";
        return "other";
    }

    Scene scene{"t"};
    std::shared_ptr<Material> template_;
    std::unique_ptr<AcupunturePoint> point;
    MeshRenderer *primary = nullptr, *mirror = nullptr;
};

TEST_F(MarkerLooksTest, TheLastLookGivenIsShownOnEachSide) {
    struct Case {
        const char* name;
        std::function<void(AcupunturePoint&)> steps;
        const char *primary, *mirror;
    };
    const Case cases[] = {
        {"nothing given", [](AcupunturePoint&) {}, "template", "template"},
        {"every marker, then this one",
         [](AcupunturePoint& p) {
             MarkerLook::showEverywhere(false, PointLook::unselected);
             p.looks.primary->show(PointLook::meridian);
         },
         "meridian", "template"},
        {"this one, then every marker",
         [](AcupunturePoint& p) {
             p.looks.primary->show(PointLook::point);
             MarkerLook::showEverywhere(false, PointLook::unselected);
         },
         "unselected", "template"},
        {"each side on its own",
         [](AcupunturePoint&) {
             MarkerLook::showEverywhere(false, PointLook::unselected);
             MarkerLook::showEverywhere(true, PointLook::meridian);
         },
         "unselected", "meridian"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshPoint();
        c.steps(*point);
        EXPECT_EQ(drawn(*primary), c.primary);
        EXPECT_EQ(drawn(*mirror), c.mirror);
    }
}

TEST_F(MarkerLooksTest, AMarkerMadeAfterALookGivenToEveryMarkerKeepsItsTemplatesLook) {
    MarkerLook::showEverywhere(false, PointLook::meridian);
    MeshRenderer* late = marker(false);
    EXPECT_EQ(drawn(*late), "template");
    EXPECT_EQ(drawn(*primary), "meridian");
}

TEST_F(MarkerLooksTest, WhenThePointGoesItsMarkersKeepWhatTheyShow) {
    point->looks.primary->show(PointLook::meridian);
    point->looks.mirror->show(PointLook::unselected);
    point.reset();
    MarkerLook::showEverywhere(false, PointLook::point);
    EXPECT_EQ(drawn(*primary), "meridian");
    EXPECT_EQ(drawn(*mirror), "unselected");
}

TEST_F(MarkerLooksTest, ALookSetOnTheRendererEndsFollowing) {
    auto own = std::make_shared<Material>();
    primary->setSharedMaterial(own);
    MarkerLook::showEverywhere(false, PointLook::unselected);
    EXPECT_EQ(primary->shownMaterial(), own);
}

}  // namespace
}  // namespace vireo
