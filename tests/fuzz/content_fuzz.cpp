// Feeds arbitrary whole files to the CSV reader and to every row reader of the content
// chain (and the markup expansion through the pathology names), as the load chain does, and
// then the search index over what they kept.
//
// Every input starts from the same state: class-wide state reset, a content manager as it
// was when the scene was made, and the scene without anything an earlier input added (its
// markers and meridian mirror copies). So an input's outcome never depends on the ones
// before it, a crash reproduces from its file, and nothing piles up to slow the run down.
// (Loading the scene again per input would do the same at a tenth of the rate.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "app_register.h"
#include "content/CsvTextReader.h"
#include "csv_reference.h"
#include "content/csvLoader.h"
#include "core/log.h"
#include "core/static_state.h"
#include "engine.h"
#include "model/SearchIndex.h"

using namespace vireo;

namespace {
// The engine with the scene loaded, made once; the scene is loaded inside so that the
// engine's own statics outlive it at exit.
Engine* engine() {
    static std::unique_ptr<Engine> instance = [] {
        addLogSink([](std::string_view) {});
        registerAppComponents();
        EngineDesc desc;
        desc.assetsDir = VIREO_TEST_FIXTURES;
        auto e = std::make_unique<Engine>(std::move(desc));
        if (!e->loadScene("test")) __builtin_trap();
        return e;
    }();
    return instance.get();
}

// The scene's objects as loaded, and its content manager as it woke.
struct Pristine {
    std::set<const SceneObject*> objects;
    std::unique_ptr<Component> loader;
};

const Pristine& pristine(Engine& e) {
    static const Pristine state = [&] {
        Pristine p;
        p.objects.insert(&e.scene()->root());
        e.scene()->forEachObject([&](SceneObject& o) { p.objects.insert(&o); });
        if (!csvLoader::mainCsvLoader) __builtin_trap();
        p.loader = csvLoader::mainCsvLoader->clone();
        return p;
    }();
    return state;
}

// A content manager in the state a new scene gives it, beside freshly reset class-wide state.
std::unique_ptr<csvLoader> freshLoader(const Pristine& p) {
    resetStaticState();
    std::unique_ptr<Component> copy = p.loader->clone();
    auto loader = std::unique_ptr<csvLoader>(static_cast<csvLoader*>(copy.release()));
    loader->awake();
    return loader;
}

// Destroys every object that is not one of the scene's own (with all below it).
void removeAdded(Engine& e, const Pristine& p) {
    std::vector<SceneObject*> added;
    e.scene()->forEachObject([&](SceneObject& o) {
        if (!p.objects.count(&o) && p.objects.count(o.parent())) added.push_back(&o);
    });
    for (SceneObject* o : added) e.scene()->destroy(o);
    e.scene()->flushDestroyed();
    size_t left = 1;  // the root
    e.scene()->forEachObject([&](SceneObject&) { ++left; });
    if (left != p.objects.size()) __builtin_trap();  // the next input would not start clean
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine& e = *engine();
    const Pristine& start = pristine(e);
    std::unique_ptr<csvLoader> fresh = freshLoader(start);
    csvLoader* loader = fresh.get();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::vector<std::string>> fast;
    CsvTextReader::LoadFromString(text, [&](int i, CsvLine line) {
        if (i != static_cast<int>(fast.size())) __builtin_trap();
        fast.emplace_back(line.begin(), line.end());
    });
    if (fast != test::readCsvOneByOne(text)) __builtin_trap();
    using Reader = void (csvLoader::*)(int, CsvLine);
    const Reader readers[] = {&csvLoader::PointReader,     &csvLoader::PointLangReader,   &csvLoader::MeridiensReader,
                              &csvLoader::MeridiensLangReader, &csvLoader::FunctionsReader, &csvLoader::PathosFrReader,
                              &csvLoader::translationReader, &csvLoader::NotesPersoReader};
    for (Reader r : readers)
        CsvTextReader::LoadFromString(text + ",", [&](int i, CsvLine line) { (loader->*r)(i, line); });
    // The search index folds whatever the readers kept, and the input itself as a keyword.
    SearchIndex::build();
    std::string keyword = text.substr(0, 64);
    SearchIndex::findPoints(keyword);
    SearchIndex::findMeridians(keyword);
    SearchIndex::findPathologies(keyword);
    removeAdded(e, start);
    csvLoader::resetRegistry();
    csvLoader::mainCsvLoader = nullptr;
    return 0;
}
