#include "screen_capture.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "gl.h"

#include <stb_image_write.h>

namespace vireo::desktop {

bool writeFramebufferPng(const std::filesystem::path& path, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "nothing drawn yet";
        return false;
    }
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<unsigned char> pixels(w * h * 4), flipped(w * h * 3);
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR) {
        error = "cannot read the frame";
        return false;
    }
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (size_t c = 0; c < 3; ++c) flipped[((h - 1 - y) * w + x) * 3 + c] = pixels[(y * w + x) * 4 + c];
    errno = 0;
    if (!stbi_write_png(path.c_str(), width, height, 3, flipped.data(), width * 3)) {
        error = "cannot write " + path.string() + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    return true;
}

void WindowCapture::writePending(int width, int height) {
    std::vector<std::filesystem::path> files;
    files.swap(pending_);
    for (const auto& file : files) {
        std::string error;
        if (writeFramebufferPng(file, width, height, error)) log("screenshot: wrote " + file.string());
        else log("screenshot: nothing written to " + file.string() + ": " + error);
    }
}

}  // namespace vireo::desktop
