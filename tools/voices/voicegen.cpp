/*
 * Plans which sound files the tables call for, makes them with espeak-ng and sox, and removes
 * those no longer called for. Planning turns table rows into jobs and logs each row it skips for a
 * fault; rendering then takes one job at a time through raw speech, trimming and a shared last
 * stage that sets the level and encodes. The shutter sound is built from noise and ends in that
 * same stage. Each render has its own scratch folder and result, so renders can run side by side,
 * while planning and removal are single steps that belong before them.
 */
#include "voicegen.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "loudness.h"
#include "pinyin.h"
#include "subprocess.h"

namespace fs = std::filesystem;

namespace vireo::voices {

// An Id becomes both a file name and a folder name. Without dots and slashes it cannot point
// outside its folder or give a hidden file.
bool safeStem(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

namespace {

int column(const std::vector<std::string>& header, const std::string& name) {
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return static_cast<int>(i);
    return -1;
}

// A column of -1 or a row shorter than the header gives an empty text, which the callers' own
// checks then handle.
std::string cellAt(const std::vector<std::string>& row, int col) {
    return col >= 0 && static_cast<size_t>(col) < row.size() ? row[static_cast<size_t>(col)] : std::string();
}

// Adds one job per speakable row of a table; `pinyinOf` picks the text to speak.
void planTable(std::string_view csv, const std::string& table, const std::string& textColumn,
               const std::string& hanziColumn, const fs::path& dir, const std::function<bool(const std::string&)>& wanted,
               const std::function<std::string(const std::string&)>& pinyinOf, std::set<std::string>& seen,
               std::vector<VoiceJob>& jobs, const LogLine& log) {
    auto rows = parseCsv(csv);
    if (rows.empty()) {
        log(table + ": empty table, no voices");
        return;
    }
    int idCol = column(rows[0], "Id"), textCol = column(rows[0], textColumn);
    // Without a hanzi column the index is -1, which turns off the syllable count check below.
    int hanziCol = hanziColumn.empty() ? -1 : column(rows[0], hanziColumn);
    if (idCol < 0 || textCol < 0) {
        log(table + ": no column Id or " + textColumn + ", no voices");
        return;
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.size() == 1 && row[0].empty()) continue;  // blank line
        std::string where = table + " line " + std::to_string(r + 1);
        std::string id = cellAt(row, idCol);
        // Comes before the name check, so rows that are not meant to be spoken are passed over
        // without a message.
        if (!wanted(id)) continue;
        if (!safeStem(id)) {
            log(where + ": skipped, Id \"" + id + "\" is not a safe file name ([A-Za-z0-9_], at most 64)");
            continue;
        }
        std::string written = pinyinOf(cellAt(row, textCol));
        if (written.empty()) {
            log(where + " (" + id + "): skipped, no pinyin in " + textColumn);
            continue;
        }
        std::string error;
        auto spoken = toneNumbers(written, error);
        if (!spoken) {
            log(where + " (" + id + "): skipped, pinyin \"" + written + "\": " + error);
            continue;
        }
        // Done after the other checks, so a faulty row does not use up its Id for a later good
        // one. The key includes the folder, so both tables may have the same Id.
        if (!seen.insert((dir / id).string()).second) {
            log(where + ": skipped, Id " + id + " appears twice");
            continue;
        }
        // Each character is one spoken syllable, so differing counts hint at a slip in the table.
        // It is a notice and the job is still added.
        size_t characters = hanziCol >= 0 ? countIdeographs(cellAt(row, hanziCol)) : 0;
        if (characters > 0 && characters != countSyllables(*spoken))
            log(where + " (" + id + "): " + std::to_string(countSyllables(*spoken)) + " syllables in \"" + written +
                "\" for " + std::to_string(characters) + " characters in " + hanziColumn + " (spoken as written)");
        jobs.push_back({id, written, *spoken, dir / (id + ".ogg")});
    }
}

std::string fixed(double v, int digits = 2) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// Level-matched, faded mono Ogg Vorbis from a WAV; written beside `out` first and
// renamed over it, so that a reader never sees half a file. The level is measured again
// on the decoded file: the encoder drops some of the energy of noisy sounds, so a second
// encoding corrects the gain when the first missed.
bool finish(const fs::path& wav, const fs::path& work, const fs::path& out, const Settings& s, Rendered& r,
            std::string& error) {
    std::string readError;
    auto clip = readWav(wav, readError);
    if (!clip) {
        error = wav.string() + ": " + readError;
        return false;
    }
    double level = activeLevelDb(clip->mono, clip->rate);
    // The measure gives -200 for silence and for an empty clip, so this catches a trim that left
    // nothing and avoids a gain of 180 dB.
    if (level < -90) {
        error = "silent after trimming";
        return false;
    }
    double peak = peakDb(clip->mono);
    // With a level of -32 and a peak of -8, the gain of 12 would lift the peak to 4, above the
    // ceiling of -0.5. The gain is then cut to 7.5, and the clip ends near -24.5 instead of -20.
    double gain = kTargetLevelDb - level;
    r.limited = peak + gain > kPeakCeilingDb;
    if (r.limited) gain = kPeakCeilingDb - peak;
    // The same folder keeps the rename within one file system. The leading dot makes the stale
    // clean-up pass over it, the process number separates runs, and the .ogg ending tells sox the
    // format.
    fs::path tmp = out.parent_path() / ("." + out.stem().string() + ".tmp" + std::to_string(getpid()) + ".ogg");
    std::error_code ec;
    std::optional<Clip> decoded;
    // Each pass encodes the WAV afresh with the whole gain, so encoding losses do not add up.
    for (int pass = 0; pass < 2; ++pass) {
        if (!run({"sox", "-R", wav.string(), "-C", std::to_string(s.vorbisQuality), tmp.string(), "channels", "1",
                  "gain", fixed(gain), "fade", "t", "0.005", "-0", "0.005"},
                 work / "encode.log", error)) {
            fs::remove(tmp, ec);
            return false;
        }
        decoded = readOgg(tmp, readError);
        if (!decoded) {
            error = "the encoded file " + readError;
            fs::remove(tmp, ec);
            return false;
        }
        // Positive when the decoded file is too quiet; headroom is how far its peak may still
        // rise.
        double miss = kTargetLevelDb - activeLevelDb(decoded->mono, decoded->rate);
        double headroom = kPeakCeilingDb - peakDb(decoded->mono);
        // Good enough within 0.2 dB, or too quiet with no useful room left under the ceiling,
        // where another pass would gain nothing.
        if (std::fabs(miss) < 0.2 || (miss > 0 && headroom < 0.2)) break;
        // A miss of 1.5 with a headroom of 0.6 raises the gain by just 0.6, and the clip is
        // reported as held back.
        if (miss > headroom) {
            miss = headroom;
            r.limited = true;
        }
        gain += miss;
    }
    fs::rename(tmp, out, ec);
    if (ec) {
        error = "cannot rename " + tmp.string() + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    // The decoded clip is that of the last pass, the one just renamed, so these figures describe
    // the finished file and not the planned gain.
    r.seconds = decoded->seconds();
    r.levelDb = activeLevelDb(decoded->mono, decoded->rate);
    r.peakDb = peakDb(decoded->mono);
    r.bytes = fs::file_size(out, ec);
    fs::remove_all(work, ec);  // the scratch files stay only where something went wrong
    return true;
}

// Creates the scratch folder and the output's folder. Folders that already exist are no error, so
// workers may do this at the same time for a shared parent.
bool prepare(const fs::path& work, const fs::path& out, std::string& error) {
    std::error_code ec;
    fs::create_directories(work, ec);
    if (!ec) fs::create_directories(out.parent_path(), ec);
    if (ec) error = "cannot create folders: " + ec.message();
    return !ec;
}

}  // namespace

std::vector<VoiceJob> planVoices(std::string_view pointsCsv, std::string_view meridiansCsv, const fs::path& soundDir,
                                 const LogLine& log) {
    std::vector<VoiceJob> jobs;
    // One set serves both tables.
    std::set<std::string> seen;
    // A point's column holds pinyin only; a meridian's is followed by its characters.
    planTable(pointsCsv, "POINTS.csv", "chineseName", "hanzi", soundDir / "voix",
              [](const std::string&) { return true; }, [](const std::string& s) { return s; }, seen, jobs, log);
    // Rows whose Id does not begin with "mai_" are left out silently.
    planTable(meridiansCsv, "MERIDIANS.csv", "chinese", "", soundDir / "sons_meridiens",
              [](const std::string& id) { return id.rfind("mai_", 0) == 0; },
              [](const std::string& s) { return latinPart(s); }, seen, jobs, log);
    return jobs;
}

bool renderVoice(const VoiceJob& job, const Settings& s, Rendered& r, std::string& error) {
    // Only letters, tone digits and single spaces reach the synthesiser's command line.
    bool plain = !job.spoken.empty();
    // The hyphen is not allowed either, so the text cannot be taken for an option of the
    // synthesiser.
    for (char c : job.spoken) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '1' && c <= '5') || c == ' ');
    if (!plain) {
        error = "refusing to speak \"" + job.spoken + "\"";
        return false;
    }
    // The output's folder name is part of the path, so a point and a meridian with the same Id do
    // not share scratch files or logs.
    fs::path work = s.workDir / job.out.parent_path().filename() / job.id;
    if (!prepare(work, job.out, error)) return false;
    fs::path raw = work / "raw.wav", trimmed = work / "trimmed.wav";
    // A failed step returns with `error` already set by run and leaves its scratch files and log
    // for inspection.
    if (!run({"espeak-ng", "-v", "cmn-latn-pinyin", "-s", std::to_string(s.wordsPerMinute), "-w", raw.string(),
              job.spoken},
             work / "speak.log", error))
        return false;
    // The voice has a small DC offset: a high-pass takes it off. Then leading and trailing
    // silence off: trim the start, reverse, trim again, reverse back.
    if (!run({"sox", "-R", raw.string(), trimmed.string(), "highpass", "50", "silence", "1", "0.005", "-45d",
              "reverse", "silence", "1", "0.005", "-45d", "reverse"},
             work / "trim.log", error))
        return false;
    return finish(trimmed, work, job.out, s, r, error);
}

