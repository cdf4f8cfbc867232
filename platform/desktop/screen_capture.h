// Screen capture to PNG files: the window's capture device, and the framebuffer writer that
// it and the `screenshot` automation step share.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "app_runtime.h"
#include "devices.h"

namespace vireo::desktop {

using vireo::picturesFolder;
using vireo::picturesFolderFrom;

// Reads the current read buffer (width x height pixels from the bottom-left) and writes it
// as a PNG file, top row first; missing folders are created. False with `error` set on
// failure.
bool writeFramebufferPng(const std::filesystem::path& file, int width, int height, std::string& error);

// Files asked for during a frame are written once that frame is drawn (interface
// included) and before it is shown; each failure is logged with the file and the reason.
class WindowCapture : public ScreenCapture {
public:
    std::filesystem::path picturesFolder() const override { return vireo::picturesFolder(); }
    void captureNextFrame(const std::filesystem::path& file) override { pending_.push_back(file); }
    bool pending() const { return !pending_.empty(); }
    // Call with the drawn frame still in the back buffer.
    void writePending(int width, int height);

private:
    std::vector<std::filesystem::path> pending_;
};

}  // namespace vireo::desktop
