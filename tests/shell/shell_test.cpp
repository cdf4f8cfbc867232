/*
 * Drives the packaged main scene through a test harness with a local content server and checks the
 * interface: layout, saved settings, translated texts, quit dialog, hover flag, taps, markers, the
 * selected point's label and sign-in. A test seeds preferences, starts or loads the scene, injects
 * mouse, touch or key input, runs frames so the scene reacts, then reads widgets, static members,
 * preferences, log lines or the automation state. The input state is static and outlives a
 * harness, so it is reset around each test. A test that changes a reloading setting first waits
 * for the loaded flag to drop and then for the new load, and looks its widgets up again.
 */
#include <gtest/gtest.h>

#include "automation/Automation.h"
#include "camera/DeplacementCamera.h"
#include "camera/OnGui.h"
#include "charts/GUI_GestionMap.h"
#include "content/csvLoader.h"
#include "core/text.h"
#include "harness.h"
#include "input/input.h"
#include "menus/SelectionMenu.h"
#include "physics/physics.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "sheets/CreateSheet.h"
#include "shell/ChangeText.h"
#include "shell/SignIn.h"
#include "shell/Ui_Display.h"
#include "ui/input_field.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace vireo::test {
namespace {

// The main scene with the packaged content, served by a local content server.
class Shell : public ::testing::Test {
protected:
    // Input is static, so keys, buttons or touches left by an earlier test would still count here
    // without the reset.
    void SetUp() override {
        Input::reset();
        freshData();
    }
    void TearDown() override {
        Input::reset();
        h.reset();
    }
    // A new data folder: nothing saved.
    void freshData() {
        // The new harness is fully built before the assignment destroys the old one, so two exist
        // for a moment. Pointers into the old scene must not be used after this call. Input is not
        // reset here, so a loop that calls this has to release its own keys and touches.
        h = std::make_unique<Harness>(VIREO_ASSETS, std::filesystem::path(VIREO_ASSETS) / "data");
        h->startServer();
    }
    // Frames with the input of each one, as a front end runs them.
    void frames(int n) {
        // Input set by a test before this call is in place when the first iteration begins. Each
        // engine frame gets its own beginFrame, so a press and a release meant to be seen apart
        // need a frames() call between them.
        for (int i = 0; i < n; ++i) {
            Input::beginFrame();
            h->runFrames(1);
        }
    }
    // Starts the main scene on a screen of that size and runs its first frames.
    void start(glm::vec2 screen = {1280, 800}, std::map<std::string, std::string> prefs = {}) {
        // The screen size is set after the app starts but before its first frame, so the frames
        // run below already lay out for the requested proportions.
        h->startApp("vireo", std::move(prefs));
        h->engine->setScreenSize(screen);
        frames(2);
    }
    // Starts and loads the content (the loading screen then leaves the interface free).
    void load(glm::vec2 screen = {1280, 800}, std::map<std::string, std::string> prefs = {}) {
        start(screen, std::move(prefs));
        // A failing ASSERT returns from this helper and not from the test that called it; the test
        // is marked failed but carries on with a scene that is not loaded.
        ASSERT_TRUE(h->runUntilLoaded());
        frames(2);
    }
    void showOptions() {
        // The panel's components need a frame after activation before they show their values,
        // hence the frame here. A test about that very first frame activates the panel itself
        // instead.
        at("/Canvas/optionMenu")->setActive(true);
        frames(1);
    }
    SceneObject* at(const std::string& path) const {
        SceneObject* o = h->engine->scene()->findPath(path);
        // Throwing turns a wrong path into a test failure that names it, so callers can chain on
        // the result without a null check.
        if (!o) throw std::runtime_error("no object " + path);
        return o;
    }
    template <class T>
    T* widget(const std::string& path) const {
        // Looks the component up on each call. After a scene reload a pointer kept from before
        // belongs to the old run, which is why tests ask again by path.
        T* w = at(path)->get<T>();
        if (!w) throw std::runtime_error(path + " lacks the widget");
        return w;
    }
    Ui_Display& display() const { return *widget<Ui_Display>("/AppManager"); }
    bool shown(const std::string& path) const { return at(path)->activeInHierarchy(); }
    std::string pref(const std::string& key) const { return h->prefs->getString(key, "<none>"); }
    // A press and release at `p`, then the frames that deliver them.
    void clickAt(glm::vec2 p) {
        // Move, press and release each get their own frame, so the element under the pointer is
        // known before the press and the press is seen before the release. The second frame after
        // the release lets the effects of the click settle.
        Input::moveMouse(p);
        frames(1);
        Input::pressMouse(0);
        frames(1);
        Input::releaseMouse(0);
        frames(2);
    }
    // The rectangle is as fresh as the last layout. After activating or resizing something, run a
    // frame or layoutScene before asking for a centre.
    glm::vec2 centreOf(const std::string& path) const { return widget<RectTransform>(path)->screenRect().center(); }
    // The automation is given an empty driver callback and no harness, so it reads what is
    // globally reachable and advances no frame. The result describes the scene as it stands at the
    // call.
    nlohmann::json dump() const {
        Automation automation(AutomationDriver{[] {}}, std::cout);
        return automation.state();
    }

    std::unique_ptr<Harness> h;
};

TEST_F(Shell, LayoutFollowsTheScreenProportionsAtStart) {
    // The square 900x900 screen pins the boundary: equal sides still give the landscape layout,
    // while 720x1280 gives the mobile one.
    struct Case {
        glm::vec2 screen;
        bool mobile;
    };
    for (const Case& c : {Case{{1280, 800}, false}, Case{{900, 900}, false}, Case{{720, 1280}, true}}) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y);
        start(c.screen);
        EXPECT_EQ(Ui_Display::mobile, c.mobile);
        EXPECT_EQ(dump()["layout"], c.mobile ? "mobile" : "landscape");
        EXPECT_TRUE(shown("/Canvas/buttons/toggleMultiple"));
        EXPECT_FALSE(shown("/Canvas/buttons/spaceMultiple"));
        // The two layouts trade elements: mobile has btnBody and spaceSheet, landscape has
        // btnScreenshot and bodyTarget. Each expectation compares with the flag, so a wrong choice
        // fails in either direction.
        EXPECT_EQ(shown("/Canvas/buttons/btnBody"), c.mobile);
        EXPECT_EQ(shown("/Canvas/buttons/spaceSheet"), c.mobile);
        EXPECT_EQ(shown("/Canvas/buttons/btnScreenshot"), !c.mobile);
        EXPECT_EQ(shown("/Canvas/bodyTarget"), !c.mobile);
        auto* options = widget<RectTransform>("/Canvas/optionMenu");
        if (c.mobile) {
            // Anchors from (0,0) to (1,0) stretch the panel over the full width at the bottom
            // edge.
            EXPECT_EQ(options->anchorMin, glm::vec2(0, 0));
            EXPECT_EQ(options->anchorMax, glm::vec2(1, 0));
            // The band sits above the bottom buttons, whose Settings button closes it.
            layoutScene(*h->engine->scene());
            EXPECT_GE(options->screenRect().y, widget<RectTransform>("/Canvas/buttons")->screenRect().yMax());
        } else {
            // An anchor of (1,1) pins the panel to the top right corner.
            EXPECT_EQ(options->anchorMin, glm::vec2(1, 1));
        }
    }
}

