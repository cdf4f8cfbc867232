// The content manager: the registry of every content record, the selection state beside
// it, and the chain of content loads that fills it at start-up.
//
// Class-wide state lives in static members and survives scene reloads (a reload makes a
// new manager, whose start-up resets it). Each load step is a deferred sequence: one web
// request at a time, falling back to the local copy when the request fails; the interface
// texts load beside the chain.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "content/AcupunturePoint.h"
#include "content/AlternativeLocation.h"
#include "content/ContentCheck.h"
#include "content/CsvTextReader.h"
#include "content/Meridian.h"
#include "content/OrderedMap.h"
#include "content/PointColor.h"
#include "core/signal.h"
#include "scene/component.h"
#include "devices.h"
#include "scene/sequence.h"

namespace vireo {

class SaveLocal;
class SceneObject;
class AudioSource;
struct AudioClip;
struct WebRequest;
struct SyncedNotes;

enum class Mode { point = 0, meridian = 1, multiple = 2, fonction = 3 };

class csvLoader : public ComponentOf<csvLoader> {
public:
    VIREO_COMPONENT(csvLoader)

    // Class-wide state.
    static bool bInitialised;
    static std::string nomenclature;
    static std::string languageShort;
    static ChannelColours channelColours;  // from the "channel_colours" preference at start-up
    static csvLoader* mainCsvLoader;
    static AudioSource* _audio;
    static std::shared_ptr<const AudioClip> sound;
    static Mode mode;
    static FunctionSpe* selectedFun;
    static Meridian* selectedMeridian;
    static AcupunturePoint* selectedPoint;
    static bool selectedPointMirror;
    static OrderedMap<AcupunturePoint> newPoints;
    static OrderedMap<Meridian> newMeridiens;
    static OrderedMap<FunctionSpe> newFunctionSpes;
    static OrderedMap<notePerso> NotesPerso;
    static OrderedMap<Pathologie> newPathologies;
    static OrderedMap<std::string> csvTranslation;
    static OrderedMap<AlternativeLocation> newAlternatives;  // in file order, so by point as the table lists them
    // The location chosen with the selected point: one of its alternatives, or none (its own).
    static AlternativeLocation* selectedLocation;
    static bool showAlternatives;  // rings shown; from the "alternatives" preference at start-up
    static std::string lastHighlightedMeridianId;

    // What the parts above the content hear; each connects its handlers at start.
    // The load chain ended: the registry is whole and bInitialised is set.
    static Signal<> contentLoaded;
    // A point's primary marker was placed, before it joins its group.
    static Signal<AcupunturePoint&, SceneObject&> markerPlaced;

    // Per instance.
    SceneObject* Uiloading = nullptr;
    vireo::SaveLocal* SaveLocal = nullptr;  // the local copy store, fetched when loading begins
    std::string language;
    std::string baseURL;
    float pathoCounter = 0;
    // Bounds of each download of the load chain; past one the step loads its local copy.
    RequestLimits contentLimits{.stallSeconds = 20, .deadlineSeconds = 60, .maxBytes = 16u << 20, .compressed = true};

    // Scene references.
    std::shared_ptr<const SceneObject> markerTemplate;
    std::shared_ptr<const SceneObject> alternativeTemplate;  // the ring; none: alternatives without markers
    SceneObject* PointGroup = nullptr;
    SceneObject* PointMirrorGroup = nullptr;
    SceneObject* MeridianMirrorGroup = nullptr;
    SceneObject* acuScene = nullptr;
    SceneObject* OrganesGroup = nullptr;
    SceneObject* StarsGroup = nullptr;

    void awake() override;
    void start() override;

    // Look-ups.
    static AcupunturePoint* askForPointData(const std::string& sId);
    static Meridian* askForMeridienData(const std::string& sId);
    static FunctionSpe* askForFunctionData(const std::string& sId);
    // The interface translation of `key` once the content is loaded, else `key` itself
    // (ChangeText::Translate).
    static std::string translated(const std::string& key);
    static AlternativeLocation* askForAlternativeData(const std::string& sId);
    static std::vector<AlternativeLocation*> alternativesOf(const AcupunturePoint& point);

    // Highlight passes: one look for every marker at once.
    static void showAllPoints();
    static void hideAllPoints();
    // Markers far from the camera grow so that they never draw smaller than a clickable size.
    static void keepMarkersClickable();
    static void highlightPoint(AcupunturePoint* point);
    // Every point's number in the numbering in use.
    static void changeNomenclature(const std::string& num);

    // Selection and modes.
    static void changeMode(Mode newMode);
    static void selectPoint(AcupunturePoint* point, bool mirror, bool forceSelect);
    // A ring: its point selected on that side and its sheet opened at once, at that location.
    static void selectAlternative(AlternativeLocation* location, bool mirror);
    // Shows or hides every ring (the mirror rings also follow the mirror display).
    static void displayAlternatives(bool show);
    static void deselectPoint();
    static void selectMeridian(Meridian* meridien);
    static void deselectMeridian();
    static void selectFunction(FunctionSpe* function);
    static void deselectFunction();
    static void hideAllMeridians();

    // Search.
    static void research(const std::string& keyword);
    static void searchPoint(const std::string& keyword);
    static void searchMeridian(const std::string& keyword);
    static void searchPathology(const std::string& keyword);

