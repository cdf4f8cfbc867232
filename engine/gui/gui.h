// The immediate-mode GUI pass: the few components that draw without interface widgets
// (the selected point's label, the chart viewer) call these functions inside onGui().
//
// The engine runs the pass once per GUI event of a frame: a layout event, then one event per
// input change of the frame (pointer moved or dragged, buttons pressed and released, wheel,
// the first finger on the screen), then a repaint. Each call sees its event through
// currentEvent(); only the repaint records draw commands, and the list it leaves (ordered
// back to front: larger depth first, then call order) is what a front end draws until the
// next repaint. Rectangles are GUI pixels: origin top-left, y down.
#pragma once
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "ui/ui_types.h"

namespace vireo {

// How a box, a label or a button looks. A background picture is drawn nine-sliced with
// `border` pixels kept at each side; without one, a background colour with some alpha
// fills the rectangle.
struct GuiStyle {
    std::string background;  // texture path; empty: none
    int border = 0;
    glm::vec4 textColor{0, 0, 0, 1};
    int fontSize = 0;                       // 0: the front end's default
    glm::vec4 backgroundColor{0, 0, 0, 0};  // used when there is no background picture
    TextAnchor alignment = TextAnchor::UpperLeft;
};

namespace gui {

enum class EventType { Layout, MouseDown, MouseUp, MouseMove, MouseDrag, ScrollWheel, Repaint };
const char* eventTypeName(EventType type);

struct Event {
    EventType type = EventType::Layout;
    int button = -1;             // mouse button index of mouse events (0 left, 1 right, 2 middle)
    glm::vec2 mousePosition{0};  // GUI pixels
    glm::vec2 delta{0};          // pointer movement, or wheel notches in y (positive towards the user)
    bool isMouse = false;        // false for touches and for layout and repaint
    bool isMouseEvent() const {
        return type == EventType::MouseDown || type == EventType::MouseUp || type == EventType::MouseMove ||
               type == EventType::MouseDrag || type == EventType::ScrollWheel;
    }
};

// What a button shows: a picture when `texture` is set, else its text.
struct Content {
    std::string text, texture;
    static Content image(std::string path) { return {{}, std::move(path)}; }
    static Content label(std::string text) { return {std::move(text), {}}; }
};

struct DrawCommand {
    enum class Kind { Box, Label, Texture, Button };
    Kind kind = Kind::Box;
    Rect rect;
    std::string text;
    std::string texture;  // the picture of a texture or a picture button
    Rect imageRect;       // where that picture goes: fitted in the rect, proportions kept
    GuiStyle style;
    glm::vec4 tint{1, 1, 1, 1};  // the pass's background colour when it was recorded
    int depth = 0;
    long order = 0;  // call order within the repaint
};
const char* kindName(DrawCommand::Kind kind);

// Inside onGui().
const Event& currentEvent();
// The depth of what the calling component draws next (larger is further back). Each
// component's onGui() starts at 0.
inline int depth = 0;
// Multiplies every background and button picture; each component's onGui() starts white.
inline glm::vec4 backgroundColor{1, 1, 1, 1};
void box(const Rect& rect, const GuiStyle& style, const std::string& text = {});
void label(const Rect& rect, const std::string& text, const GuiStyle& style);
void drawTexture(const Rect& rect, const std::string& texturePath);
// True during the mouse-up inside `rect` that ends a press begun inside it, when this
// button was the front-most one under that press.
bool button(const Rect& rect, const Content& content, const GuiStyle& style);
// At a repaint: the interface widgets are drawn over what the pass drew so far, counting
// depth and call order (a chart that fills the screen behind the top bar). Without such a
// call they are drawn first, under the whole pass.
void renderInterface();

// The engine's side.
// The events of the frame just read by engine/input, layout first and repaint last;
// `screen` converts pointer positions to GUI pixels.
std::vector<Event> frameEvents(glm::vec2 screen);
void beginEvent(const Event& event);
// Before each component's onGui(): its calls are told apart from other components'.
void beginComponent(const void* owner);
void endEvent();
// The draw commands of the last repaint, back to front.
const std::vector<DrawCommand>& commands();
// Where the interface widgets go among those commands: before the command at this index.
size_t interfaceIndex();
// Forgets the pointer, the pressed button and the commands (a new engine, tests).
void reset();

}  // namespace gui
}  // namespace vireo
