// Figures of the interactive 3D view with the packaged content, each beside its reference:
//   HoverRay vs HoverRayBruteForce   the per-frame hover ray against the body and every marker,
//                                    through the mesh tree, against testing every triangle
//   FrameFullScene vs FrameEmptyScene one headless frame with the full scene and the pointer
//                                    hovering the body, against a frame of a scene file with
//                                    no objects
//   MarkersFrame                     that frame with the packaged points and with ten times
//                                    as many, loaded one after the other in each iteration;
//                                    counters give both times and the ratio
//   MarkersFrameResting              the same with the pointer resting over the body
//   MarkersHoverRay                  the hover ray the same way, 1x against 10x the markers
//   BodyTreeBuild                    building the body's triangle tree
//   MenuSetup                        building every row of the selection menu from the registry
//   SearchPerKeystroke               the folded search index against a plain lower-cased
//                                    containment scan of the same texts, per keystroke of a
//                                    few typed queries; counters give both times and the ratio
//   SearchIndexBuild                 building the index, done once when loading ends
//   TypedSearchWithRows              a whole search per keystroke as the search box runs it,
//                                    result rows included
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "content/csvLoader.h"
#include "core/log.h"
#include "core/text.h"
#include "harness.h"
#include "../support/scaled_content.h"
#include "input/input.h"
#include "menus/SelectionMenu.h"
#include "model/SearchIndex.h"
#include "physics/physics.h"
#include "render/renderer.h"

using namespace vireo;