// With a sheet open the top bar's buttons are the first hit, and they end what the bar shows.
TEST_F(Shell, TopBarButtonsStayReachableOverAnOpenSheet) {
    for (glm::vec2 screen : {glm::vec2(1280, 800), glm::vec2(390, 844)}) {
        SCOPED_TRACE(testing::Message() << screen.x << "x" << screen.y);
        freshData();
        load(screen);
        Meridian* meridian = csvLoader::askForMeridienData("mai_E");
        ASSERT_NE(meridian, nullptr);
        csvLoader::selectMeridian(meridian);
        frames(1);
        ASSERT_TRUE(shown("/Canvas/topBar"));
        CreateSheet::openMeridianSheet(meridian);
        frames(1);
        ASSERT_TRUE(shown("/Canvas/sheetPanel"));
        layoutScene(*h->engine->scene());
        for (const char* button : {"closeButton", "infoButton"}) {
            SCOPED_TRACE(button);
            // The hit must be the button object itself. A sheet, or a label drawn over the button,
            // would come back as another object and fail the comparison.
            SceneObject* hit = raycast(*h->engine->scene(), centreOf(std::string("/Canvas/topBar/content/") + button), screen);
            EXPECT_EQ(hit, at(std::string("/Canvas/topBar/content/") + button));
        }
        // The sheet starts below the bar.
        EXPECT_LE(widget<RectTransform>("/Canvas/sheetPanel/header")->screenRect().yMax(),
                  widget<RectTransform>("/Canvas/topBar")->screenRect().y + 0.5f);
        // Closing through a real click shows that the button is reachable and also that it ends
        // the meridian selection: the bar goes and the mode returns to point.
        clickAt(centreOf("/Canvas/topBar/content/closeButton"));
        EXPECT_FALSE(shown("/Canvas/topBar"));
        EXPECT_EQ(csvLoader::mode, Mode::point);
    }
}

TEST_F(Shell, LayoutIsEnforcedEveryFrame) {
    start({720, 1280});
    // Both elements are hidden in the mobile layout. Forcing them on and running a single frame
    // shows that the layout is applied again after start and undoes outside changes.
    at("/Canvas/buttons/btnScreenshot")->setActive(true);
    at("/Canvas/bodyTarget")->setActive(true);
    frames(1);
    EXPECT_FALSE(shown("/Canvas/buttons/btnScreenshot"));
    EXPECT_FALSE(shown("/Canvas/bodyTarget"));
}

TEST_F(Shell, OpacityButtonAndSetOpacityAgreeOnTheShownSkin) {
    load();
    // The body pointer is static and may be null, so it is tested before the renderer is taken
    // from it.
    auto* skin = Ui_Display::body ? Ui_Display::body->get<MeshRenderer>() : nullptr;
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(Ui_Display::opaqueMat, nullptr);
    ASSERT_NE(Ui_Display::transpMat, nullptr);
    EXPECT_EQ(dump()["body"], "opaque");

    // This click goes through the hit test and the button's handler, while the calls further down
    // go straight to the display. Both routes have to leave the flag and the material in step.
    clickAt(centreOf("/Canvas/buttons/btnOpacity"));
    EXPECT_TRUE(Ui_Display::bTransp);
    EXPECT_EQ(skin->sharedMaterial, Ui_Display::transpMat);

    // The argument means opaque, the reverse of bTransp: true clears the flag and false sets it.
    Ui_Display::setOpacity(true);
    EXPECT_FALSE(Ui_Display::bTransp);
    EXPECT_EQ(skin->sharedMaterial, Ui_Display::opaqueMat);

    Ui_Display::setOpacity(false);  // a meridian asked for the transparent skin
    EXPECT_EQ(dump()["body"], "transparent");
    // The toggle starts from whatever setOpacity left. With its own separate state it would turn
    // the skin transparent a second time here instead of opaque.
    display().toggleOpacity();
    EXPECT_FALSE(Ui_Display::bTransp);
    EXPECT_EQ(skin->sharedMaterial, Ui_Display::opaqueMat);
}

TEST_F(Shell, MirrorDropdownSavesTheChoiceAndSwitchesTheMirrorGroups) {
    start();
    // Entry 0 is mirror on and entry 1 is mirror off, so the index runs opposite to the flag.
    auto* mirror = widget<Dropdown>("/Canvas/optionMenu/mirror/dropdown");
    EXPECT_EQ(mirror->value(), 0);  // nothing saved: mirror on

    mirror->setValue(1);
    EXPECT_FALSE(Ui_Display::bMirror);
    EXPECT_EQ(pref("mirror"), "false");
    EXPECT_FALSE(shown("/acuScene/PointMirrorGroup"));
    EXPECT_FALSE(shown("/acuScene/MeridianMirrorGroup"));

    // Another entry keeps the flag and the preference but applies the groups again.
    at("/acuScene/PointMirrorGroup")->setActive(true);
    // The group was switched on by hand just before, so finding it hidden afterwards proves that
    // an entry other than 0 or 1 still applies the current flag.
    display().dropdownMirror(2);
    EXPECT_FALSE(Ui_Display::bMirror);
    EXPECT_EQ(pref("mirror"), "false");
    EXPECT_FALSE(shown("/acuScene/PointMirrorGroup"));

    mirror->setValue(0);
    EXPECT_TRUE(Ui_Display::bMirror);
    EXPECT_EQ(pref("mirror"), "true");
    EXPECT_TRUE(shown("/acuScene/PointMirrorGroup"));
    EXPECT_TRUE(shown("/acuScene/MeridianMirrorGroup"));

    // The flag and the preference part here: the toggle turns the mirror off for this run while
    // the saved value stays "true".
    display().toggleMirror();  // the mirror button does not save
    EXPECT_FALSE(Ui_Display::bMirror);
    EXPECT_EQ(pref("mirror"), "true");
}

