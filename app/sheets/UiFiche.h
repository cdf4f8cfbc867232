// The older, fixed point-sheet panel: seven blocks with French headings (top bar with its
// close button, header with numbering, names, sign and meridian, schema, three content
// blocks, personal note) copied from their templates into the panel. The panel's own image
// is its background, shown while a sheet is open. The atlas's own sheets are CreateSheet's;
// this one lives in the scenes that carry it.
#pragma once
#include <memory>
#include <string>

#include "scene/component.h"

namespace vireo {

class AcupunturePoint;
class AudioSource;
class SceneObject;
class csvLoader;
struct AudioClip;
struct Texture;

class UiFiche : public ComponentOf<UiFiche> {
public:
    VIREO_COMPONENT(UiFiche)

    SceneObject* DataManagerObj = nullptr;
    SceneObject* fichePoints = nullptr;
    std::shared_ptr<const SceneObject> topBarreBlock, headerBlock, shemasBlock, contentBlock, NotesBlock;

    // The blocks of the sheet on show (none when closed).
    SceneObject *topBarre = nullptr, *header = nullptr, *shemas = nullptr, *content01 = nullptr, *content02 = nullptr,
                *content03 = nullptr, *notesPerso = nullptr;
    std::shared_ptr<const Texture> signe, shemasIMG;
    std::shared_ptr<const AudioClip> sound;
    AudioSource* _audio = nullptr;

    void start() override;
    void SetupFiche(AcupunturePoint* selectedPoint);
    void destroyFiche();
    void saveNotePerso(const std::string& sId);
    void playSound();

    bool isOpen() const { return topBarre != nullptr; }

private:
    SceneObject* addBlock(const std::shared_ptr<const SceneObject>& tmpl, const char* name);
    void showBackground(bool shown);
    vireo::csvLoader* loader() const;
    vireo::csvLoader* csvLoader = nullptr;
};

}  // namespace vireo
