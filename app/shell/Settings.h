// The options menu's settings: language and point numbering, applied by saving the choice
// and reloading the main scene, and the set-up of the three option dropdowns from the saved
// preferences.
//
// ChangeLangue and ChangeNomenclature sit on their dropdown's caption and read the chosen
// entry from it. Setting a dropdown's value notifies its listeners as a user's choice does:
// a choice equal to the saved setting (the dropdowns' set-up) changes nothing, any other is
// saved and applied whenever it comes, the panel's first frame included.
#pragma once
#include <string>

#include "scene/component.h"

namespace vireo {

class ChangeLangue : public ComponentOf<ChangeLangue> {
public:
    VIREO_COMPONENT(ChangeLangue)
    void setLangue();
};

class ChangeNomenclature : public ComponentOf<ChangeNomenclature> {
public:
    VIREO_COMPONENT(ChangeNomenclature)
    void setNomenclature();
};

// Entries: 0 English, 1 French.
class SetLanguageDropdown : public ComponentOf<SetLanguageDropdown> {
public:
    VIREO_COMPONENT(SetLanguageDropdown)
    void awake() override;
};

// Entries: 0 "INT", 1 "FR", 2 "EN".
class SetNomenclatureDropdown : public ComponentOf<SetNomenclatureDropdown> {
public:
    VIREO_COMPONENT(SetNomenclatureDropdown)
    void awake() override;
};

// Entries: 0 mirror on, 1 mirror off; their captions are translation keys, translated
// once the content is loaded.
class SetMirrorDropdown : public ComponentOf<SetMirrorDropdown> {
public:
    VIREO_COMPONENT(SetMirrorDropdown)
    bool isTranslated = false;
    void awake() override;
    void update() override;
};

// Entries: 0 colours by phase (partners share one), 1 each channel its own; captions are
// translation keys like the mirror's. A choice other than the saved one is saved and applied
// by reloading the scene, whenever it comes.
class SetChannelColoursDropdown : public ComponentOf<SetChannelColoursDropdown> {
public:
    VIREO_COMPONENT(SetChannelColoursDropdown)
    bool isTranslated = false;
    void awake() override;
    void update() override;
    void choose(int entry);
};

// Entries: 0 alternative locations hidden (the default), 1 shown as rings; captions are
// translation keys. A choice is saved and applied at once, without a reload, so that it
// may come before the panel's first frame (the saved value set at creation changes nothing).
class SetAlternativesDropdown : public ComponentOf<SetAlternativesDropdown> {
public:
    VIREO_COMPONENT(SetAlternativesDropdown)
    bool isTranslated = false;
    void awake() override;
    void update() override;
    void choose(int entry);
};

// A saved preference or its fallback (the fallback also when no store is there).
std::string savedPreference(const std::string& key, const std::string& fallback);
void savePreference(const std::string& key, const std::string& value);

}  // namespace vireo