TEST_F(Shell, MirrorOffBringsTheViewBackFromAMirrorMarker) {
    load();
    AcupunturePoint* point = nullptr;
    // Takes the first point that has a mirror marker, as the case cannot be set up with a point
    // that lacks one.
    for (auto& [id, p] : csvLoader::newPoints)
        if (p->pointSphereMirror && !point) point = p.get();
    ASSERT_NE(point, nullptr);
    // Forty frames let the camera's move to its target finish, so positions are compared at rest.
    auto settle = [&] { frames(40); };

    csvLoader::selectPoint(point, true, true);
    settle();
    ASSERT_TRUE(csvLoader::selectedPointMirror);
    ASSERT_NE(DeplacementCamera::cible, nullptr);
    // Remembers how far the camera stood from its target. Moving over to the other side must
    // change where it looks but not how close it is.
    const float distance = glm::distance(DeplacementCamera::thisTransform->position(), DeplacementCamera::cible->position());

    display().dropdownMirror(1);
    settle();
    EXPECT_FALSE(csvLoader::selectedPointMirror);
    // The target must now coincide with the point's own marker; the check after it confirms the
    // kept distance.
    EXPECT_LT(glm::distance(DeplacementCamera::cible->position(), point->pointSphere->position()), 1e-3f);
    EXPECT_NEAR(glm::distance(DeplacementCamera::thisTransform->position(), DeplacementCamera::cible->position()),
                distance, 1e-3f);

    // Selected on its own marker: turning the mirror off leaves the view alone.
    display().dropdownMirror(0);
    csvLoader::selectPoint(point, false, true);
    settle();
    glm::vec3 target = DeplacementCamera::cible->position();
    // The nudge of 0.1 makes a refocus detectable. If turning the mirror off aimed at the marker
    // again, the target would jump back by 0.1, far beyond the tolerance of 1e-4.
    DeplacementCamera::cible->setPosition(target + glm::vec3(0.1f, 0, 0));
    display().dropdownMirror(1);
    settle();
    EXPECT_LT(glm::distance(DeplacementCamera::cible->position(), target + glm::vec3(0.1f, 0, 0)), 1e-4f);
}

TEST_F(Shell, MultipleSelectionButtonSwitchesTheModeAndTheMenuView) {
    load();
    // One button both enters and leaves the mode. The flag, the selection mode, the other menu and
    // the top bar must switch together, and the second click must restore each of them.
    clickAt(centreOf("/Canvas/buttons/toggleMultiple"));
    EXPECT_TRUE(Ui_Display::multipleSelection);
    EXPECT_EQ(csvLoader::mode, Mode::multiple);
    ASSERT_NE(SelectionMenu::menuAutres, nullptr);
    EXPECT_FALSE(SelectionMenu::menuAutres->activeSelf());
    EXPECT_TRUE(shown("/Canvas/topBar"));
    EXPECT_EQ(dump()["multipleSelection"], true);

    clickAt(centreOf("/Canvas/buttons/toggleMultiple"));
    EXPECT_FALSE(Ui_Display::multipleSelection);
    EXPECT_EQ(csvLoader::mode, Mode::point);
    EXPECT_TRUE(SelectionMenu::menuAutres->activeSelf());
    EXPECT_FALSE(shown("/Canvas/topBar"));
}

TEST_F(Shell, SavedMirrorOffShowsInTheDropdownAndTakesEffect) {
    // The preference is in place before the app starts and the content is never loaded here, so
    // the saved choice has to take effect within the first two frames.
    start({1280, 800}, {{"mirror", "false"}});
    EXPECT_EQ(widget<Dropdown>("/Canvas/optionMenu/mirror/dropdown")->value(), 1);
    EXPECT_FALSE(Ui_Display::bMirror);
    EXPECT_FALSE(shown("/acuScene/PointMirrorGroup"));
    EXPECT_EQ(dump()["mirror"], false);
}

TEST_F(Shell, DropdownsShowTheSavedSettingsWithoutReloading) {
    struct Case {
        std::map<std::string, std::string> prefs;
        int language, nomenclature;
    };
    // Expected entries per row: "French" is language entry 1, "FR" and "EN" are nomenclature
    // entries 1 and 2, and values without an entry of their own, such as "XX", show entry 0.
    const Case cases[] = {
        {{}, 0, 0},
        {{{"language", "French"}, {"nomenclature", "EN"}}, 1, 2},
        {{{"language", "Dutch"}, {"nomenclature", "FR"}}, 0, 1},
        {{{"nomenclature", "XX"}}, 0, 0},
        // Nothing saved: the numbering French content uses.
        {{{"language", "French"}}, 1, 1},
    };
    for (const Case& c : cases) {
        freshData();
        start({1280, 800}, c.prefs);
        showOptions();
        EXPECT_EQ(widget<Dropdown>("/Canvas/optionMenu/language/dropdown")->value(), c.language);
        EXPECT_EQ(widget<Dropdown>("/Canvas/optionMenu/nomenclature/dropdown")->value(), c.nomenclature);
        // Showing a saved value sets the dropdown, which must not count as a user's choice. A
        // missing change message, together with the unchanged scene name, shows that no handler
        // asked for a reload.
        EXPECT_EQ(h->indexOf("Language change to Français"), std::string::npos);
        EXPECT_EQ(h->indexOf("Nomenclature change to EN"), std::string::npos);
        EXPECT_EQ(h->engine->scene()->name(), "vireo");
    }
}

TEST_F(Shell, LanguageChangeSavesAndReloadsInFrench) {
    load();
    showOptions();
    EXPECT_EQ(csvLoader::languageShort, "EN");
    EXPECT_EQ(widget<Text>("/Canvas/optionMenu/title")->text, "Settings");

    widget<Dropdown>("/Canvas/optionMenu/language/dropdown")->setValue(1);
    EXPECT_NE(h->indexOf("Language change to Français"), std::string::npos);
    EXPECT_EQ(pref("language"), "French");
    // The old run is still marked as loaded right after the choice. Waiting for the flag to drop
    // first keeps the next wait from being satisfied by the run that is about to end.
    ASSERT_TRUE(h->runUntil([] { return !csvLoader::bInitialised; }, 3));  // a new run of the main scene
    ASSERT_TRUE(h->runUntilLoaded());
    showOptions();
    EXPECT_EQ(csvLoader::languageShort, "FR");
    // No nomenclature was saved in this test, so it follows the language to "FR", and the dropdown
    // shows entry 1 to match.
    EXPECT_EQ(csvLoader::nomenclature, "FR");
    EXPECT_EQ(widget<Text>("/Canvas/optionMenu/title")->text, "Options");
    EXPECT_EQ(widget<Dropdown>("/Canvas/optionMenu/language/dropdown")->value(), 1);
    EXPECT_EQ(widget<Dropdown>("/Canvas/optionMenu/nomenclature/dropdown")->value(), 1);
    // The entry in the list and the caption of the closed dropdown are separate texts, so both are
    // checked for the translation.
    EXPECT_EQ(widget<Dropdown>("/Canvas/optionMenu/mirror/dropdown")->options[0], "Afficher les deux côtés");
    EXPECT_EQ(widget<Text>("/Canvas/optionMenu/mirror/dropdown/Label")->text, "Afficher les deux côtés");
}

