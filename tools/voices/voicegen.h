// The pronunciations of the points and main meridians, and the shutter sound: the plan
// read from the content tables, and the rendering of each file (speech synthesiser, then
// trimming, loudness and encoding).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "csv_table.h"

namespace vireo::voices {

// Comma-separated rows: quoted cells may hold commas, doubled quotes and line breaks; CR
// is ignored.
using vireo::tools::parseCsv;

// A file name stem the atlas and every file system accept: [A-Za-z0-9_], 1 to 64 long.
bool safeStem(std::string_view id);

struct VoiceJob {
    std::string id;
    std::string written;  // the table's pinyin
    std::string spoken;   // what the synthesiser reads
    std::filesystem::path out;
};

using LogLine = std::function<void(const std::string&)>;

// Every point of POINTS.csv (column chineseName) into soundDir/voix/<Id>.ogg and every main
// meridian of MERIDIANS.csv (Id mai_*, pinyin part of column chinese) into
// soundDir/sons_meridiens/<Id>.ogg. A row that cannot be spoken is logged and left out.
std::vector<VoiceJob> planVoices(std::string_view pointsCsv, std::string_view meridiansCsv,
                                 const std::filesystem::path& soundDir, const LogLine& log);

struct Settings {
    std::filesystem::path workDir;  // scratch files, one folder per job, kept when it failed
    int wordsPerMinute = 120;  // slower than the voice's 175: a student repeats after it
    int vorbisQuality = 1;
};

struct Rendered {
    double seconds = 0;
    double levelDb = 0;  // active level after the gain
    double peakDb = 0;
    bool limited = false;  // the gain was held back so as not to clip
    uint64_t bytes = 0;
};

bool renderVoice(const VoiceJob& job, const Settings& s, Rendered& r, std::string& error);

// Two filtered noise bursts (click, then clack), about 0.3 s, at the voices' level.
bool renderShutter(const std::filesystem::path& out, const Settings& s, Rendered& r, std::string& error);

// Removes voice files that no job writes any more (an Id gone from the tables, an older
// encoding), so that the resource loader cannot find a stale one.
void removeStale(const std::vector<VoiceJob>& jobs, const std::filesystem::path& soundDir, const LogLine& log);

}  // namespace vireo::voices
