/*
 * Decodes WAV and Ogg Vorbis files into one averaged mono track of floats and measures how loud
 * that track is. Both readers return a Clip whose samples are scaled so that full scale is 1.0,
 * and the two measuring functions take such samples and answer in decibels relative to it. Nothing
 * is shared between calls, so several threads can use these functions at once on separate data.
 * Silence and empty input come back as -200 instead of minus infinity, which keeps later
 * arithmetic finite.
 */
#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace vireo::voices {

// Works on mean squares per window. A steady signal of amplitude 0.1 has energy 0.01 in each
// window, passes both gates and gives 10 * log10(0.01) = -20 dB.
double activeLevelDb(const std::vector<float>& mono, int rate) {
    constexpr double kSilent = -200.0;
    if (rate <= 0 || mono.empty()) return kSilent;
    // A twentieth of a second, 1102 samples at 22050 Hz. The minimum of 1 keeps the loop below
    // advancing when the rate is under 20.
    size_t window = std::max<size_t>(1, static_cast<size_t>(rate) / 20);
    std::vector<double> energies;
    for (size_t at = 0; at < mono.size(); at += window) {
        size_t end = std::min(mono.size(), at + window);
        double sum = 0;
        for (size_t i = at; i < end; ++i) sum += static_cast<double>(mono[i]) * mono[i];
        // The last window may be short, so each sum is divided by its own length.
        energies.push_back(sum / static_cast<double>(end - at));
    }
    auto gatedMean = [&](double floorEnergy) {
        double sum = 0;
        size_t n = 0;
        for (double e : energies)
            if (e > floorEnergy) sum += e, ++n;
        return n ? sum / static_cast<double>(n) : 0.0;
    };
    // Energies are squared amplitudes, so decibels are divided by 10, not 20: -50 dB is an energy
    // of 0.00001.
    double absolute = gatedMean(std::pow(10.0, -50.0 / 10));
    if (absolute <= 0) return kSilent;
    // The second floor is a hundredth of the first mean: 0.01 gives 0.0001. The loudest window is
    // at least as loud as that mean, so it passes and the logarithm gets a positive number.
    double relative = gatedMean(absolute * std::pow(10.0, -20.0 / 10));
    return 10 * std::log10(relative);
}

double peakDb(const std::vector<float>& mono) {
    float peak = 0;
    for (float s : mono) peak = std::max(peak, std::fabs(s));
    return peak > 0 ? 20 * std::log10(peak) : -200.0;
}

namespace {
// The top byte is widened to unsigned first, because shifting a large one by 24 as an int would
// run into the sign bit.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

std::optional<Clip> readWav(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return std::nullopt;
    }
    int format = 0, channels = 0, bits = 0;
    Clip clip;
    // Walks the chunks, each a 4-byte tag and a 4-byte size before its body; unknown tags are
    // stepped over.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = le32(&b[at + 4]);
        size_t body = at + 8;
        // A declared size may exceed what the file holds, so reads are bounded by the bytes
        // present.
        size_t avail = std::min<size_t>(size, b.size() - body);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && avail >= 16) {
            format = le16(&b[body]);
            channels = le16(&b[body + 2]);
            clip.rate = static_cast<int>(le32(&b[body + 4]));
            bits = le16(&b[body + 14]);
            if (format == 0xFFFE && avail >= 26) format = le16(&b[body + 24]);  // extensible: sub-format
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            bool pcm16 = format == 1 && bits == 16, f32 = format == 3 && bits == 32;
            // The format fields start at zero, so a data chunk that comes before its fmt chunk
            // ends here too.
            if (channels <= 0 || clip.rate <= 0 || (!pcm16 && !f32)) {
                error = "unsupported WAV encoding (format " + std::to_string(format) + ", " + std::to_string(bits) +
                        " bits)";
                return std::nullopt;
            }
            size_t bytes = bits / 8, frame = bytes * static_cast<size_t>(channels);
            // Rounds down, dropping an incomplete last frame.
            size_t frames = avail / frame;
            clip.channels = channels;
            clip.mono.resize(frames);
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* p = &b[body + f * frame + static_cast<size_t>(c) * bytes];
                    if (pcm16) {
                        sum += static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
                    } else {
                        uint32_t u = le32(p);
                        float v;
                        std::memcpy(&v, &u, 4);
                        sum += v;
                    }
                }
                clip.mono[f] = sum / static_cast<float>(channels);
            }
            return clip;
        }
        // RIFF bodies are padded to an even length: a size of 5 advances by 6.
        at = body + size + (size & 1);
    }
    error = "WAV file without samples";
    return std::nullopt;
}

std::optional<Clip> readOgg(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "missing";
        return std::nullopt;
    }
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Clip clip;
    short* samples = nullptr;
    // The decoder takes its length as an int, so a larger buffer is turned into a failure before
    // the cast.
    int frames = b.size() > 0x7FFFFFFF ? -1
                                       : stb_vorbis_decode_memory(b.data(), static_cast<int>(b.size()), &clip.channels,
                                                                  &clip.rate, &samples);
    if (frames <= 0 || !samples || clip.channels <= 0 || clip.rate <= 0) {
        std::free(samples);
        error = "does not decode as Ogg Vorbis";
        return std::nullopt;
    }
    auto ch = static_cast<size_t>(clip.channels);
    clip.mono.resize(static_cast<size_t>(frames));
    for (size_t f = 0; f < clip.mono.size(); ++f) {
        float sum = 0;
        for (size_t c = 0; c < ch; ++c) sum += samples[f * ch + c];
        // Samples are interleaved by channel; one division does both the scaling and the
        // averaging.
        clip.mono[f] = sum / (32768.0f * static_cast<float>(ch));
    }
    std::free(samples);
    return clip;
}

}  // namespace vireo::voices
