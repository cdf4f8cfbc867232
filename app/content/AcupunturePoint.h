// One acupuncture point: its numbers, names, texts, colours and its markers on the body.
#pragma once
#include <memory>
#include <string>

#include "content/MarkerLook.h"
#include "content/Needling.h"
#include "content/PointColor.h"
#include "render/material.h"

namespace vireo {

class SceneObject;

class AcupunturePoint {
public:
    // The unselected look's override set and the two marker materials, shared by all points.
    static PropertyBlock unselectBlock;
    static std::shared_ptr<Material> pointUnselectedMat;
    static std::shared_ptr<Material> pointSelectedMat;

    PropertyBlock colorBlock;
    PropertyBlock meridianColorBlock;
    std::string Id;
    std::string nomenclature;
    std::string chineseName;
    std::string hanzi;  // the Chinese characters of the name (searched, shown nowhere)
    std::string numInt;
    std::string numFr;
    std::string numEn;
    std::string meaning;
    std::string meridien;
    std::string localisation;
    std::string actions;
    std::string indicationTherapeutiques;
    std::string vessel;
    std::string option1, option2, option3;
    Needling needling;
    float x = 0, y = 0, z = 0;
    Color color{0, 0, 0, 0};
    Color meridianColor{0, 0, 0, 1};
    std::string function;
    SceneObject* pointSphere = nullptr;
    SceneObject* pointSphereMirror = nullptr;

    // Whether a point with this `function` text carries a special function: fun_1, 2, 3 and 5
    // always, fun_4 unless it is the meridians' own ("mers"). Such points glow and wear the
    // special-function sprite in the menus.
    static bool hasSpecialFunction(const std::string& function) {
        auto has = [&](const char* code) { return function.find(code) != std::string::npos; };
        return has("fun_1") || has("fun_2") || has("fun_3") || has("fun_5") || (has("fun_4") && !has("mers"));
    }

    // Looks: applied to the primary marker, and to the mirror marker while the mirror
    // display is on.
    void displayPointColor();
    void displayMeridianColor();
    void hide();
    void playAudio();

    // What each marker shows, read when it is drawn. Last, so that it goes first and its
    // markers keep the look they show while the rest of the point still stands.
    MarkerLooks looks;
};

}  // namespace vireo
