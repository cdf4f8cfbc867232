#include "shell/Settings.h"

#include "content/csvLoader.h"
#include "core/log.h"
#include "engine.h"
#include "scene/scene_object.h"
#include "ui/dropdown.h"
#include "ui/text.h"

namespace vireo {
namespace {

std::string captionOf(const Component& c) {
    Text* caption = c.object()->get<Text>();
    return caption ? caption->text : std::string();
}

void selectEntry(const Component& c, int entry) {
    if (auto* dropdown = c.object()->get<Dropdown>()) {
        dropdown->setValue(entry);
        dropdown->refreshShownValue();
    }
}

// The saved setting is applied by a fresh start of the main scene.
void saveAndReload(const std::string& key, const std::string& value) {
    savePreference(key, value);
    Engine::current().requestSceneLoad("vireo");
}

// Dropdown captions that are translation keys, translated once the content is loaded;
// true when done.
bool translateOptions(const Component& c, size_t count) {
    if (!csvLoader::bInitialised) return false;
    if (auto* dropdown = c.object()->get<Dropdown>()) {
        for (size_t i = 0; i < count && i < dropdown->options.size(); ++i)
            if (const std::string* translation = csvLoader::csvTranslation.find(dropdown->options[i]))
                dropdown->options[i] = *translation;
        dropdown->refreshShownValue();
    }
    return true;
}

std::string savedLanguage() { return savedPreference("language", Engine::current().systemLanguage()); }

// With nothing saved, the numbering the content uses, not always INT: French content numbers
// its points the French way.
std::string savedNumbering() { return savedPreference("nomenclature", csvLoader::defaultNomenclature(savedLanguage())); }

}  // namespace

std::string savedPreference(const std::string& key, const std::string& fallback) {
    PreferencesStore* prefs = Engine::current().preferences();
    return prefs ? prefs->getString(key, fallback) : fallback;
}

void savePreference(const std::string& key, const std::string& value) {
    if (PreferencesStore* prefs = Engine::current().preferences()) {
        prefs->setString(key, value);
        prefs->flush();
    }
}

void ChangeLangue::setLangue() {
    std::string caption = captionOf(*this);
    std::string language = caption == "Français" ? "French" : "English";
    if (language == savedLanguage()) return;
    log("Language change to " + caption);
    saveAndReload("language", language);
}

void ChangeNomenclature::setNomenclature() {
    std::string caption = captionOf(*this);
    if (caption == savedNumbering()) return;
    log("Nomenclature change to " + caption);
    saveAndReload("nomenclature", caption);
}

void SetLanguageDropdown::awake() { selectEntry(*this, savedLanguage() == "French" ? 1 : 0); }

void SetNomenclatureDropdown::awake() {
    std::string numbering = savedNumbering();
    selectEntry(*this, numbering == "FR" ? 1 : numbering == "EN" ? 2 : 0);
}

void SetMirrorDropdown::awake() { selectEntry(*this, savedPreference("mirror", "true") == "true" ? 0 : 1); }

void SetMirrorDropdown::update() {
    if (!isTranslated) isTranslated = translateOptions(*this, 2);
}

void SetChannelColoursDropdown::awake() {
    selectEntry(*this, channelColoursFrom(savedPreference("channel_colours", "phases")) == ChannelColours::Distinct ? 1 : 0);
}

void SetChannelColoursDropdown::update() {
    if (!isTranslated) isTranslated = translateOptions(*this, 2);
}

// The saved scheme, not a start-up guard, keeps the dropdown's set-up from reloading: a choice
// made before the panel's first frame counts.
void SetChannelColoursDropdown::choose(int entry) {
    if (entry != 0 && entry != 1) return;
    ChannelColours wanted = entry == 1 ? ChannelColours::Distinct : ChannelColours::Phases;
    if (wanted == channelColoursFrom(savedPreference("channel_colours", "phases"))) return;
    std::string value = wanted == ChannelColours::Distinct ? "distinct" : "phases";
    log("Channel colours change to " + value);
    saveAndReload("channel_colours", value);
}

void SetAlternativesDropdown::awake() { selectEntry(*this, savedPreference("alternatives", "hide") == "show" ? 1 : 0); }

void SetAlternativesDropdown::update() {
    if (!isTranslated) isTranslated = translateOptions(*this, 2);
}

void SetAlternativesDropdown::choose(int entry) {
    if (entry != 0 && entry != 1) return;
    bool show = entry == 1;
    const char* value = show ? "show" : "hide";
    if (savedPreference("alternatives", "hide") == value && csvLoader::showAlternatives == show) return;
    log(std::string("Alternative locations ") + (show ? "shown" : "hidden"));
    savePreference("alternatives", value);
    csvLoader::displayAlternatives(show);
}

}  // namespace vireo