namespace {

struct Loaded {
    int quiet = addLogSink([](std::string_view) {});
    test::Harness h{VIREO_ASSETS, std::filesystem::path(VIREO_ASSETS) / "data"};
    Loaded() {
        h.startServer();
        h.startApp("vireo");
        h.runUntilLoaded(1000000);
    }
    ~Loaded() { removeLogSink(quiet); }
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

// Rays from the main camera through a grid of pixels over the body.
std::vector<Ray> hoverRays() {
    Camera* camera = Camera::main();
    glm::vec2 screen = Engine::current().screenSize();
    std::vector<Ray> rays;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            rays.push_back(camera->screenPointToRay({screen.x * (0.35f + 0.3f * i / 15), screen.y * (0.1f + 0.8f * j / 15)}, screen));
    return rays;
}

bool bruteForce(const Scene& scene, const Ray& ray, RaycastHit& best) {
    bool found = false;
    best.distance = std::numeric_limits<float>::infinity();
    scene.forEachObject([&](SceneObject& o) {
        if (!o.activeInHierarchy()) return;
        for (auto& c : o.components()) {
            glm::vec3 p, n;
            float d = 0;
            if (auto* mesh = dynamic_cast<MeshCollider*>(c.get())) {
                glm::mat4 toLocal = glm::inverse(o.localToWorld());
                glm::vec3 origin = glm::vec3(toLocal * glm::vec4(ray.origin, 1));
                glm::vec3 dir = glm::normalize(glm::vec3(toLocal * glm::vec4(ray.direction, 0)));
                TriangleHit h;
                if (mesh->bvh() && mesh->bvh()->raycastBruteForce(origin, dir, 1e9f, h)) {
                    d = glm::length(glm::vec3(o.localToWorld() * glm::vec4(origin + dir * h.t, 1)) - ray.origin);
                    if (d < best.distance) best = {&o, mesh, p, n, d}, found = true;
                }
            } else if (auto* sphere = dynamic_cast<SphereCollider*>(c.get())) {
                if (sphere->raycast(ray, best.distance, p, n, d)) best = {&o, sphere, p, n, d}, found = true;
            }
        }
    });
    return found;
}

void HoverRay(benchmark::State& state) {
    Scene& scene = *loaded().h.engine->scene();
    auto rays = hoverRays();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        RaycastHit hit;
        hits += raycast(scene, rays[i++ % rays.size()], std::numeric_limits<float>::infinity(), kAllLayers, hit);
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(HoverRay)->Unit(benchmark::kMicrosecond);

void HoverRayBruteForce(benchmark::State& state) {
    Scene& scene = *loaded().h.engine->scene();
    auto rays = hoverRays();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        RaycastHit hit;
        hits += bruteForce(scene, rays[i++ % rays.size()], hit);
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(HoverRayBruteForce)->Unit(benchmark::kMicrosecond);

// Both passes must find the same nearest object for every ray.
void HoverRayAgreement(benchmark::State& state) {
    Scene& scene = *loaded().h.engine->scene();
    int differ = 0;
    for (auto _ : state)
        for (auto& ray : hoverRays()) {
            RaycastHit a, b;
            bool ha = raycast(scene, ray, std::numeric_limits<float>::infinity(), kAllLayers, a);
            bool hb = bruteForce(scene, ray, b);
            if (ha != hb || (ha && a.object != b.object)) {
                ++differ;
                std::fprintf(stderr, "differ: %s %f | %s %f\n", ha ? a.object->name.c_str() : "-", ha ? a.distance : 0.f,
                             hb ? b.object->name.c_str() : "-", hb ? b.distance : 0.f);
            }
        }
    state.counters["rays_differing"] = differ;
}
BENCHMARK(HoverRayAgreement)->Iterations(1);

void FrameFullScene(benchmark::State& state) {
    auto& h = loaded().h;
    glm::vec2 screen = h.engine->screenSize();
    int step = 0;
    for (auto _ : state) {
        // The pointer wanders over the body so that the hover test runs every frame.
        Input::moveMouse({screen.x * 0.5f + static_cast<float>(step++ % 40), screen.y * 0.6f});
        Input::beginFrame();
        h.runFrames(1);
    }
}
BENCHMARK(FrameFullScene)->Unit(benchmark::kMicrosecond);

void FrameEmptyScene(benchmark::State& state) {
    std::filesystem::path assets = test::makeTempDir("empty-scene");
    test::writeFile(assets / "scenes" / "empty.json", R"({ "objects": [] })");
    EngineDesc desc;
    double t = 0;
    desc.clock = [&t] { return t; };
    desc.assetsDir = assets;
    Engine engine(std::move(desc));
    if (!engine.loadScene("empty")) state.SkipWithError("empty scene not loaded");
    for (auto _ : state) {
        Input::beginFrame();
        engine.frame();
        t += 1.0 / 60;
    }
    std::filesystem::remove_all(assets);
}
BENCHMARK(FrameEmptyScene)->Unit(benchmark::kMicrosecond);

// ---- scaling with the number of markers ---------------------------------------------

// The atlas loaded from a content folder with every point repeated `times` times.
struct ScaledAtlas {
    int times;
    test::Harness h;
    explicit ScaledAtlas(int t) : times(t), h(VIREO_ASSETS, bench::scaledContent(t)) { h.startServer(); }
    ~ScaledAtlas() { std::filesystem::remove_all(h.contentDir); }
    void load() {
        h.startApp("vireo");
        h.runUntilLoaded(1000000);
    }
};

// One app at a time (class-wide state is shared), so each iteration loads 1x, measures,
// then loads 10x and measures: both figures come from the same moment of a shared machine.
template <class Measure>
void measureScaled(benchmark::State& state, Measure measure) {
    int quiet = addLogSink([](std::string_view) {});
    ScaledAtlas one(1), ten(10);
    double seconds[2] = {0, 0};
    size_t markers[2] = {0, 0};
    for (auto _ : state) {
        ScaledAtlas* atlases[2] = {&one, &ten};
        double took[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            atlases[k]->load();
            markers[k] = csvLoader::newPoints.size();
            auto t0 = std::chrono::steady_clock::now();
            measure(atlases[k]->h);
            took[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            seconds[k] += took[k];
            atlases[k]->h.stopApp();
        }
        state.SetIterationTime(took[1]);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["points_1x"] = static_cast<double>(markers[0]);
    state.counters["points_10x"] = static_cast<double>(markers[1]);
    state.counters["us_1x"] = seconds[0] / n * 1e6;
    state.counters["us_10x"] = seconds[1] / n * 1e6;
    state.counters["ratio"] = seconds[1] / seconds[0];
    removeLogSink(quiet);
}

constexpr int kFramesPerLoad = 300;
constexpr int kRaysPerLoad = 20000;

// The pointer wanders over the body as in FrameFullScene: each time it enters or leaves a
// marker the highlight gives every marker a new look, and more markers mean more of those
// moments; the frame stays flat only while a look given to all of them costs the same.
void MarkersFrame(benchmark::State& state) {
    measureScaled(state, [](test::Harness& h) {
        glm::vec2 screen = h.engine->screenSize();
        for (int step = 0; step < kFramesPerLoad; ++step) {
            Input::moveMouse({screen.x * 0.5f + static_cast<float>(step % 40), screen.y * 0.6f});
            Input::beginFrame();
            h.runFrames(1);
        }
    });
    for (auto key : {"us_1x", "us_10x"}) state.counters[key] = state.counters[key] / kFramesPerLoad;
}
BENCHMARK(MarkersFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The pointer rests over the body: the frame's own work, with the hover ray every frame.
void MarkersFrameResting(benchmark::State& state) {
    measureScaled(state, [](test::Harness& h) {
        glm::vec2 screen = h.engine->screenSize();
        for (int step = 0; step < kFramesPerLoad; ++step) {
            Input::moveMouse({screen.x * 0.5f, screen.y * 0.6f});
            Input::beginFrame();
            h.runFrames(1);
        }
    });
    for (auto key : {"us_1x", "us_10x"}) state.counters[key] = state.counters[key] / kFramesPerLoad;
}
BENCHMARK(MarkersFrameResting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void MarkersHoverRay(benchmark::State& state) {
    size_t hits = 0;
    measureScaled(state, [&](test::Harness& h) {
        Scene& scene = *h.engine->scene();
        auto rays = hoverRays();
        for (int i = 0; i < kRaysPerLoad; ++i) {
            RaycastHit hit;
            hits += raycast(scene, rays[static_cast<size_t>(i) % rays.size()],
                            std::numeric_limits<float>::infinity(), kAllLayers, hit);
        }
    });
    for (auto key : {"us_1x", "us_10x"}) state.counters[key] = state.counters[key] / kRaysPerLoad;
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(MarkersHoverRay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Building the body's triangle tree (done on a worker thread while the scene loads).
void BodyTreeBuild(benchmark::State& state) {
    Scene& scene = *loaded().h.engine->scene();
    SceneObject* body = scene.findByName("body_HD");
    auto* collider = body ? body->get<MeshCollider>() : nullptr;
    if (!collider || !collider->bvh()) {
        state.SkipWithError("no body collider");
        return;
    }
    auto mesh = std::make_shared<const Mesh>(collider->bvh()->mesh());
    for (auto _ : state) benchmark::DoNotOptimize(TriangleBvh(mesh));
    state.counters["triangles"] = static_cast<double>(mesh->triangleCount());
}
BENCHMARK(BodyTreeBuild)->Unit(benchmark::kMillisecond);

// Each iteration takes the rows of the loaded menu away, then builds them again.
void MenuSetup(benchmark::State& state) {
    auto& h = loaded().h;
    auto menus = h.engine->scene()->findComponents<SelectionMenu>(true);
    SceneObject* folders[] = {SelectionMenu::mai, SelectionMenu::jin, SelectionMenu::luo, SelectionMenu::bie,
                              SelectionMenu::vessel, SelectionMenu::axis, SelectionMenu::fun, SelectionMenu::pathos};
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (SceneObject* folder : folders)
            if (folder)
                for (size_t i = 3; i < folder->childCount(); ++i) h.engine->scene()->destroy(folder->child(i));
        h.runFrames(1);
        state.ResumeTiming();
        for (auto* menu : menus) menu->setup();
        state.PauseTiming();
        rows = 0;
        for (SceneObject* folder : folders) rows += folder ? folder->childCount() - 3 : 0;
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(MenuSetup)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- search ------------------------------------------------------------------------

// Every prefix of two characters or more of each query, as the search box sees them.
std::vector<std::string> keystrokes() {
    std::vector<std::string> typed;
    for (const char* query : {"zusanli", "stomach", "insomina", "ST36", "足三里", "gall bladder", "xyzzy"}) {
        std::u32string all = codePoints(query), part;
        for (char32_t c : all) {
            part += c;
            std::string text;
            for (char32_t p : part) appendUtf8(text, p);
            if (part.size() >= 2) typed.push_back(text);
        }
    }
    return typed;
}

bool has(const std::string& field, const std::string& lower) { return toLower(field).find(lower) != std::string::npos; }

// The plain rule over the same registry: every searched text lower-cased and tested.
size_t plainScan(const std::string& query) {
    std::string lower = toLower(query);
    size_t n = 0;
    for (auto& [id, p] : csvLoader::newPoints) n += has(p->nomenclature, lower) || has(p->chineseName, lower);
    for (auto& [id, m] : csvLoader::newMeridiens) n += has(m->name, lower) || has(m->Id, lower);
    for (auto& [name, p] : csvLoader::newPathologies) n += has(p->name, lower);
    return n;
}

size_t indexSearch(const std::string& query) {
    return SearchIndex::findPoints(query).size() + SearchIndex::findMeridians(query).size() +
           SearchIndex::findPathologies(query).size();
}

void SearchPerKeystroke(benchmark::State& state) {
    loaded();
    auto typed = keystrokes();
    using Clock = std::chrono::steady_clock;
    double indexSeconds = 0, plainSeconds = 0;
    size_t indexFound = 0, plainFound = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (auto& q : typed) indexFound += indexSearch(q);
        auto t1 = Clock::now();
        for (auto& q : typed) plainFound += plainScan(q);
        auto t2 = Clock::now();
        double index = std::chrono::duration<double>(t1 - t0).count();
        indexSeconds += index;
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(index);
    }
    double keys = static_cast<double>(state.iterations() * typed.size());
    state.counters["index_us_per_key"] = indexSeconds / keys * 1e6;
    state.counters["plain_us_per_key"] = plainSeconds / keys * 1e6;
    state.counters["ratio"] = indexSeconds / plainSeconds;
    state.counters["found_per_key"] = static_cast<double>(indexFound) / keys;
    state.counters["plain_found_per_key"] = static_cast<double>(plainFound) / keys;
}
BENCHMARK(SearchPerKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SearchIndexBuild(benchmark::State& state) {
    loaded();
    for (auto _ : state) SearchIndex::build();
    state.counters["items"] = static_cast<double>(csvLoader::newPoints.size() + csvLoader::newMeridiens.size() +
                                                  csvLoader::newPathologies.size());
}
BENCHMARK(SearchIndexBuild)->Unit(benchmark::kMillisecond);

// One search per keystroke with its rows; the frame after it removes the rows of the last.
void TypedSearchWithRows(benchmark::State& state) {
    auto& h = loaded().h;
    auto typed = keystrokes();
    size_t i = 0;
    for (auto _ : state) {
        csvLoader::research(typed[i++ % typed.size()]);
        state.PauseTiming();
        h.runFrames(1);
        state.ResumeTiming();
    }
}
BENCHMARK(TypedSearchWithRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
