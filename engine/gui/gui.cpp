#include "gui/gui.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "core/log.h"
#include "core/static_state.h"
#include "engine.h"
#include "input/input.h"

namespace vireo::gui {
namespace {

struct Candidate {
    size_t id = 0;
    int depth = 0;
    long order = 0;
};

struct State {
    Event event;
    bool inEvent = false;
    const void* owner = nullptr;
    std::map<std::string, int> occurrences;  // per owner and content, within the event
    long order = 0;
    std::vector<DrawCommand> recording, commands;
    std::optional<Candidate> pressCandidate;  // front-most button under the mouse-down
    size_t hot = 0;                           // the button the press began on; 0: none
    std::optional<glm::vec2> pointer;         // GUI pixels, as of the last frame read
    long finger = -1;                         // the finger followed as a pointer
    glm::vec2 fingerPosition{0};
    std::map<std::string, std::optional<glm::ivec2>> pictureSizes;  // nullopt: missing
    std::vector<Candidate> interfaceCalls;  // renderInterface() of the repaint being recorded
    size_t interfaceIndex = 0;
};

State& s() {
    static State state;
    return state;
}

StaticReset resetGui{[] { reset(); }};

// A button's identity across events and frames: its component, its content and how many
// buttons with that content the component drew before it in the same event.
size_t buttonId(const Content& content) {
    State& st = s();
    std::string key = content.texture.empty() ? "t:" + content.text : "i:" + content.texture;
    int n = st.occurrences[key]++;
    size_t h = std::hash<const void*>{}(st.owner);
    h ^= std::hash<std::string>{}(key) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int>{}(n) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h == 0 ? 1 : h;
}

std::optional<glm::ivec2> pictureSize(const std::string& path) {
    auto& cache = s().pictureSizes;
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    std::optional<glm::ivec2> size;
    if (Engine::exists())
        if (auto tex = Engine::current().resources().texture(path)) size = glm::ivec2(tex->width, tex->height);
    if (!size) log("gui: no picture " + path);
    cache[path] = size;
    return size;
}

// The picture fitted inside `rect` with its proportions, centred.
Rect fitted(const Rect& rect, const std::string& path) {
    auto size = pictureSize(path);
    if (!size || size->x <= 0 || size->y <= 0 || rect.width <= 0 || rect.height <= 0) return rect;
    float aspect = static_cast<float>(size->x) / static_cast<float>(size->y);
    float w = rect.width, h = rect.height;
    if (w / h > aspect) w = h * aspect;
    else h = w / aspect;
    return {rect.x + (rect.width - w) * 0.5f, rect.y + (rect.height - h) * 0.5f, w, h};
}

void record(DrawCommand c) {
    State& st = s();
    c.depth = depth;
    c.tint = backgroundColor;
    c.order = st.order++;
    if (!c.texture.empty()) c.imageRect = fitted(c.rect, c.texture);
    if (!c.style.background.empty()) pictureSize(c.style.background);  // a missing one is logged once
    st.recording.push_back(std::move(c));
}

bool recording() { return s().inEvent && s().event.type == EventType::Repaint; }

}  // namespace

void renderInterface() {
    if (!recording()) return;
    State& st = s();
    st.interfaceCalls.push_back({0, depth, st.order++});
}

const char* eventTypeName(EventType type) {
    switch (type) {
        case EventType::Layout: return "layout";
        case EventType::MouseDown: return "mouseDown";
        case EventType::MouseUp: return "mouseUp";
        case EventType::MouseMove: return "mouseMove";
        case EventType::MouseDrag: return "mouseDrag";
        case EventType::ScrollWheel: return "scrollWheel";
        case EventType::Repaint: return "repaint";
    }
    return "?";
}

const char* kindName(DrawCommand::Kind kind) {
    switch (kind) {
        case DrawCommand::Kind::Box: return "box";
        case DrawCommand::Kind::Label: return "label";
        case DrawCommand::Kind::Texture: return "texture";
        case DrawCommand::Kind::Button: return "button";
    }
    return "?";
}

const Event& currentEvent() { return s().event; }

void box(const Rect& rect, const GuiStyle& style, const std::string& text) {
    if (!recording()) return;
    DrawCommand c;
    c.kind = DrawCommand::Kind::Box;
    c.rect = rect;
    c.text = text;
    c.style = style;
    record(std::move(c));
}

void label(const Rect& rect, const std::string& text, const GuiStyle& style) {
    if (!recording()) return;
    DrawCommand c;
    c.kind = DrawCommand::Kind::Label;
    c.rect = rect;
    c.text = text;
    c.style = style;
    record(std::move(c));
}

void drawTexture(const Rect& rect, const std::string& texturePath) {
    if (!recording() || texturePath.empty()) return;
    DrawCommand c;
    c.kind = DrawCommand::Kind::Texture;
    c.rect = rect;
    c.texture = texturePath;
    record(std::move(c));
}

bool button(const Rect& rect, const Content& content, const GuiStyle& style) {
    State& st = s();
    if (!st.inEvent) return false;
    size_t id = buttonId(content);
    const Event& e = st.event;
    switch (e.type) {
        case EventType::MouseDown:
            // Buttons drawn later or with a smaller depth lie in front.
            if (rect.contains(e.mousePosition) && (!st.pressCandidate || depth <= st.pressCandidate->depth))
                st.pressCandidate = Candidate{id, depth, st.order++};
            return false;
        case EventType::MouseUp:
            return st.hot == id && rect.contains(e.mousePosition);
        case EventType::Repaint: {
            DrawCommand c;
            c.kind = DrawCommand::Kind::Button;
            c.rect = rect;
            c.text = content.text;
            c.texture = content.texture;
            c.style = style;
            record(std::move(c));
            return false;
        }
        default: return false;
    }
}

std::vector<Event> frameEvents(glm::vec2 screen) {
    State& st = s();
    auto toGui = [&](glm::vec2 p) { return glm::vec2(p.x, screen.y - p.y); };
    glm::vec2 pointer = toGui(Input::mousePosition());
    std::vector<Event> events;
    events.push_back({EventType::Layout, -1, pointer, {0, 0}, false});

    int held = -1;
    for (int b = 0; b < 3 && held < 0; ++b)
        if (Input::getMouseButton(b) || Input::getMouseButtonDown(b)) held = b;
    if (st.pointer && *st.pointer != pointer)
        events.push_back({held >= 0 ? EventType::MouseDrag : EventType::MouseMove, held, pointer, pointer - *st.pointer, true});
    st.pointer = pointer;
    for (int b = 0; b < 3; ++b)
        if (Input::getMouseButtonDown(b)) events.push_back({EventType::MouseDown, b, pointer, {0, 0}, true});
    for (int b = 0; b < 3; ++b)
        if (Input::getMouseButtonUp(b)) events.push_back({EventType::MouseUp, b, pointer, {0, 0}, true});
    float notches = Input::getAxis("Mouse ScrollWheel") / Input::kWheelSensitivity;
    if (notches != 0.0f) events.push_back({EventType::ScrollWheel, -1, pointer, {0, -notches}, true});

    // The first finger acts as a left button that is not a mouse.
    const auto& touches = Input::touches();
    const Touch* followed = nullptr;
    for (const Touch& t : touches)
        if (t.fingerId == st.finger) followed = &t;
    if (st.finger >= 0 && !followed) {
        events.push_back({EventType::MouseUp, 0, st.fingerPosition, {0, 0}, false});
        st.finger = -1;
    }
    if (st.finger < 0 && !touches.empty()) {
        st.finger = touches.front().fingerId;
        st.fingerPosition = toGui(touches.front().position);
        events.push_back({EventType::MouseDown, 0, st.fingerPosition, {0, 0}, false});
    } else if (followed) {
        glm::vec2 p = toGui(followed->position);
        if (p != st.fingerPosition) events.push_back({EventType::MouseDrag, 0, p, p - st.fingerPosition, false});
        st.fingerPosition = p;
    }

    events.push_back({EventType::Repaint, -1, pointer, {0, 0}, false});
    return events;
}

void beginEvent(const Event& event) {
    State& st = s();
    st.event = event;
    st.inEvent = true;
    st.order = 0;
    st.owner = nullptr;
    st.occurrences.clear();
    st.pressCandidate.reset();
    if (event.type == EventType::Repaint) {
        st.recording.clear();
        st.interfaceCalls.clear();
    }
}

void beginComponent(const void* owner) {
    State& st = s();
    st.owner = owner;
    st.occurrences.clear();
    depth = 0;
    backgroundColor = {1, 1, 1, 1};
}

void endEvent() {
    State& st = s();
    if (st.event.type == EventType::MouseDown) st.hot = st.pressCandidate ? st.pressCandidate->id : 0;
    if (st.event.type == EventType::MouseUp) st.hot = 0;
    if (st.event.type == EventType::Repaint) {
        st.commands = std::move(st.recording);
        st.recording.clear();
        std::stable_sort(st.commands.begin(), st.commands.end(), [](const DrawCommand& a, const DrawCommand& b) {
            return a.depth != b.depth ? a.depth > b.depth : a.order < b.order;
        });
        // The front-most call wins: the widgets drawn there cover everything behind it.
        st.interfaceIndex = 0;
        for (const Candidate& call : st.interfaceCalls) {
            auto behind = std::count_if(st.commands.begin(), st.commands.end(), [&](const DrawCommand& c) {
                return c.depth != call.depth ? c.depth > call.depth : c.order < call.order;
            });
            st.interfaceIndex = std::max(st.interfaceIndex, static_cast<size_t>(behind));
        }
        st.interfaceCalls.clear();
    }
    st.inEvent = false;
    st.owner = nullptr;
    depth = 0;
    backgroundColor = {1, 1, 1, 1};
}

const std::vector<DrawCommand>& commands() { return s().commands; }

size_t interfaceIndex() { return s().interfaceIndex; }

void reset() {
    s() = State{};
    depth = 0;
    backgroundColor = {1, 1, 1, 1};
}

}  // namespace vireo::gui