    // Loading.
    void initLanguage();
    // The numbering used when none is saved: French numbers for French content, else INT.
    static std::string defaultNomenclature(const std::string& language);
    void Logged();
    void dataIsLoaded();
    Sequence loadCSVPoints();
    Sequence loadCSVPointsfr();
    Sequence loadMeridien();
    Sequence loadMeridienLang();
    Sequence loadFunctionsLang();
    Sequence loadCSVPathosLang();
    Sequence loadNotesPerso();
    Sequence loadTranslation();
    Sequence loadAlternatives();

    // Row readers.
    void PointReader(int line_index, CsvLine line);
    void PointLangReader(int line_index, CsvLine line);
    void MeridiensReader(int line_index, CsvLine line);
    void MeridiensLangReader(int line_index, CsvLine line);
    void FunctionsReader(int line_index, CsvLine line);
    void PathosFrReader(int line_index, CsvLine line);
    void translationReader(int line_index, CsvLine line);
    void NotesPersoReader(int line_index, CsvLine line);
    void AlternativesReader(int line_index, CsvLine line);

    // Notes. A save is a change recorded in the device's outbox (engine notesOutbox) before
    // anything is sent; the outbox sends it with the sync request and keeps it until the
    // server acknowledges it. The notes shown are the server's last ones overlaid with the
    // pending changes.
    void saveNotesPerso(const std::string& sId, const std::string& sText);
    Sequence WaitForRequest(std::shared_ptr<WebRequest> www, std::string user, std::vector<std::string> sent);
    static std::string notesFileName();
    static std::string encodeQueryValue(const std::string& text);
    std::string notesText() const;
    // Sends what waits in the outbox (the shown user's changes first), or pulls the shown
    // user's notes when they were not synced in this run; one request at a time.
    void syncNotes();
    // The user whose notes are shown (a notes file name).
    const std::string& notesUser() const { return notesUser_; }
    // The last sync was refused with this session token (the server no longer knows it).
    bool sessionRefused(const std::string& token) const { return !token.empty() && token == refusedSession_; }

    struct NotesSyncSettings {
        double firstRetrySeconds = 1;
        double maxRetrySeconds = 60;
        // A request body stays well under the server's limit (16 MiB by default).
        size_t maxChangesPerSync = 500;
        size_t maxTextBytesPerSync = size_t(2) << 20;  // JSON escapes grow a text at most 6 times
        double userCheckSeconds = 0.5;    // how often the e-mail preference is looked at
        double durableWaitSeconds = 5;    // longest wait for the storage to confirm a change
    };
    static NotesSyncSettings notesSync;

    void update() override;

    static void resetClassState();
    static void resetRegistry();
    // Nothing selected: no point (nor its mirror), meridian or special function.
    static void resetSelection();

private:
    static std::string preference(const std::string& key, const std::string& fallback);
    using RowReader = void (csvLoader::*)(int, CsvLine);
    struct Step {
        std::string startMessage;
        std::string path;
        std::string key;
        RowReader reader;
        bool appendComma = false;
        bool logOutcome = false;
        bool storeBeforeNext = false;
        void (csvLoader::*next)() = nullptr;
        size_t columns = 0;  // what the file must show to be loaded or kept; 0: not checked
        bool optional = false;  // content an older server may lack: loading is whole without it
    };
    Sequence runStep(Step step);
    // The text a step loads: the reply when it passed the check, else the local copy.
    std::string textToLoad(const Step& step, const std::string& fileName, const WebRequest& reply, bool& fresh);
    std::string localCopy(const Step& step, const std::string& fileName);
    void parse(const std::string& fileName, const std::string& text, RowReader reader);
    bool checkCells(int line_index, CsvLine line, size_t needed);
    void skipRow(int line_index, const std::string& why);
    std::vector<std::pair<std::string, std::string>> notesHeaders() const;
    void showOfflineNotes();
    static SyncedNotes notesFileAsBase();
    void showNotesOf(const std::string& user);
    void showNotesOver(const SyncedNotes& base, const std::string& user);
    void writeLocalNotesFile();
    bool applySyncReply(const std::string& user, const std::vector<std::string>& sent, const std::string& text,
                        size_t& ackedCount, std::string& why);
    void syncFailed(const std::string& why, size_t kept);
    void settleNotesUser();
    void adoptNotes(const std::string& from, const std::string& to);
    void switchNotesUser();
    void sendSync();
    Sequence syncWhenDurable();

    void startPointsText();
    void startMeridians();
    void startMeridiansText();
    void startFunctions();
    void startPathologies();
    void startNotes();
    void afterPointsText();
    void startAlternatives();
    static void choosePoint(AcupunturePoint* point, bool mirror, bool forceSelect);
    SceneObject* placeRing(const AlternativeLocation& location, glm::vec3 at, glm::vec3 normal, const Color& color,
                           SceneObject* group);

    std::string currentFile_;
    int rowsSkipped_ = 0;
    std::vector<std::string> filesNotLoaded_;
    std::string notesUser_;
    std::shared_ptr<WebRequest> lastSync_;
    bool syncInFlight_ = false;
    std::string refusedSession_;
    bool awaitingDurable_ = false;  // a sync waits for the storage to confirm the outbox
    bool syncAgain_ = false;
    bool pullNeeded_ = true;        // the shown user's notes were not synced in this run
    bool retryScheduled_ = false;
    double retryDelay_ = 0;         // 0 while syncs succeed
    double nextUserCheck_ = 0;
};

}  // namespace vireo
