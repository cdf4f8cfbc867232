#include "input/multitouch.h"

#include <algorithm>

#include "core/static_state.h"

namespace vireo {
namespace {
std::vector<TouchPointer> current;
StaticReset resetPointers{[] { current.clear(); }};
}  // namespace

const std::vector<TouchPointer>& MultiTouch::pointers() { return current; }

int MultiTouch::count() { return static_cast<int>(current.size()); }

void MultiTouch::setPointers(const std::vector<std::pair<long, glm::vec2>>& fingers) {
    auto lastPosition = [&fingers](long id, glm::vec2& at) {
        bool found = false;
        for (auto& [fid, p] : fingers)
            if (fid == id) at = p, found = true;
        return found;
    };
    std::vector<TouchPointer> next;
    for (const TouchPointer& p : current) {
        glm::vec2 at;
        if (lastPosition(p.id, at)) next.push_back({p.id, at});
    }
    for (auto& [id, p] : fingers) {
        if (std::any_of(next.begin(), next.end(), [id = id](const TouchPointer& t) { return t.id == id; })) continue;
        glm::vec2 at;
        lastPosition(id, at);
        next.push_back({id, at});
    }
    current = std::move(next);
}

void MultiTouch::reset() { current.clear(); }

}  // namespace vireo
