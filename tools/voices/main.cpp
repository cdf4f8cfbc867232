// voicegen: speaks every point and main meridian name into assets/sound/ and makes the
// shutter sound. Run by the build (target vireo_voices); see --help.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"
#include "voicegen.h"

namespace fs = std::filesystem;
using namespace vireo::voices;

namespace {

void usage() {
    std::cout << "usage: voicegen --assets DIR --work DIR [--jobs N] [--speed WPM] [--stamp FILE] [--verbose]\n"
                 "  reads DIR/data/POINTS.csv and DIR/data/MERIDIANS.csv, writes DIR/sound/voix/<Id>.ogg,\n"
                 "  DIR/sound/sons_meridiens/<Id>.ogg and DIR/sound/snapshoot.ogg; --jobs 0 = one per core;\n"
                 "  --stamp is written only when every file was made.\n";
}

// Binary mode keeps the bytes as they are. An empty file still counts as read; false means that it
// could not be opened.
bool readText(const fs::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path assets, stamp;
    Settings settings;
    int jobsWanted = 0;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own index, so the value is not then parsed as an option. A missing
        // value ends the program with 2, the code for wrong usage; failures of the work itself
        // give 1.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "voicegen: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // The whole text must be a number within the range: "12x" stops at the x and is refused.
        // An empty value needs its own test, because strtol leaves the end pointer on the
        // terminator there as well. A number too big for long is clamped by strtol and then fails
        // the range check.
        auto number = [&](int lo, int hi) {
            std::string v = value();
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < lo || n > hi) {
                std::cerr << "voicegen: " << a << " wants a number from " << lo << " to " << hi << ", not " << v << "\n";
                std::exit(2);
            }
            return static_cast<int>(n);
        };
        if (a == "--assets") assets = value();
        else if (a == "--work") settings.workDir = value();
        else if (a == "--stamp") stamp = value();
        else if (a == "--jobs") jobsWanted = number(0, 256);
        else if (a == "--speed") settings.wordsPerMinute = number(80, 450);
        else if (a == "--verbose") verbose = true;
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "voicegen: unknown option " << a << "\n";
            usage();
            return 2;
        }
    }
    if (assets.empty() || settings.workDir.empty()) {
        usage();
        return 2;
    }
    // Checked before any work, so that a missing program gives one message instead of a failure
    // for each voice.
    for (const char* program : {"espeak-ng", "sox"})
        if (!onPath(program)) {
            std::cerr << "voicegen: " << program << " not found (Debian packages espeak-ng, sox, libsox-fmt-base)\n";
            return 1;
        }

    std::string points, meridians;
    if (!readText(assets / "data" / "POINTS.csv", points) || !readText(assets / "data" / "MERIDIANS.csv", meridians)) {
        std::cerr << "voicegen: cannot read the tables in " << (assets / "data").string() << "\n";
        return 1;
    }
    // The workers log at the same time; the lock keeps each line whole.
    std::mutex out;
    auto log = [&](const std::string& line) {
        std::lock_guard lock(out);
        std::cout << "voicegen: " << line << "\n";
    };
    fs::path sound = assets / "sound";
    // The plan has to come first: the clean-up keeps just the files that the plan names. It also
    // runs before the workers start, so it does not compete with them in the sound folders.
    auto jobs = planVoices(points, meridians, sound, log);
    removeStale(jobs, sound, log);

    // hardware_concurrency may return 0 when the count is unknown, and with no worker nothing
    // would be made.
    int workers = jobsWanted > 0 ? jobsWanted : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    auto started = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0}, limited{0};
    // One slot per voice and one for the shutter. A worker writes just the slot of the index it
    // drew and the vector keeps its size, so the slots need no lock.
    std::vector<Rendered> results(jobs.size() + 1);
    // The last index is the shutter, so it runs beside the voices.
    auto work = [&] {
        // The atomic increment gives each index to one worker. With 3 voices, 0 to 2 are voices
        // and 3 is the shutter; a worker that draws 4 or more stops.
        for (size_t i; (i = next++) <= jobs.size();) {
            std::string error;
            bool ok = i < jobs.size() ? renderVoice(jobs[i], settings, results[i], error)
                                      : renderShutter(sound / "snapshoot.ogg", settings, results[i], error);
            std::string name = i < jobs.size() ? jobs[i].out.string() : (sound / "snapshoot.ogg").string();
            // A failure is counted and the worker goes on to the next index, so one run reports
            // every failing file.
            if (!ok) {
                ++failed;
                log("FAILED " + name + ": " + error);
                continue;
            }
            if (results[i].limited) {
                ++limited;
                log(name + ": gain held back to keep the peak under the ceiling");
            }
            if (verbose) {
                char line[256];
                std::snprintf(line, sizeof line, "%-12s %-28s %5.2f s  level %6.1f dB  peak %5.1f dB",
                              i < jobs.size() ? jobs[i].id.c_str() : "snapshoot",
                              i < jobs.size() ? jobs[i].spoken.c_str() : "", results[i].seconds, results[i].levelDb,
                              results[i].peakDb);
                log(line);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < workers; ++t) pool.emplace_back(work);
    // After the joins no worker is running, so the results can be read without a lock.
    for (auto& t : pool) t.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    uint64_t bytes = 0;
    double shortest = 1e9, longest = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        bytes += results[i].bytes;
        // The shutter's bytes count in the total, but its length is kept out of the span given for
        // voices, as are slots without bytes.
        if (i < jobs.size() && results[i].bytes) {
            shortest = std::min(shortest, results[i].seconds);
            longest = std::max(longest, results[i].seconds);
        }
    }
    char summary[256];
    // When no voice was made, the shortest length is still its starting value of 1e9, above the
    // longest, and is printed as 0.
    std::snprintf(summary, sizeof summary,
                  "%zu voices and the shutter in %.1f s with %d jobs: %.2f MB, voices %.2f-%.2f s long, %zu failed, "
                  "%zu held back",
                  jobs.size(), wall, workers, static_cast<double>(bytes) / 1e6, shortest > longest ? 0 : shortest,
                  longest, failed.load(), limited.load());
    log(summary);
    // Returning here leaves the stamp unwritten, so a build that depends on it does not take a
    // partial run for a finished one.
    if (failed) return 1;
    if (!stamp.empty()) {
        std::ofstream(stamp) << jobs.size() << " voices\n";
    }
    return 0;
}
