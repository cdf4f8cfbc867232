// An SDL2 window with an OpenGL 3.3 core (or OpenGL ES 3.0) context: resizable, aware of
// high-density screens, 4x multisampled when the system offers it and plain otherwise.
#pragma once
#include <SDL.h>
#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "scene_renderer.h"

namespace vireo::desktop {

struct WindowDesc {
    std::string title = "Vireo";
    int width = 1280, height = 800;
    int samples = 4;            // 0: no multisampling
    GlFlavour flavour = GlFlavour::Core33;
    bool vsync = true;
    bool hidden = false;
};

class Window {
public:
    // Initialises SDL video on first use. nullptr and `error` set when no display can be
    // opened or no context of the flavour exists.
    static std::unique_ptr<Window> open(const WindowDesc& desc, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    glm::ivec2 windowSize() const;
    glm::ivec2 drawableSize() const;
    int samples() const { return samples_; }
    GlFlavour flavour() const { return flavour_; }
    std::string rendererName() const;
    void swap();
    // The GL context is current on one thread at a time: released on the thread that
    // opened the window, made current on the one that draws.
    void releaseContext();
    void makeCurrent();
    SDL_Window* handle() const { return window_; }
    SDL_GLContext context() const { return context_; }

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int samples_ = 0;
    GlFlavour flavour_ = GlFlavour::Core33;
};

}  // namespace vireo::desktop