// Makes the two noises as separate WAV files, joins them end to end and sends the result through
// the same last stage as the voices.
bool renderShutter(const fs::path& out, const Settings& s, Rendered& r, std::string& error) {
    fs::path work = s.workDir / "shutter";
    if (!prepare(work, out, error)) return false;
    fs::path click = work / "click.wav", clack = work / "clack.wav", both = work / "shutter.wav";
    // Both parts need the same rate and channel count for sox to join them; 16-bit samples are
    // also what readWav accepts.
    std::vector<std::string> format = {"-r", "22050", "-c", "1", "-b", "16"};
    // sox reads its arguments by position: -n stands for no input, the format options apply to the
    // output file that follows them, and the effects come last. -R makes the noise the same on
    // every run.
    auto burst = [&](const fs::path& file, std::vector<std::string> effects, const char* log) {
        std::vector<std::string> argv = {"sox", "-R", "-n"};
        argv.insert(argv.end(), format.begin(), format.end());
        argv.push_back(file.string());
        argv.insert(argv.end(), effects.begin(), effects.end());
        return run(argv, work / log, error);
    };
    // A short bright tick, then 0.12 s later a longer, duller knock that dies away fast
    // (the logarithmic fade is close to an exponential decay). The tick's half-sine decay
    // keeps the peaks within reach of the voices' level; 6 dB down keeps the filters from
    // clipping the noise.
    return burst(click,
                 {"synth", "0.02", "whitenoise", "gain", "-6", "highpass", "2500", "lowpass", "9000", "fade", "h",
                  "0.0003", "0.02", "0.0197", "pad", "0", "0.1"},
                 "click.log") &&
           burst(clack,
                 {"synth", "0.1", "pinknoise", "gain", "-6", "bandpass", "1100", "1.2q", "lowpass", "4000", "fade", "l",
                  "0.0005", "0.1", "0.0995", "pad", "0", "0.08"},
                 "clack.log") &&
           run({"sox", "-R", click.string(), clack.string(), both.string()}, work / "join.log", error) &&
           finish(both, work, out, s, r, error);
}

// Compares full paths, so `soundDir` must be written the same way as it was for the plan;
// otherwise current files would look stale. An empty plan removes every visible .ogg and .wav file
// in both folders.
void removeStale(const std::vector<VoiceJob>& jobs, const fs::path& soundDir, const LogLine& log) {
    std::set<fs::path> keep;
    for (const auto& j : jobs) keep.insert(j.out);
    for (const char* sub : {"voix", "sons_meridiens"}) {
        std::error_code ec;
        fs::path dir = soundDir / sub;
        // On a first run the folders do not exist yet, which is no error.
        if (!fs::is_directory(dir, ec)) continue;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const fs::path& p = entry.path();
            std::string ext = p.extension().string();
            // Hidden files, which include the encoder's temporary ones, and files of other types
            // are left alone.
            if (p.filename().string().front() == '.' || (ext != ".ogg" && ext != ".wav") || keep.count(p)) continue;
            // A file that is already gone gives false without an error, and then nothing is
            // logged.
            std::error_code rm;
            if (fs::remove(p, rm))
                log("removed " + p.string() + " (no row speaks it any more)");
            else if (rm)
                log("cannot remove " + p.string() + ": " + rm.message());
        }
    }
}

}  // namespace vireo::voices
