#include "sdl_input.h"

#include <algorithm>

#include "input/input.h"
#include "input/multitouch.h"

namespace vireo::desktop {
namespace {
int buttonIndex(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

bool keyOf(SDL_Keycode code, Key& key) {
    switch (code) {
        case SDLK_LSHIFT: key = Key::LeftShift; return true;
        case SDLK_LCTRL: key = Key::LeftControl; return true;
        case SDLK_ESCAPE: key = Key::Escape; return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: key = Key::Return; return true;
        case SDLK_BACKSPACE: key = Key::Backspace; return true;
        default: return false;
    }
}
}  // namespace

void SdlInput::setSizes(glm::vec2 windowSize, glm::vec2 drawableSize) {
    windowSize_ = glm::max(windowSize, glm::vec2(1));
    drawableSize_ = glm::max(drawableSize, glm::vec2(1));
}

glm::vec2 SdlInput::toPixels(float x, float y) const {
    glm::vec2 scale = drawableSize_ / windowSize_;
    return {x * scale.x, (windowSize_.y - y) * scale.y};
}

glm::vec2 SdlInput::fingerToPixels(float x, float y) const {
    return {x * drawableSize_.x, (1.0f - y) * drawableSize_.y};
}

void SdlInput::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            Input::moveMouse(toPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) return;
            int b = buttonIndex(e.button.button);
            if (b < 0) return;
            Input::moveMouse(toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            if (e.type == SDL_MOUSEBUTTONDOWN) Input::pressMouse(b);
            else Input::releaseMouse(b);
            return;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
            float notches = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            Input::scroll(notches);
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            Key key;
            if (!keyOf(e.key.keysym.sym, key)) return;
            if (e.type == SDL_KEYDOWN) Input::pressKey(key);
            else Input::releaseKey(key);
            return;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            auto id = static_cast<long>(e.tfinger.fingerId);
            glm::vec2 p = fingerToPixels(e.tfinger.x, e.tfinger.y);
            fingersChanged_ = true;
            auto it = std::find_if(fingers_.begin(), fingers_.end(), [id](auto& f) { return f.first == id; });
            if (e.type == SDL_FINGERUP) {
                if (it != fingers_.end()) fingers_.erase(it);
            } else if (it != fingers_.end()) {
                it->second = p;
            } else {
                if (e.type == SDL_FINGERMOTION) return;  // a finger we never saw land
                fingers_.emplace_back(id, p);
            }
            if (e.type == SDL_FINGERDOWN && !pointerFingerActive_) {
                pointerFinger_ = id;
                pointerFingerActive_ = true;
                Input::moveMouse(p);
                Input::pressMouse(0);
            } else if (pointerFingerActive_ && id == pointerFinger_) {
                Input::moveMouse(p);
                if (e.type == SDL_FINGERUP) {
                    Input::releaseMouse(0);
                    pointerFingerActive_ = false;
                }
            }
            return;
        }
        default: return;
    }
}

void SdlInput::flushTouches() {
    if (!fingersChanged_ && fingers_.empty()) return;
    Input::setTouches(fingers_);
    MultiTouch::setPointers(fingers_);
    fingersChanged_ = false;
}

}  // namespace vireo::desktop
