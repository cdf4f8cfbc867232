#include "content/csvLoader.h"

#include <cmath>

#include "audio/audio.h"
#include "content/CsvTextReader.h"
#include "content/SaveLocal.h"
#include "content/TextMarkup.h"
#include "core/log.h"
#include "core/static_state.h"
#include "core/text.h"
#include "engine.h"
#include "render/renderer.h"

namespace vireo {

bool csvLoader::bInitialised = false;
std::string csvLoader::nomenclature;
std::string csvLoader::languageShort;
ChannelColours csvLoader::channelColours = ChannelColours::Phases;
csvLoader* csvLoader::mainCsvLoader = nullptr;
AudioSource* csvLoader::_audio = nullptr;
std::shared_ptr<const AudioClip> csvLoader::sound;
Mode csvLoader::mode = Mode::point;
FunctionSpe* csvLoader::selectedFun = nullptr;
Meridian* csvLoader::selectedMeridian = nullptr;
AcupunturePoint* csvLoader::selectedPoint = nullptr;
bool csvLoader::selectedPointMirror = false;
OrderedMap<AcupunturePoint> csvLoader::newPoints;
OrderedMap<Meridian> csvLoader::newMeridiens;
OrderedMap<FunctionSpe> csvLoader::newFunctionSpes;
OrderedMap<notePerso> csvLoader::NotesPerso;
OrderedMap<Pathologie> csvLoader::newPathologies;
OrderedMap<std::string> csvLoader::csvTranslation;
OrderedMap<AlternativeLocation> csvLoader::newAlternatives;
AlternativeLocation* csvLoader::selectedLocation = nullptr;
bool csvLoader::showAlternatives = false;
std::string csvLoader::lastHighlightedMeridianId = "none";
Signal<> csvLoader::contentLoaded;
Signal<AcupunturePoint&, SceneObject&> csvLoader::markerPlaced;

static StaticReset resetCsvLoader{[] { csvLoader::resetClassState(); }};

namespace {

void tintMeshes(SceneObject* o, const Color& colour) {
    if (auto* r = o->get<MeshRenderer>()) r->material().setColor(colour);
    for (auto& child : o->children()) tintMeshes(child.get(), colour);
}

SceneObject* FindTransform(SceneObject* parent, const std::string& name) {
    if (!parent) return nullptr;
    if (parent->name == name) return parent;
    for (auto& child : parent->children())
        if (SceneObject* found = FindTransform(child.get(), name)) return found;
    return nullptr;
}

// The cells each kind of content row has: what its reader needs and what a download of
// it must show before it replaces the local copy.
constexpr size_t kPointCells = 12;
constexpr size_t kPointTextCells = 8;
constexpr size_t kMeridianCells = 11;
constexpr size_t kMeridianTextCells = 10;
constexpr size_t kFunctionCells = 7;
constexpr size_t kPathologyCells = 6;
constexpr size_t kTranslationCells = 2;

// Skipped rows are named one by one up to here; the rest of a file's are counted.
constexpr int kSkippedRowsNamed = 5;

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

std::string csvLoader::preference(const std::string& key, const std::string& fallback) {
    PreferencesStore* prefs = Engine::current().preferences();
    return prefs ? prefs->getString(key, fallback) : fallback;
}

void csvLoader::resetRegistry() {
    newPoints.clear();
    newMeridiens.clear();
    newFunctionSpes.clear();
    NotesPerso.clear();
    newPathologies.clear();
    csvTranslation.clear();
    newAlternatives.clear();
}

void csvLoader::resetClassState() {
    resetRegistry();
    bInitialised = false;
    nomenclature.clear();
    languageShort.clear();
    channelColours = ChannelColours::Phases;
    showAlternatives = false;
    mainCsvLoader = nullptr;
    _audio = nullptr;
    sound.reset();
    mode = Mode::point;
    resetSelection();
    lastHighlightedMeridianId = "none";
    AcupunturePoint::unselectBlock.clear();
    AcupunturePoint::pointUnselectedMat.reset();
    AcupunturePoint::pointSelectedMat.reset();
}

void csvLoader::resetSelection() {
    selectedPoint = nullptr;
    selectedPointMirror = false;
    selectedLocation = nullptr;
    selectedMeridian = nullptr;
    selectedFun = nullptr;
}

void csvLoader::awake() {
    resetRegistry();
    // The selection only ever names records of the registry: rebuilding the maps drops it too.
    resetSelection();
    mainCsvLoader = this;
    AcupunturePoint::unselectBlock.clear();
    AcupunturePoint::unselectBlock.setColor(kMainColor, {0.0f, 0.0f, 216.0f, 0.0f});
    AcupunturePoint::pointUnselectedMat = Engine::current().resources().material("materials/point_unselected");
    AcupunturePoint::pointSelectedMat = Engine::current().resources().material("materials/point_spe");
}

void csvLoader::start() {
    Engine::current().resources().unloadUnused();
    Camera* camera = Camera::main();
    _audio = camera ? camera->object()->get<AudioSource>() : nullptr;
    resetRegistry();
    bInitialised = false;
    lastHighlightedMeridianId = "none";
    resetSelection();
    mode = Mode::point;
    language = preference("language", Engine::current().systemLanguage());
    initLanguage();
    Logged();
}

AcupunturePoint* csvLoader::askForPointData(const std::string& sId) { return newPoints.find(sId); }
Meridian* csvLoader::askForMeridienData(const std::string& sId) { return newMeridiens.find(sId); }
FunctionSpe* csvLoader::askForFunctionData(const std::string& sId) { return newFunctionSpes.find(sId); }

std::string csvLoader::translated(const std::string& key) {
    if (!bInitialised) return key;
    const std::string* translation = csvTranslation.find(key);
    return translation ? *translation : key;
}

void csvLoader::changeNomenclature(const std::string&) {
    for (auto& [id, p] : newPoints) {
        if (nomenclature == "FR") p->nomenclature = p->numFr;
        else if (nomenclature == "EN") p->nomenclature = p->numEn;
        else if (nomenclature == "INT") p->nomenclature = p->numInt;
    }
}

std::string csvLoader::defaultNomenclature(const std::string& language) { return language == "French" ? "FR" : "INT"; }

void csvLoader::initLanguage() {
    languageShort = language == "French" ? "FR" : "EN";
    nomenclature = preference("nomenclature", defaultNomenclature(language));
    channelColours = channelColoursFrom(preference("channel_colours", "phases"));
    showAlternatives = preference("alternatives", "hide") == "show";
    log("system lang = " + language);
}

void csvLoader::Logged() {
    SaveLocal = object()->get<vireo::SaveLocal>();
    Engine::current().startSequence(this, loadCSVPoints());
    Engine::current().startSequence(this, loadTranslation());
}

// ---- load chain ----------------------------------------------------------------------

Sequence csvLoader::runStep(Step step) {
    log(step.startMessage);
    std::shared_ptr<WebRequest> request;
    if (HttpClient* http = Engine::current().http()) {
        auto headers = step.key == "NOTES_PERSO" ? notesHeaders() : std::vector<std::pair<std::string, std::string>>{};
        RequestLimits limits = contentLimits;
        // The notes are bounded in time like every step, so that loading ends, but asked for
        // uncompressed as before: their validators must stay those of the stored file.
        if (step.key == "NOTES_PERSO") limits.compressed = false;
        request = http->get(baseURL + step.path, headers, limits);
        WaitForReply finished(request);
        co_await finished;
    } else {
        request = std::make_shared<WebRequest>();
        request->done = true;
        request->error = "no network";
    }
    std::string fileName = step.path.substr(step.path.rfind('/') + 1);
    bool fresh = false;
    std::string text = textToLoad(step, fileName, *request, fresh);
    parse(fileName, step.appendComma ? text + "," : text, step.reader);
    auto store = [&] {
        if (fresh && SaveLocal) SaveLocal->SaveData(step.key, request->text);
    };
    if (step.storeBeforeNext) store();
    if (step.next) (this->*step.next)();
    if (!step.storeBeforeNext) store();
}

std::string csvLoader::textToLoad(const Step& step, const std::string& fileName, const WebRequest& reply, bool& fresh) {
    std::string refused;
    if (!reply.failed() && step.columns) refused = downloadProblem(reply, {step.columns, step.appendComma});
    fresh = !reply.failed() && refused.empty();
    if (fresh) {
        if (step.logOutcome) log("loadCSVPoints = ok");
        return reply.text;
    }
    if (step.logOutcome) log("ERROR: " + (reply.failed() ? reply.error : refused) + "\n" + "Loading Local data");
    if (step.columns)
        log(fileName + (reply.failed() ? ": not downloaded (" + reply.error : ": download refused (" + refused) +
            "); the local copy is used");
    return localCopy(step, fileName);
}

std::string csvLoader::localCopy(const Step& step, const std::string& fileName) {
    std::string local = SaveLocal ? SaveLocal->LoadLocalData(step.key) : std::string();
    if (!step.columns) return local;
    std::string problem = contentProblem(local, {step.columns, step.appendComma});
    if (problem.empty()) return local;
    log(fileName + ": no usable local copy (" + problem + ")");
    // The interface texts load beside the chain: the chain's end does not wait for them.
    if (step.next != nullptr && !step.optional) filesNotLoaded_.push_back(fileName);
    return {};
}

void csvLoader::parse(const std::string& fileName, const std::string& text, RowReader reader) {
    currentFile_ = fileName;
    rowsSkipped_ = 0;
    CsvTextReader::LoadFromString(text, [this, reader](int i, CsvLine line) { (this->*reader)(i, line); });
    if (rowsSkipped_ > kSkippedRowsNamed)
        log(fileName + ": " + std::to_string(rowsSkipped_ - kSkippedRowsNamed) + " more rows skipped");
}

Sequence csvLoader::loadCSVPoints() {
    return runStep({.startMessage = "loadCSVPoints = UI_" + language,
                    .path = "data/POINTS.csv",
                    .key = "POINTS",
                    .reader = &csvLoader::PointReader,
                    .appendComma = true,
                    .logOutcome = true,
                    .next = &csvLoader::startPointsText,
                    .columns = kPointCells});
}
Sequence csvLoader::loadCSVPointsfr() {
    return runStep({.startMessage = "loadCSVPointsfr...",
                    .path = "data/POINTS_" + languageShort + ".csv",
                    .key = "POINTS_" + languageShort,
                    .reader = &csvLoader::PointLangReader,
                    .next = &csvLoader::afterPointsText,
                    .columns = kPointTextCells});
}
Sequence csvLoader::loadMeridien() {
    return runStep({.startMessage = "loadMeridien...",
                    .path = "data/MERIDIANS.csv",
                    .key = "MERIDIANS",
                    .reader = &csvLoader::MeridiensReader,
                    .appendComma = true,
                    .next = &csvLoader::startMeridiansText,
                    .columns = kMeridianCells});
}
Sequence csvLoader::loadMeridienLang() {
    return runStep({.startMessage = "loadMeridienLang...",
                    .path = "data/MERIDIANS_" + languageShort + ".csv",
                    .key = "MERIDIANS_" + languageShort,
                    .reader = &csvLoader::MeridiensLangReader,
                    .appendComma = true,
                    .next = &csvLoader::startFunctions,
                    .columns = kMeridianTextCells});
}
Sequence csvLoader::loadFunctionsLang() {
    return runStep({.startMessage = "loadFunctionsLang...",
                    .path = "data/FUNCTIONS_" + languageShort + ".csv",
                    .key = "FUNCTIONS_" + languageShort,
                    .reader = &csvLoader::FunctionsReader,
                    .appendComma = true,
                    .storeBeforeNext = true,
                    .next = &csvLoader::startPathologies,
                    .columns = kFunctionCells});
}
Sequence csvLoader::loadCSVPathosLang() {
    return runStep({.startMessage = "loadCSVPathosLang " + languageShort + "...",
                    .path = "data/PATHOS_" + languageShort + ".csv",
                    .key = "PATHOS_" + languageShort,
                    .reader = &csvLoader::PathosFrReader,
                    .appendComma = true,
                    .next = &csvLoader::startNotes,
                    .columns = kPathologyCells});
}
Sequence csvLoader::loadTranslation() {
    return runStep({.startMessage = "loadTranslation = UI_" + language,
                    .path = "data/UI_" + languageShort + ".csv",
                    .key = "TRANSLATION_" + languageShort,
                    .reader = &csvLoader::translationReader,
                    .appendComma = true,
                    .storeBeforeNext = true,
                    .columns = kTranslationCells});
}

void csvLoader::startPointsText() { Engine::current().startSequence(this, loadCSVPointsfr()); }
void csvLoader::afterPointsText() {
    changeNomenclature(nomenclature);
    startAlternatives();
}
void csvLoader::startMeridians() { Engine::current().startSequence(this, loadMeridien()); }
void csvLoader::startMeridiansText() { Engine::current().startSequence(this, loadMeridienLang()); }
void csvLoader::startFunctions() { Engine::current().startSequence(this, loadFunctionsLang()); }
void csvLoader::startPathologies() { Engine::current().startSequence(this, loadCSVPathosLang()); }
void csvLoader::startNotes() { Engine::current().startSequence(this, loadNotesPerso()); }

void csvLoader::dataIsLoaded() {
    bInitialised = true;
    Engine::current().resources().unloadUnused();
    contentLoaded.emit();
    if (Uiloading) Uiloading->setActive(false);
    showAllPoints();
    if (filesNotLoaded_.empty()) log("all datas are loaded");
    else log("loading ended without " + joined(filesNotLoaded_) + ": neither a download nor a local copy was usable");
}

// ---- row readers -------------------------------------------------------------------

void csvLoader::skipRow(int line_index, const std::string& why) {
    if (++rowsSkipped_ <= kSkippedRowsNamed) log(currentFile_ + " row " + std::to_string(line_index) + " skipped: " + why);
}

bool csvLoader::checkCells(int line_index, CsvLine line, size_t needed) {
    if (line.size() >= needed) return true;
    skipRow(line_index, std::to_string(line.size()) + " cells where " + std::to_string(needed) + " are needed");
    return false;
}

void csvLoader::PointReader(int line_index, CsvLine line) {
    if (line_index < 1 || !checkCells(line_index, line, kPointCells)) return;
    float x, y, z;
    if (!CsvTextReader::parseNumber(line[5], x) || !CsvTextReader::parseNumber(line[6], y) ||
        !CsvTextReader::parseNumber(line[7], z)) {
        skipRow(line_index, "position is not a number");
        return;
    }
    std::string id(line[0]);
    if (newPoints.contains(id)) {
        skipRow(line_index, "repeated Id " + id);
        return;
    }
    auto p = std::make_unique<AcupunturePoint>();
    p->Id = id;
    p->chineseName = toUpper(line[1]);
    p->numInt = line[2];
    p->numFr = line[3];
    p->numEn = line[4];
    p->x = x;
    p->y = y;
    p->z = z;
    p->meridien = line[9];
    p->color = channelColor(std::string(line[8]), p->meridien, channelColours);
    p->function = line[10];
    p->vessel = line[11];
    if (line.size() > 12) p->hanzi = line[12];
    if (std::string why = readNeedlingFacts(line, p->needling); !why.empty())
        log(currentFile_ + " row " + std::to_string(line_index) + ": needling skipped, the point kept: " + why);

    // Both markers: a copy of the template at the scene position, named by the point, then
    // tinted with its colour and put under its group (the primary one gets its normal first).
    Scene* scene = Engine::current().scene();
    auto placeMarker = [&](glm::vec3 at) -> SceneObject* {
        if (!markerTemplate || !scene) return nullptr;
        SceneObject* marker = scene->instantiate(*markerTemplate, nullptr, at, {1, 0, 0, 0});
        marker->name = p->Id;
        return marker;
    };
    auto finishMarker = [&](SceneObject* marker, SceneObject* group) {
        if (auto* r = marker->get<MeshRenderer>()) r->material().setColor(p->color);
        if (group) marker->setParent(group);
    };
    if (SceneObject* marker = placeMarker({-x / 10, y / 10, z / 10})) {
        markerPlaced.emit(*p, *marker);
        finishMarker(marker, PointGroup);
        p->pointSphere = marker;
        p->looks.primary = MarkerLooks::follow(*marker, *p, false);
    }
    p->colorBlock.setColor(kMainColor, p->color);
    if (AcupunturePoint::hasSpecialFunction(p->function)) {
        p->colorBlock.setColor(kGlowColor, p->color);
        p->colorBlock.setColor(kGlowTexColor, p->color);
    }
    p->colorBlock.setFloat(kGlowPower, 0.0f);
    p->meridianColorBlock.setFloat(kGlowPower, 0.0f);
    if (std::abs(x) > 0.001f)
        if (SceneObject* mirror = placeMarker({x / 10, y / 10, z / 10})) {
            finishMarker(mirror, PointMirrorGroup);
            p->pointSphereMirror = mirror;
            p->looks.mirror = MarkerLooks::follow(*mirror, *p, true);
        }
    newPoints.add(id, std::move(p));
}

void csvLoader::PointLangReader(int line_index, CsvLine line) {
    if (line_index < 1 || !checkCells(line_index, line, kPointTextCells)) return;
    std::string id(line[0]);
    AcupunturePoint* p = newPoints.find(id);
    if (!p) {
        skipRow(line_index, "no point " + id);
        return;
    }
    p->meaning = line[1];
    p->localisation = line[2];
    p->actions = line[3];
    p->indicationTherapeutiques = line[4];
    p->option1 = line[5];
    p->option2 = line[6];
    p->option3 = line[7];
    readNeedlingTexts(line, p->needling);
    p->nomenclature = nomenclature == "FR" ? p->numFr : nomenclature == "EN" ? p->numEn : p->numInt;
}

void csvLoader::MeridiensReader(int line_index, CsvLine line) {
    if (line_index < 1 || !checkCells(line_index, line, kMeridianCells)) return;
    std::string id(line[0]);
    if (newMeridiens.contains(id)) {
        skipRow(line_index, "repeated Id " + id);
        return;
    }
    auto m = std::make_unique<Meridian>();
    m->Id = id;
    m->type = line[1];
    m->color = channelColor(std::string(line[2]), id, channelColours);
    auto collect = [](SceneObject* group, std::string_view names, std::vector<SceneObject*>& into) {
        if (!group) return;
        for (const std::string& name : split(names, ','))
            if (SceneObject* found = group->find(name); found && found != group) into.push_back(found);
    };
    collect(OrganesGroup, line[3], m->organs);
    m->keypoint = askForPointData(std::string(line[4]));
    m->force_transparent = line[5];
    m->chinese = line[6];
    m->meridiens = line[7];
    collect(StarsGroup, line[8], m->stars);
    m->option2 = line[9];
    m->option3 = line[10];
    newMeridiens.add(id, std::move(m));
}

void csvLoader::MeridiensLangReader(int line_index, CsvLine line) {
    if (line_index < 1 || !checkCells(line_index, line, kMeridianTextCells)) return;
    std::string id(line[0]);
    Meridian* m = newMeridiens.find(id);
    if (!m) {
        skipRow(line_index, "no meridian " + id);
        return;
    }
    m->shortname = line[1];
    m->name = line[2];
    m->iong = line[3];
    m->trajet = line[4];
    m->function = line[5];
    m->infos = line[6];
    m->option1 = line[7];
    m->option2 = line[8];
    m->option3 = line[9];

    std::vector<std::string> members = m->meridiens.empty() ? std::vector<std::string>{} : split(m->meridiens, ',');
    auto appendOnce = [m](AcupunturePoint* p) {
        if (std::find(m->assignedPoints.begin(), m->assignedPoints.end(), p) == m->assignedPoints.end())
            m->assignedPoints.push_back(p);
    };
    for (auto& [id, p] : newPoints) {
        if (p->meridien == m->Id) {
            p->meridianColor = m->color;
            p->meridianColorBlock.setColor(kMainColor, m->color);
            p->meridianColorBlock.setColor(kGlowColor, m->color);
            p->meridianColorBlock.setColor(kGlowTexColor, m->color);
            m->assignedPoints.push_back(p.get());
        } else if (!m->meridiens.empty()) {
            if (std::find(members.begin(), members.end(), p->meridien) != members.end()) appendOnce(p.get());
        } else {
            for (const std::string& v : split(p->vessel, ','))
                if (v == m->Id) {
                    appendOnce(p.get());
                    break;
                }
        }
    }

    if (SceneObject* obj = FindTransform(acuScene, m->Id)) {
        m->meridienObject = obj;
        // The model carries the phase colours; distinct ones are painted over before the
        // mirror copy is made from it.
        if (channelColours == ChannelColours::Distinct) tintMeshes(obj, m->color);
        if (SceneObject* mirror = FindTransform(acuScene, m->Id + "_mirror")) {
            m->meridienObjectMirror = mirror;
        } else if (Scene* scene = Engine::current().scene()) {
            SceneObject* copy = scene->instantiate(*obj, nullptr, obj->position(), obj->rotation());
            copy->setLocalScale({-10.0f, 10.0f, 10.0f});
            copy->name = m->Id + "_mirror";
            if (SceneObject* group = FindTransform(acuScene, "meridianMirror")) copy->setParent(group, true);
            copy->setLocalRotation(glm::quat(1, 0, 0, 0));
            m->meridienObjectMirror = copy;
        }
    }
    std::vector<std::string> parts = split(m->Id, '_');
    if (parts.size() >= 2) {
        std::string bpName = "bp_" + parts[1];
        if (SceneObject* bp = FindTransform(acuScene, bpName)) m->bp = bp;
        if (SceneObject* bpm = FindTransform(acuScene, bpName + "_mirror")) m->bp_mirror = bpm;
    }
}

void csvLoader::FunctionsReader(int line_index, CsvLine line) {
    if (line_index < 1 || !checkCells(line_index, line, kFunctionCells)) return;
    std::string id(line[0]);
    if (newFunctionSpes.contains(id)) {
        skipRow(line_index, "repeated Id " + id);
        return;
    }
    auto f = std::make_unique<FunctionSpe>();
    f->Id = id;
    f->shortname = line[1];
    f->name = line[2];
    f->description = line[3];
    f->option1 = line[4];
    f->option2 = line[5];
    f->option3 = line[6];
    f->displayed = false;
    for (auto& [id, p] : newPoints)
        for (const std::string& code : split(p->function, ','))
            if (code == f->Id) f->assignedPoints.push_back(p.get());
    newFunctionSpes.add(id, std::move(f));
}

void csvLoader::PathosFrReader(int line_index, CsvLine line) {
    pathoCounter += 1;
    if (line_index == 0 || !checkCells(line_index, line, kPathologyCells)) return;
    auto p = std::make_unique<Pathologie>();
    p->Id = std::to_string(static_cast<long long>(pathoCounter));
    std::string name(line[0]);
    expandReferences(name);
    p->name = name;
    p->element = line[1];
    p->autre = line[2];
    p->energetique = line[3];
    p->suggestions = line[4];
    p->conseils = line[5];
    newPathologies.add(name, std::move(p));
}

void csvLoader::translationReader(int line_index, CsvLine line) {
    if (line_index < 1 || !checkCells(line_index, line, kTranslationCells)) return;
    std::string key(line[0]);
    if (!csvTranslation.add(key, std::make_unique<std::string>(line[1]))) skipRow(line_index, "repeated key " + key);
}

}  // namespace vireo
