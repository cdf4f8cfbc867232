// The level every generated sound is brought to, and the one measure of it used both by
// the generator and by the checks on the decoded files.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vireo::voices {

// Gated RMS of the clip in dBFS, so that pauses between syllables do not lower it: the
// mean energy of the 50 ms windows louder than -50 dBFS and no more than 20 dB below the
// mean of those. -inf (a very low number) for a silent clip.
double activeLevelDb(const std::vector<float>& mono, int rate);

double peakDb(const std::vector<float>& mono);

constexpr double kTargetLevelDb = -20.0;
constexpr double kPeakCeilingDb = -0.5;

struct Clip {
    int rate = 0;
    int channels = 0;
    std::vector<float> mono;  // channels averaged
    double seconds() const { return rate > 0 ? static_cast<double>(mono.size()) / rate : 0.0; }
};

// A 16-bit PCM or 32-bit float WAV file; nullopt with `error` set otherwise.
std::optional<Clip> readWav(const std::filesystem::path& file, std::string& error);

// An Ogg Vorbis file through the decoder the atlas plays it with.
std::optional<Clip> readOgg(const std::filesystem::path& file, std::string& error);

}  // namespace vireo::voices