// The settings panel's dropdowns take a choice made on the frame the panel is shown, before
// their own first frame, and still do not reload for the saved value they show at start.
TEST_F(Shell, ASettingChosenOnThePanelsFirstFrameIsSavedAndApplied) {
    struct Case {
        const char* dropdown;
        int entry;
        const char* key;
        const char* saved;
    };
    const Case cases[] = {
        {"channelColours", 1, "channel_colours", "distinct"},
        {"language", 1, "language", "French"},
        {"nomenclature", 2, "nomenclature", "EN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropdown);
        freshData();
        load();
        // The panel is activated directly because showOptions would run a frame, and the case
        // under test is a choice made before the dropdowns have had one.
        at("/Canvas/optionMenu")->setActive(true);
        widget<Dropdown>(std::string("/Canvas/optionMenu/") + c.dropdown + "/dropdown")->setValue(c.entry);
        // No frame has run since the choice, so the value must be stored during setValue itself
        // and not on a later update.
        EXPECT_EQ(pref(c.key), c.saved);
        ASSERT_TRUE(h->runUntil([] { return !csvLoader::bInitialised; }, 3));  // a new run of the main scene
        ASSERT_TRUE(h->runUntilLoaded());
        showOptions();
        EXPECT_EQ(widget<Dropdown>(std::string("/Canvas/optionMenu/") + c.dropdown + "/dropdown")->value(), c.entry);
        // The saved choice shown at this start reloads nothing.
        frames(3);
        // A reload would have cleared this flag during the three frames above. Still being true
        // means that the saved value was shown without being taken for a new choice.
        EXPECT_TRUE(csvLoader::bInitialised);
    }
}

TEST_F(Shell, NomenclatureChangeSavesTheCodeAndReloads) {
    load();
    showOptions();
    // Entry 2 is stored as the code "EN", not as an index, so the preference does not depend on
    // the order of the entries.
    widget<Dropdown>("/Canvas/optionMenu/nomenclature/dropdown")->setValue(2);
    EXPECT_NE(h->indexOf("Nomenclature change to EN"), std::string::npos);
    EXPECT_EQ(pref("nomenclature"), "EN");
    ASSERT_TRUE(h->runUntil([] { return !csvLoader::bInitialised; }, 3));
    ASSERT_TRUE(h->runUntilLoaded());
    EXPECT_EQ(csvLoader::nomenclature, "EN");
    EXPECT_EQ(widget<Dropdown>("/Canvas/optionMenu/nomenclature/dropdown")->value(), 2);
}

TEST_F(Shell, TranslateWaitsForTheContent) {
    start();
    showOptions();
    // Before the content is loaded a lookup returns the key itself, and the title shows that key
    // for the moment.
    EXPECT_EQ(ChangeText::Translate("options_title"), "options_title");
    EXPECT_EQ(widget<Text>("/Canvas/optionMenu/title")->text, "options_title");
    ASSERT_TRUE(h->runUntilLoaded());
    frames(1);
    EXPECT_EQ(ChangeText::Translate("options_title"), "Settings");
    // An unknown key still comes back unchanged after loading, so a missing translation shows as
    // its key instead of as empty text.
    EXPECT_EQ(ChangeText::Translate("no such key"), "no such key");
    EXPECT_EQ(widget<Text>("/Canvas/optionMenu/title")->text, "Settings");
    // The widget was shown before the texts existed. It has to try again after the load and set
    // this flag once it has its translation.
    EXPECT_TRUE(widget<ChangeText>("/Canvas/optionMenu/title")->isTranslated);
}

TEST_F(Shell, BuiltInTextsFollowTheSavedOrSystemLanguage) {
    struct Case {
        std::map<std::string, std::string> prefs;
        std::string loading, quit, confirm, cancel;
    };
    // "Dutch" selects the German texts, and "Italian", which has no built-in texts, falls back to
    // English just like the row with nothing saved.
    const Case cases[] = {
        {{}, "Loading...", "Quit the application ?", "Confirm", "Cancel"},
        {{{"language", "French"}}, "Chargement...", "Quitter l'application ?", "Confirmer", "Annuler"},
        {{{"language", "Dutch"}}, "Wird geladen...", "Beenden sie die anwendung ?", "Bestätigen", "Stornieren"},
        {{{"language", "Italian"}}, "Loading...", "Quit the application ?", "Confirm", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loading);
        start({1280, 800}, c.prefs);
        // The content is not loaded at this point, so these texts cannot come from the interface
        // file.
        EXPECT_EQ(widget<Text>("/Canvas/LoadingScreen/label")->text, c.loading);
        EXPECT_EQ(widget<Text>("/Canvas/quitDialog/panel/title")->text, c.quit);
        EXPECT_EQ(widget<Text>("/Canvas/quitDialog/panel/BtnConfirmer/label")->text, c.confirm);
        EXPECT_EQ(widget<Text>("/Canvas/quitDialog/panel/BtnAnnuler/label")->text, c.cancel);
        EXPECT_TRUE(dump()["loadingScreen"]);
    }
}

TEST_F(Shell, InterfaceFileTextsReplaceTheBuiltInOnesOnceLoaded) {
    // Italian starts from the English fallback and French from texts of its own; after loading,
    // both must show what the interface file gives.
    for (const char* language : {"Italian", "French"}) {
        SCOPED_TRACE(language);
        freshData();
        load({1280, 800}, {{"language", language}});
        EXPECT_EQ(widget<Text>("/Canvas/LoadingScreen/label")->text, ChangeText::Translate("loading"));
        Input::pressKey(Key::Escape);
        frames(1);
        Input::releaseKey(Key::Escape);
        frames(1);
        EXPECT_EQ(widget<Text>("/Canvas/quitDialog/panel/title")->text, ChangeText::Translate("quit_question"));
        EXPECT_EQ(widget<Text>("/Canvas/quitDialog/panel/BtnConfirmer/label")->text, ChangeText::Translate("quit_yes"));
        EXPECT_EQ(widget<Text>("/Canvas/quitDialog/panel/BtnAnnuler/label")->text, ChangeText::Translate("quit_no"));
        // Guards the comparisons above: if the lookup merely echoed its key, widget and lookup
        // could agree on an untranslated key and the test would pass for nothing.
        EXPECT_NE(ChangeText::Translate("quit_no"), "quit_no");
    }
}

TEST_F(Shell, QuitDialogOpensOnEscapeAndOnlyItsButtonsCloseIt) {
    load();
    EXPECT_FALSE(shown("/Canvas/quitDialog"));
    // The second round presses Escape with the dialog already open. A key that toggled would close
    // it, and the expectation inside the loop would fail.
    for (int i = 0; i < 2; ++i) {
        Input::pressKey(Key::Escape);
        frames(1);
        Input::releaseKey(Key::Escape);
        frames(1);
        EXPECT_TRUE(shown("/Canvas/quitDialog"));
    }
    // Cancelling closes the dialog and must leave no quit request behind.
    clickAt(centreOf("/Canvas/quitDialog/panel/BtnAnnuler"));
    EXPECT_FALSE(shown("/Canvas/quitDialog"));
    EXPECT_FALSE(h->engine->quitRequested());

    Input::pressKey(Key::Escape);
    frames(2);
    Input::releaseKey(Key::Escape);
    clickAt(centreOf("/Canvas/quitDialog/panel/BtnConfirmer"));
    // Confirming logs, hides the dialog and raises a request on the engine. The process keeps
    // running, which is why the state can still be read here.
    EXPECT_NE(h->indexOf("Quit the application"), std::string::npos);
    EXPECT_FALSE(shown("/Canvas/quitDialog"));
    EXPECT_TRUE(h->engine->quitRequested());
}

TEST_F(Shell, EmailFieldKeepsItsTextInThePreferences) {
    start({1280, 800}, {{"email", "old@example.com"}});
    showOptions();
    auto* field = widget<InputField>("/Canvas/optionMenu/email");
    EXPECT_EQ(field->text(), "old@example.com");
    // The order is that of a user: focus the field, type, submit. The preference is read after the
    // submit, without another frame.
    field->activate();
    field->setText("me@example.com");
    field->submit();
    EXPECT_EQ(pref("email"), "me@example.com");
}

// Adds nothing to the fixture; it gives the tests of the hover flag a suite name of their own so
// they can be run together.
class HoverGuard : public Shell {};

TEST_F(HoverGuard, MouseOverAnElementOrAFocusedFieldSetsTheFlag) {
    load();
    glm::vec2 empty{640, 400};  // the 3D view, between the side menu and the sheet
    Input::moveMouse(empty);
    frames(1);
    EXPECT_FALSE(OnGui::cursorHover);

    Input::moveMouse(centreOf("/Canvas/buttons/btnOpacity"));
    frames(1);
    EXPECT_TRUE(OnGui::cursorHover);
    EXPECT_TRUE(dump()["cursorHover"]);

    Input::moveMouse(empty);
    frames(1);
    EXPECT_FALSE(OnGui::cursorHover);

    showOptions();
    // The pointer goes back to the empty view, where the flag was false a moment ago, so the
    // focused field alone has to keep it true.
    widget<InputField>("/Canvas/optionMenu/email")->activate();
    Input::moveMouse(empty);
    frames(1);
    EXPECT_TRUE(OnGui::cursorHover);
}

TEST_F(HoverGuard, TouchesUseTheInterfacesOwnHitTest) {
    struct Case {
        glm::vec2 screen;
        const char* element;  // its centre is touched; none: the empty 3D view
        bool hover;
    };
    const Case cases[] = {
        {{1280, 800}, "/Canvas/buttons/btnOpacity", true},  // the middle of the screen, once taken for the view
        {{1280, 800}, "/Canvas/topMenu/sideMenu", true},
        {{1280, 800}, nullptr, false},
        {{390, 844}, "/Canvas/buttons/btnMenu", true},
        {{390, 844}, nullptr, false},  // a phone's view is not all interface
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << " " << (c.element ? c.element : "view"));
        freshData();
        load(c.screen);
        // The element may be hidden in this layout, so it is switched on first; the frame and the
        // layout pass below then give it a current rectangle to touch.
        if (c.element) at(c.element)->setActive(true);
        frames(1);
        layoutScene(*h->engine->scene());
        // The view point is half across and 55 percent up, for example (640, 440) on 1280x800 and
        // about (195, 464) on 390x844.
        glm::vec2 touch = c.element ? centreOf(c.element) : glm::vec2(c.screen.x * 0.5f, c.screen.y * 0.55f);
        Input::setTouches({{1, touch}});
        frames(1);
        EXPECT_EQ(OnGui::cursorHover, c.hover);
        // Lifts the finger before the next round, because a fresh harness does not clear the
        // static input.
        Input::setTouches({});
        frames(1);
    }
}

