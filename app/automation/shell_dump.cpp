// The shell's part of the state dump: layout, display flags, the main panels and the
// selected point's label.
#include "automation/Automation.h"
#include "camera/OnGui.h"
#include "content/csvLoader.h"
#include "scene/scene_object.h"
#include "shell/Ui_Display.h"

namespace vireo {
namespace {

nlohmann::json rectJson(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

bool shown(const SceneObject* element) { return element && element->activeInHierarchy(); }

void shellSection(nlohmann::json& s) {
    s["layout"] = Ui_Display::mobile ? "mobile" : "landscape";
    s["body"] = Ui_Display::bTransp ? "transparent" : "opaque";
    s["mirror"] = Ui_Display::bMirror;
    s["multipleSelection"] = Ui_Display::multipleSelection;
    s["topMenu"] = shown(Ui_Display::topMenu);
    s["sheetPanel"] = shown(Ui_Display::panelFiche);
    s["cursorHover"] = OnGui::cursorHover;
    Ui_Display* display = Ui_Display::current();
    s["loadingScreen"] = false;
    s["label"] = nullptr;
    if (!display) return;
    if (display->DataManagerObj)
        if (auto* content = display->DataManagerObj->get<csvLoader>()) s["loadingScreen"] = shown(content->Uiloading);
    if (auto label = display->selectedPointLabel())
        s["label"] = {{"text", label->text}, {"box", rectJson(label->box)}, {"icon", rectJson(label->icon)}};
}

}  // namespace

void registerShellDump() {
    Automation::addDumpSection(shellSection);
}

}  // namespace vireo
