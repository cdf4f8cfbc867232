// Content loading figures, each measured beside its reference in the same run:
//   CsvReader vs NewlineScan     bytes/s of the CSV reader against a memchr pass over the same text
//   LoadChain vs DownloadOnly    start to "all datas are loaded" with the packaged content over
//                                loopback, against only downloading the same files one after another
//   LoadVsDownload               the same two alternated in each iteration, with their ratio
//   LoadScaled                   the content part of a load (start to "all datas are loaded"
//                                minus building the scene) with the packaged points and with
//                                twenty times as many, alternated; counters give the ratio
//   ModelsRead                   the scene's four models read into meshes by the engine; with
//                                VIREO_BASELINE_MODELS naming another models folder (an older
//                                build's), that one alternately too, and the ratio
// LoadChain also reports the resident memory after loading (rss_mb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "content/CsvTextReader.h"
#include "content/csvLoader.h"
#include "core/log.h"
#include "harness.h"
#include "resources/resources.h"
#include "../support/scaled_content.h"

using namespace vireo;

namespace {

const std::string& bigCsv() {
    static const std::string text = [] {
        std::string t = "Id,meaning,localisation,actions,indicationTherapeutiques,option1,option2,option3\n";
        for (int i = 0; t.size() < 32u << 20; ++i)
            t += std::to_string(i) + "E,\"Leg three miles\",\"Three cun below the knee, one finger lateral to the "
                 "tibial crest, in the tibialis anterior.\",\"Tonifies qi and blood; harmonises the stomach, "
                 "\"\"the\"\" sea point.\",\"Fatigue, digestive disorders, knee pain.\",,,\n";
        return t;
    }();
    return text;
}

size_t lineFeeds(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Each line's cells are looked at, as a caller would, so that none is left unread.
void CsvReader(benchmark::State& state) {
    const std::string& text = bigCsv();
    size_t lines = 0, bytes = 0;
    for (auto _ : state) {
        CsvTextReader::LoadFromString(text, [&](int, CsvLine line) {
            ++lines;
            for (std::string_view cell : line) bytes += cell.size();
        });
        benchmark::DoNotOptimize(bytes);
    }
    // The text has no line feed inside quotes: a line each.
    if (lines != lineFeeds(text) * state.iterations()) state.SkipWithError("lines lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(CsvReader)->Unit(benchmark::kMillisecond);

void NewlineScan(benchmark::State& state) {
    const std::string& text = bigCsv();
    for (auto _ : state) {
        size_t lines = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
            ++lines;
            ++p;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(NewlineScan)->Unit(benchmark::kMillisecond);

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

const char* const kContentFiles[] = {"POINTS.csv",       "POINTS_EN.csv", "MERIDIANS.csv", "MERIDIANS_EN.csv",
                                     "FUNCTIONS_EN.csv", "PATHOS_EN.csv", "userdata/.csv", "UI_EN.csv"};

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Start to "all datas are loaded", with the part spent building the scene.
struct LoadTimes {
    double total = 0, scene = 0;
};

LoadTimes timeLoad(test::Harness& h) {
    auto t0 = std::chrono::steady_clock::now();
    h.startApp("vireo");
    LoadTimes t;
    t.scene = secondsSince(t0);
    h.runUntilLoaded(1000000);
    t.total = secondsSince(t0);
    h.stopApp();
    return t;
}

double timeDownloads(const std::string& baseUrl) {
    CurlHttp http;
    auto t0 = std::chrono::steady_clock::now();
    for (const char* f : kContentFiles) {
        auto r = http.get(baseUrl + "data/" + f);
        while (!r->done) http.poll(1);
        benchmark::DoNotOptimize(r->text.size());
    }
    return secondsSince(t0);
}

void LoadChain(benchmark::State& state) {
    int quiet = addLogSink([](std::string_view) {});
    test::Harness h(VIREO_ASSETS, std::filesystem::path(VIREO_ASSETS) / "data");
    h.startServer();
    double sceneSeconds = 0;
    int frames = 0;
    for (auto _ : state) {
        h.logLines.clear();
        auto t0 = std::chrono::steady_clock::now();
        h.startApp("vireo");
        sceneSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        long before = h.engine->frameCount();
        if (!h.runUntilLoaded(1000000)) state.SkipWithError("content not loaded");
        frames += static_cast<int>(h.engine->frameCount() - before);
    }
    // Of the whole: building the scene (models, trees, interface), and the frames of the chain.
    state.counters["scene_ms"] = sceneSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["points"] = static_cast<double>(csvLoader::newPoints.size());
    state.counters["rss_mb"] = residentMb();
    removeLogSink(quiet);
}
BENCHMARK(LoadChain)->Unit(benchmark::kMillisecond)->Iterations(5);

void DownloadOnly(benchmark::State& state) {
    test::Harness h(VIREO_ASSETS, std::filesystem::path(VIREO_ASSETS) / "data");
    h.startServer();
    for (auto _ : state) benchmark::DoNotOptimize(timeDownloads(h.baseUrl));
}
BENCHMARK(DownloadOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void LoadVsDownload(benchmark::State& state) {
    int quiet = addLogSink([](std::string_view) {});
    test::Harness h(VIREO_ASSETS, std::filesystem::path(VIREO_ASSETS) / "data");
    h.startServer();
    double load = 0, download = 0;
    for (auto _ : state) {
        download += timeDownloads(h.baseUrl);
        double t = timeLoad(h).total;
        load += t;
        state.SetIterationTime(t);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = load / n * 1e3;
    state.counters["download_ms"] = download / n * 1e3;
    state.counters["ratio"] = load / download;
    removeLogSink(quiet);
}
BENCHMARK(LoadVsDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void LoadScaled(benchmark::State& state) {
    int quiet = addLogSink([](std::string_view) {});
    test::Harness one(VIREO_ASSETS, bench::scaledContent(1)), twenty(VIREO_ASSETS, bench::scaledContent(20));
    one.startServer();
    twenty.startServer();
    double content[2] = {0, 0};
    size_t points[2] = {0, 0};
    for (auto _ : state) {
        test::Harness* runs[2] = {&one, &twenty};
        double took[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            LoadTimes t = timeLoad(*runs[k]);
            took[k] = t.total - t.scene;
            content[k] += took[k];
            points[k] = csvLoader::newPoints.size();
        }
        state.SetIterationTime(took[1]);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["points_1x"] = static_cast<double>(points[0]);
    state.counters["points_20x"] = static_cast<double>(points[1]);
    state.counters["content_ms_1x"] = content[0] / n * 1e3;
    state.counters["content_ms_20x"] = content[1] / n * 1e3;
    state.counters["ratio"] = content[1] / content[0];
    for (auto* h : {&one, &twenty}) std::filesystem::remove_all(h->contentDir);
    removeLogSink(quiet);
}
BENCHMARK(LoadScaled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double readModels(const std::filesystem::path& dir, benchmark::State& state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const char* name : {"body_HD.glb", "meridians.glb", "organs.glb", "stars.glb"}) {
        GltfRead read = readGltf(dir / name);
        if (!read.model) state.SkipWithError(read.problem.c_str());
        benchmark::DoNotOptimize(read.model);
    }
    return secondsSince(t0);
}

void ModelsRead(benchmark::State& state) {
    const std::filesystem::path ours = std::filesystem::path(VIREO_ASSETS) / "models";
    const char* baseline = std::getenv("VIREO_BASELINE_MODELS");
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        double t = readModels(ours, state);
        mine += t;
        state.SetIterationTime(t);
        if (baseline) theirs += readModels(baseline, state);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ms"] = mine / n * 1e3;
    if (baseline) {
        state.counters["baseline_ms"] = theirs / n * 1e3;
        state.counters["ratio"] = mine / theirs;
    }
}
BENCHMARK(ModelsRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