// Taps and flicks as a touch front end delivers them: the first finger is also mouse button 0.
class Taps : public Shell {
protected:
    // Sets the touch and the mouse before the same frame, so the scene and the interface see one
    // press and not two events a frame apart.
    void press(glm::vec2 p) {
        Input::setTouches({{1, p}});
        Input::moveMouse(p);
        Input::pressMouse(0);
        frames(1);
    }
    // Keeps finger id 1 and leaves the mouse button down, so the scene sees the same finger move
    // and not a new press.
    void moveTo(glm::vec2 p) {
        Input::setTouches({{1, p}});
        Input::moveMouse(p);
        frames(1);
    }
    // Both the finger and the button go up before the frames run; leaving either down would keep
    // the gesture going into the next step.
    void release() {
        Input::setTouches({});
        Input::releaseMouse(0);
        frames(2);
    }
    void selectAPoint() {
        csvLoader::selectPoint(csvLoader::askForPointData("36E"), false, false);
        frames(40);  // the focus transition
        ASSERT_NE(csvLoader::selectedPoint, nullptr);
    }
};

TEST_F(Taps, ATapOnAButtonLeavesTheSelectionAlone) {
    for (glm::vec2 screen : {glm::vec2(1280, 800), glm::vec2(390, 844)}) {
        SCOPED_TRACE(screen.x);
        freshData();
        load(screen);
        selectAPoint();
        // Remembers the opacity after the selection and compares against it later, since selecting
        // may itself have set the skin.
        const bool transparent = Ui_Display::bTransp;
        press(centreOf("/Canvas/buttons/btnOpacity"));
        release();
        EXPECT_NE(Ui_Display::bTransp, transparent) << "the button worked";
        EXPECT_NE(csvLoader::selectedPoint, nullptr) << "the scene did not take the tap";
    }
}

