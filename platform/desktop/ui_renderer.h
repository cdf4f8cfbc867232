// Draws the interface toolkit's draw list through Dear ImGui's draw lists and fonts, and
// edits the focused input field with ImGui's text box placed on the field's rectangle.
//
// Fonts are read from Debian's font files at start: DejaVu Sans in four styles, baked at
// two sizes with every French and pinyin letter; Noto Sans CJK is merged in only for the
// Chinese characters the interface actually shows, the first time each appears (the atlas
// is rebuilt then, between frames). The toolkit's text measure is replaced by these
// fonts', so that layout and drawing agree. Pictures are loaded once per sprite path.
// The immediate-mode GUI pass's commands of the last repaint are drawn over the toolkit's.
#pragma once
#include <SDL.h>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "scene_renderer.h"

struct ImFont;
struct ImGuiContext;

namespace vireo {
class Resources;
class Scene;
class InputField;
struct DrawList;
namespace gui {
struct DrawCommand;
}
namespace desktop {

class Window;

// The files the interface fonts come from (empty when missing).
struct FontFiles {
    std::string regular, bold, italic, boldItalic, cjk;
    int cjkFaceIndex = 0;
};
FontFiles findFontFiles();

class UiRenderer {
public:
    UiRenderer();
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // The fonts rasterised, which needs no window, so it may happen while the window
    // opens. init() does it when it was not done.
    bool prepareFonts(std::string& error);
    bool init(Window& window, std::string& error);
    // Interface texts measured with the fonts from now on (once they are rasterised). On
    // the engine's thread, whose layouts read the measure.
    void measureTextWithFonts();
    // True when ImGui takes the event for itself (typing into the focused field).
    bool handleEvent(const SDL_Event& event);
    // True while a text box has the keyboard: Return and Backspace belong to it then.
    bool editingText() const;
    void draw(const Scene* scene, Resources& resources, glm::vec2 drawable);
    int drawCommands() const { return drawCommands_; }
    // Whether the regular font has a glyph for the code point (Chinese ones once shown).
    bool hasGlyph(unsigned codePoint) const;
    // Pictures that were missing are looked for again (files that arrive late: the web).
    void forgetMissingPictures();

private:
    ImFont* font(bool bold, bool italic, float size) const;
    void buildFonts();
    void rasterizeFonts();
    void uploadFonts();
    void noteMissingGlyphs(const DrawList& list, const std::vector<gui::DrawCommand>& gui);
    unsigned texture(Resources& resources, const std::string& sprite);
    void drawList(const DrawList& list, Resources& resources);
    void drawGui(std::span<const gui::DrawCommand> commands, Resources& resources);
    void drawGuiText(const gui::DrawCommand& command);
    void editFocusedField(const DrawList& list);

    Window* window_ = nullptr;
    ImGuiContext* context_ = nullptr;  // its own, made current for each use
    bool initialised_ = false;
    bool measuring_ = false;  // the engine's text measure is ours
    FontFiles files_;
    std::vector<uint8_t> cjkBytes_;          // shared by every merged face
    std::set<unsigned> cjkChars_;            // Chinese characters in the atlas
    bool cjkPending_ = false;
    std::vector<unsigned short> latinRanges_, cjkRanges_;
    std::vector<float> bakedSizes_;
    std::map<std::string, ImFont*> fonts_;  // "<style>@<size>"
    std::map<std::string, unsigned> textures_;  // sprite path -> GL texture (0: failed)
    std::set<std::string> missingLogged_;       // said once each, however often looked for
    InputField* editing_ = nullptr;
    std::string editBuffer_;
    bool textBoxActive_ = false;  // as of the last frame drawn
    int drawCommands_ = 0;
};

}  // namespace desktop
}  // namespace vireo
