// resetPreferences: when the scene is created with resetLocalSaves set, every saved
// preference (language, nomenclature, mirror, local copies, all keys) is deleted.
#pragma once
#include "scene/component.h"

namespace vireo {

class resetPreferences : public ComponentOf<resetPreferences> {
public:
    VIREO_COMPONENT(resetPreferences)
    bool resetLocalSaves = false;

    void awake() override;
};

}  // namespace vireo
