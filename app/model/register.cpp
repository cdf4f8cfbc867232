#include "model/register.h"

#include "content/csvLoader.h"
#include "model/DisplayCounter.h"
#include "model/FindNormal.h"
#include "model/NeedleDisplay.h"
#include "model/SearchIndex.h"
#include "scene/component_registry.h"

namespace vireo {

namespace {

// Point 2C sits where the body's surface gives no useful normal: it keeps a fixed one.
void placeNormal(AcupunturePoint& point, SceneObject& marker) {
    auto* normal = marker.get<FindNormal>();
    if (!normal) return;
    if (point.Id == "2C") {
        normal->normal = {-0.67f, -0.49f, 0.55f};
        normal->ManualMode = true;
    } else {
        normal->ManualMode = false;
        normal->calculateNormal();
    }
}

}  // namespace

void registerModelComponents() {
    auto& reg = ComponentRegistry::instance();
    reg.add<DisplayCounter>("DisplayCounter").op("display", &DisplayCounter::display).op("hide", &DisplayCounter::hide);
    reg.add<FindNormal>("FindNormal").field("normal", &FindNormal::normal).field("debug", &FindNormal::debug);
    reg.add<NeedleDisplay>("NeedleDisplay")
        .field("shaftRadius", &NeedleDisplay::shaftRadius)
        .field("handleRadius", &NeedleDisplay::handleRadius)
        .field("handleLength", &NeedleDisplay::handleLength)
        .field("shaftColor", &NeedleDisplay::shaftColor)
        .field("rangeColor", &NeedleDisplay::rangeColor)
        .field("handleColor", &NeedleDisplay::handleColor);
    csvLoader::markerPlaced.connect(placeNormal);
    csvLoader::contentLoaded.connect(SearchIndex::clear);
}

}  // namespace vireo
