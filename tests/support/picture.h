// A PNG the window wrote, read back as RGB, for coarse checks of what a frame shows.
#pragma once
#include <algorithm>
#include <filesystem>
#include <glm/glm.hpp>
#include <stb_image.h>
#include <vector>

namespace vireo::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    glm::ivec3 at(int x, int y) const {  // y from the top, as in the file
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    glm::vec3 mean(int x0, int y0, int x1, int y1) const {
        glm::vec3 sum(0);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += glm::vec3(at(x, y));
        return sum / static_cast<float>((x1 - x0) * (y1 - y0));
    }
    // Pixels of the rectangle [x0, x1) x [y0, y1) (y from the top) that pass `f`; what lies
    // outside the picture does not count.
    template <class F>
    int count(int x0, int y0, int x1, int y1, F&& f) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) n += f(at(x, y)) ? 1 : 0;
        return n;
    }
    template <class F>
    int count(F&& f) const {
        return count(0, 0, width, height, f);
    }
};

inline Picture readPng(const std::filesystem::path& file) {
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load(file.c_str(), &p.width, &p.height, &channels, 3);
    if (data) p.rgb.assign(data, data + static_cast<size_t>(p.width) * p.height * 3);
    stbi_image_free(data);
    return p;
}

}  // namespace vireo::test