TEST_F(Taps, AFastFlickIsADragNotAClick) {
    struct Case {
        float pixelRatio, moved;
        bool click;
    };
    // Six density-independent pixels of slop.
    for (Case c : {Case{1, 10, false}, Case{1, 3, true}, Case{3, 10, true}, Case{3, 30, false}}) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.pixelRatio << ", " << c.moved << " px");
        freshData();
        load();
        // The slop scales with the ratio: at 1 it is 6 pixels, so 10 is a drag and 3 a click; at 3
        // it is 18 pixels, so 10 is a click and 30 a drag.
        h->engine->setPixelRatio(c.pixelRatio);
        at("/Canvas/topMenu")->setActive(false);  // dense screens draw the menu larger, over the view
        selectAPoint();
        AcupunturePoint* selected = csvLoader::selectedPoint;
        const glm::vec2 view{700, 600};  // the 3D view, off the point selected
        press(view);
        // The whole distance is covered in a single frame and released right after, so the gesture
        // has to be judged by how far it went and not by how long it moved.
        moveTo(view + glm::vec2(c.moved, 0));
        release();
        // A click in the empty view may clear the selection or pick another point, so the test
        // asks whether it changed and not what it became.
        EXPECT_EQ(csvLoader::selectedPoint != selected, c.click) << "a click elsewhere changes the selection";
    }
}

// Seen from afar a marker draws no smaller than a clickable size; close up it keeps its
// own size in the world.
TEST_F(Shell, MarkersNeverDrawSmallerThanAClickableSize) {
    load();
    frames(1);
    Camera& camera = *Camera::main();
    glm::vec2 screen = h->engine->screenSize();
    // Measures the drawn diameter: the collider's radius in world units is projected as an offset
    // from the centre, and the pixel distance is doubled. A centre at x 500 with its edge at 505
    // gives 10 pixels.
    auto pixelsAcross = [&](SceneObject* marker) {
        float radius = marker->get<SphereCollider>()->radius * std::abs(marker->lossyScale().x);
        glm::vec3 centre = camera.worldToScreenPoint(marker->position(), screen);
        // The offset follows the camera's right axis, so the radius is seen at full length and not
        // shortened by the viewing angle.
        glm::vec3 edge = camera.worldToScreenPoint(marker->position() + camera.object()->right() * radius, screen);
        return 2.0f * glm::distance(glm::vec2(centre), glm::vec2(edge));
    };
    int seen = 0;
    for (auto& [id, point] : csvLoader::newPoints) {
        SceneObject* marker = point->pointSphere;
        if (!marker || !marker->activeInHierarchy()) continue;
        EXPECT_GE(pixelsAcross(marker), 10.0f - 0.05f) << id;
        ++seen;
    }
    // Markers that are missing or inactive are skipped above, so without this count the loop could
    // pass without having checked a single one.
    EXPECT_GT(seen, 300);

    // A click on a marker's drawn centre at the start distance selects it.
    AcupunturePoint* point = csvLoader::askForPointData("36E");
    glm::vec3 drawn = camera.worldToScreenPoint(point->pointSphere->position(), screen);
    // A point behind the camera also projects to some x and y; a positive depth makes sure that
    // the click position is real.
    ASSERT_GT(drawn.z, 0.0f);
    // The menu could lie over the marker and take the click, so it is hidden first.
    at("/Canvas/topMenu")->setActive(false);
    clickAt({drawn.x, drawn.y});
    EXPECT_NE(csvLoader::selectedPoint, nullptr);

    // Close up: the world size of the template.
    DeplacementCamera::setCible(point->pointSphere, 1.0f);
    frames(60);
    // The enlargement seen from afar must be undone completely: after 60 frames of closing in, the
    // local scale is exactly 1 again.
    EXPECT_EQ(point->pointSphere->localScale(), glm::vec3(1.0f));
}

