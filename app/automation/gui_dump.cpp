// The immediate-mode GUI pass in the state dump: what the last repaint drew, back to front.
#include "automation/Automation.h"
#include "gui/gui.h"

namespace vireo {
namespace {

void guiSection(nlohmann::json& s) {
    nlohmann::json list = nlohmann::json::array();
    for (const gui::DrawCommand& c : gui::commands()) {
        nlohmann::json item = {{"kind", gui::kindName(c.kind)},
                               {"rect", {c.rect.x, c.rect.y, c.rect.width, c.rect.height}},
                               {"text", c.text},
                               {"depth", c.depth}};
        if (!c.texture.empty()) item["texture"] = c.texture;
        if (!c.style.background.empty()) item["background"] = c.style.background;
        if (c.style.fontSize > 0) item["fontSize"] = c.style.fontSize;
        list.push_back(std::move(item));
    }
    s["gui"] = std::move(list);
}

}  // namespace

void registerGuiDump() {
    Automation::addDumpSection(guiSection);
}

}  // namespace vireo