// The start view shows the whole body, feet included, in what the interface leaves free.
TEST_F(Shell, TheStartViewFramesTheWholeBodyBesideTheInterface) {
    for (glm::vec2 screen : {glm::vec2(1280, 800), glm::vec2(390, 844)}) {
        SCOPED_TRACE(screen.x);
        freshData();
        load(screen);
        layoutScene(*h->engine->scene());
        Rect buttons = widget<RectTransform>("/Canvas/buttons")->screenRect();
        // Stays 0 when no side menu takes up space, so the body may then reach the left edge of
        // the screen.
        float left = 0;
        if (!Ui_Display::mobile && shown("/Canvas/topMenu/sideMenu"))
            left = widget<RectTransform>("/Canvas/topMenu/sideMenu")->screenRect().xMax();
        SceneObject* body = h->engine->scene()->findByName("body_HD");
        const Mesh& mesh = *body->get<MeshRenderer>()->mesh;
        glm::vec3 lo = mesh.boundsMin(), hi = mesh.boundsMax();
        // The three bits of i choose low or high on each axis: i = 5 is binary 101, giving high x,
        // low y and high z. If the eight corners of the bounding box are inside the free area, the
        // mesh within them is too.
        for (int i = 0; i < 8; ++i) {
            glm::vec3 corner(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
            glm::vec3 p = Camera::main()->worldToScreenPoint(glm::vec3(body->localToWorld() * glm::vec4(corner, 1)), screen);
            SCOPED_TRACE(i);
            EXPECT_GE(p.y, buttons.yMax()) << "above the bottom buttons";
            EXPECT_LE(p.y, screen.y);
            EXPECT_GE(p.x, left) << "beside the side menu";
            EXPECT_LE(p.x, screen.x);
        }
    }
}

// A marker just above the bottom buttons: its label goes up to clear them.
TEST_F(Shell, TheSelectedPointsLabelStaysClearOfTheBottomButtons) {
    load();
    AcupunturePoint* point = csvLoader::askForPointData("36E");
    // Sets the static selection directly instead of calling selectPoint, and no frame runs
    // afterwards, so no focus transition moves the camera away from where the loop below puts it.
    csvLoader::selectedPoint = point;
    csvLoader::selectedPointMirror = false;
    layoutScene(*h->engine->scene());
    Rect buttons = widget<RectTransform>("/Canvas/buttons")->screenRect();
    glm::vec2 screen = h->engine->screenSize();
    // Slide the camera sideways until the marker shows a few pixels above the middle button.
    Camera& camera = *Camera::main();
    // The aim is 60 pixels left of the buttons' centre and 4 above their top edge, close enough
    // that a label beside the marker would overlap them.
    glm::vec2 wanted{buttons.center().x - 60, buttons.yMax() + 4};
    for (int i = 0; i < 3; ++i) {
        glm::vec3 drawn = camera.worldToScreenPoint(point->pointSphere->position(), screen);
        // World units per pixel at the marker's depth: the visible height there is 2 · z · tan(fov
        // / 2). With z = 2, a field of view of 60 degrees and 800 pixels, that is about 2.31 / 800
        // = 0.0029.
        float perPixel = 2.0f * drawn.z * std::tan(glm::radians(camera.fieldOfView) * 0.5f) / screen.y;
        glm::vec2 move = (glm::vec2(drawn) - wanted) * perPixel;
        SceneObject* cam = camera.object();
        // The camera moves in the direction of the error, which shifts the marker the opposite way
        // on screen. Repeating the step takes out what is left of the error.
        cam->setPosition(cam->position() + cam->right() * move.x + cam->up() * move.y);
    }
    auto label = display().selectedPointLabel();
    ASSERT_TRUE(label.has_value());
    // The label is measured from the top of the screen and the buttons from the bottom, so the
    // rectangle is flipped: on an 800 pixel screen a top edge at 70 becomes y = 730.
    Rect guiButtons{buttons.x, screen.y - buttons.yMax(), buttons.width, buttons.height};
    EXPECT_FALSE(label->box.overlaps(guiButtons));
    EXPECT_NEAR(label->icon.center().y, screen.y - wanted.y, 1.0f) << "the icon stays on the marker";
}

TEST_F(Shell, NoQuitDialogWhereTheAppCannotCloseItself) {
    load();
    // Set after loading, so the scene has to ask at the key press whether quitting is possible and
    // cannot rely on an answer taken at start.
    h->engine->setCanQuit(false);
    Input::pressKey(Key::Escape);
    frames(1);
    Input::releaseKey(Key::Escape);
    frames(1);
    EXPECT_FALSE(shown("/Canvas/quitDialog"));
}

TEST_F(HoverGuard, WaitForReleaseFreezesTheFlag) {
    load();
    Input::moveMouse({640, 400});
    frames(1);
    ASSERT_FALSE(OnGui::cursorHover);
    auto* guard = widget<OnGui>("/AppManager");
    guard->waitForRelease = true;
    // While waiting for a release the call still records inGui but leaves cursorHover alone. The
    // move over a button below must not change the flag either.
    guard->setHover(true);
    EXPECT_FALSE(OnGui::cursorHover);
    EXPECT_TRUE(guard->inGui);
    Input::moveMouse(centreOf("/Canvas/buttons/btnOpacity"));
    frames(1);
    EXPECT_FALSE(OnGui::cursorHover);
}

TEST_F(Shell, SelectedPointLabelSitsBesideTheMarker) {
    load();
    EXPECT_TRUE(dump()["label"].is_null());
    AcupunturePoint* point = csvLoader::newPoints.begin()->second.get();
    ASSERT_NE(point->pointSphere, nullptr);
    csvLoader::selectedPoint = point;
    csvLoader::selectedPointMirror = false;

    auto label = display().selectedPointLabel();
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(label->text, toUpper(point->nomenclature + " " + point->chineseName));
    EXPECT_EQ(label->fontSize, 20);  // 800 × 0.025
    // The icon's side is 5 percent of the screen height, 40 pixels here, and half of it centres
    // the icon on the marker.
    const float t = 800 * 0.05f;
    EXPECT_FLOAT_EQ(display().tailleSelection, t);
    glm::vec3 anchor = Camera::main()->worldToScreenPoint(point->pointSphere->position(), {1280, 800});
    EXPECT_NEAR(label->icon.x, anchor.x - t / 2, 1e-3);
    // Screen y counts from the bottom and the label's from the top: with the marker at y = 500 the
    // icon starts at 800 - 500 - 20 = 280.
    EXPECT_NEAR(label->icon.y, 800 - anchor.y - t / 2, 1e-3);
    // Counts code points and not bytes, so accented letters do not widen the box. Ten characters
    // give 20 · 10 · 0.7 + 20 = 160 pixels.
    EXPECT_NEAR(label->box.width, 20 * codePointCount(label->text) * 0.7f + 20, 1e-3);
    EXPECT_NEAR(label->textRect.x, label->icon.x + t, 1e-3);
    EXPECT_EQ(dump()["label"]["text"], label->text);

    // On a tall phone screen the font grows with the height: the text keeps the room its box gives it.
    Engine::current().setScreenSize({1170, 2532});
    auto tall = display().selectedPointLabel();
    ASSERT_TRUE(tall.has_value());
    // 2532 · 0.025 is 63.3, cut to the whole size 63. The text area must still reach the box's
    // right edge and be at least 126 pixels high.
    EXPECT_EQ(tall->fontSize, 63);
    EXPECT_GE(tall->textRect.x + tall->textRect.width, tall->box.x + tall->box.width - 1e-3);
    EXPECT_GE(tall->textRect.height, 2.0f * 63);
    Engine::current().setScreenSize({1280, 800});

    // Only a right click from the mouse on the icon plays the point's sound.
    display().clickSelectedPointIcon(0, true);
    // The arguments are the button and whether it came from the mouse. A left click and a button 1
    // event from elsewhere must both stay silent before the one valid combination is tried.
    display().clickSelectedPointIcon(1, false);
    EXPECT_EQ(h->indexOf("playsound"), std::string::npos);
    display().clickSelectedPointIcon(1, true);
    EXPECT_NE(h->indexOf("playsound"), std::string::npos);

    GUI_GestionMap::MapEnabled = true;  // no label over an open chart
    EXPECT_FALSE(display().selectedPointLabel().has_value());
    // The flag is static, so it is put back; left on, it would hide the label in the next check
    // and in later tests.
    GUI_GestionMap::MapEnabled = false;

    SceneObject* marker = point->pointSphere;
    point->pointSphere = nullptr;  // a point without its marker shows no label
    EXPECT_FALSE(display().selectedPointLabel().has_value());
    point->pointSphere = marker;
}

// Settings' sign-in against a server with accounts: the answers named in the status line,
// only the session kept (never the passphrase), notes written before signing in reaching the
// account, and a session the server ends asking for a new sign-in with nothing lost.
TEST_F(Shell, SignInFromSettingsKeepsOnlyTheSessionAndTheNotesReachTheAccount) {
    const std::string email = "anne@example.org", passphrase = "a long enough phrase";
    // The server is restarted so that it comes up with the account settings assigned in between;
    // the one started in SetUp had none.
    h->stopServer();
    h->serverAccounts = {.enabled = true, .opsLimit = 1, .memLimit = 8192, .sessionSeconds = 3600,
                         .concurrentHashes = 2};
    h->startServer();
    load({1280, 800}, {{"email", email}});
    // Written with no session yet, so the note has to wait locally until a sign-in lets it
    // through.
    csvLoader::mainCsvLoader->saveNotesPerso("36E", "written before signing in");
    auto refused = [&] {
        // The rfind with position 0 tests for a prefix, so a line counts when it starts as a
        // request error and also carries the status 401.
        for (const std::string& line : h->logLines)
            if (line.rfind("WWW Error: ", 0) == 0 && line.find("401") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(h->runUntil(refused, 4000)) << "a notes sync without a session is refused";
    showOptions();
    auto* form = widget<SignInForm>("/Canvas/optionMenu/account");
    auto* field = widget<InputField>("/Canvas/optionMenu/passphrase");
    // Ignores whether the wait succeeded: after a timeout the state is still Working, and the
    // caller's check of the expected state fails.
    auto signIn = [&](const std::string& pass) {
        field->setText(pass);
        // The text drawn for the field must not contain what was typed, while the field itself
        // still holds it for the click.
        EXPECT_EQ(widget<Text>("/Canvas/optionMenu/passphrase/Text")->text.find(pass), std::string::npos);
        clickAt(centreOf("/Canvas/optionMenu/account/button"));
        EXPECT_TRUE(field->text().empty()) << "the passphrase leaves the field at once";
        h->runUntil([&] { return form->state() != SignInForm::State::Working; }, 4000);
    };
    using S = SignInForm::State;
    signIn("short");
    EXPECT_EQ(form->state(), S::BadPassphrase);
    signIn(passphrase);
    // The steps that follow need a session, so the test stops here if the sign-in did not succeed.
    ASSERT_EQ(form->state(), S::SignedIn);
    EXPECT_EQ(pref("notes_account"), email);
    EXPECT_NE(widget<Text>("/Canvas/optionMenu/account/status")->text.find(email), std::string::npos);
    EXPECT_EQ(widget<Text>("/Canvas/optionMenu/account/button/label")->text, ChangeText::Translate("signout_button"));
    // An empty outbox means that the waiting note has been delivered, so the server's copy can be
    // read next.
    ASSERT_TRUE(h->runUntil([&] { return h->notesOutbox->pendingUsers().empty(); }, 4000));
    // Lends the session to the harness, so its own read of the notes is made as the signed-in
    // account.
    h->serverToken = pref("notes_session");
    EXPECT_NE(h->serverNotes("anne@exampleorg.csv").find("written before signing in"), std::string::npos)
        << h->serverNotes("anne@exampleorg.csv");

    // The button that signed in now signs out; the form's state decides which of the two a click
    // does.
    clickAt(centreOf("/Canvas/optionMenu/account/button"));
    h->runUntil([&] { return form->state() != S::Working; }, 4000);
    EXPECT_EQ(form->state(), S::SignedOut);
    EXPECT_EQ(pref("notes_session"), "<none>");
    // This phrase is long enough to be accepted as one but does not match the account, so the
    // answer is Wrong and not BadPassphrase.
    signIn("not the passphrase");
    EXPECT_EQ(form->state(), S::Wrong);
    signIn(passphrase);
    ASSERT_EQ(form->state(), S::SignedIn);

    // Signed out from elsewhere: the next sync is refused, the edit waits for a new sign-in.
    CurlHttp client;
    // Ends the session with a separate client using the app's own token. The app is not told and
    // still holds the token, so it finds out at its next sync.
    auto out = client.post(h->baseUrl + "data/userdata/signout", "",
                           {{"X-Vireo-Client", "vireo"}, {"Authorization", "Bearer " + pref("notes_session")}});
    while (!out->done) client.poll(10);
    ASSERT_FALSE(out->failed()) << out->error;
    csvLoader::mainCsvLoader->saveNotesPerso("36E", "written after the session ended");
    ASSERT_TRUE(h->runUntil([&] { return form->state() == S::SessionEnded; }, 4000));
    EXPECT_EQ(pref("notes_session"), "<none>");
    // The refused edit has to stay queued: the session is dropped, but the note is kept for the
    // next sign-in.
    EXPECT_FALSE(h->notesOutbox->pendingUsers().empty());
    // The app is stopped before its files are read, so the checks see what it leaves on disk.
    h->stopApp();
    // SQLite's write-ahead log can hold recent writes that are not yet in the main file, so both
    // are searched. The log may be gone after a close and then counts as empty.
    for (const char* file : {"preferences.db", "preferences.db-wal"}) {
        const std::string bytes = std::filesystem::exists(h->dataDir / file) ? readFile(h->dataDir / file) : "";
        EXPECT_EQ(bytes.find(passphrase), std::string::npos) << file;
        EXPECT_EQ(bytes.find("not the passphrase"), std::string::npos) << file;
    }
    // Masking with perms::all drops the special bits, and equality then demands exactly read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(std::filesystem::status(h->dataDir / "preferences.db").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const std::string& line : h->logLines) EXPECT_EQ(line.find(passphrase), std::string::npos) << line;
}

// Against a server without accounts the sign-in says so and keeps nothing.
TEST_F(Shell, SignInAgainstAServerWithoutAccountsSaysSo) {
    load({1280, 800}, {{"email", "anne@example.org"}});
    showOptions();
    // A phrase long enough to pass the length check, so the answer comes from the server's lack of
    // accounts and not from BadPassphrase.
    widget<InputField>("/Canvas/optionMenu/passphrase")->setText("a long enough phrase");
    clickAt(centreOf("/Canvas/optionMenu/account/button"));
    auto* form = widget<SignInForm>("/Canvas/optionMenu/account");
    h->runUntil([&] { return form->state() != SignInForm::State::Working; }, 4000);
    EXPECT_EQ(form->state(), SignInForm::State::NoAccounts);
    EXPECT_EQ(pref("notes_session"), "<none>");
}

}  // namespace
}  // namespace vireo::test
