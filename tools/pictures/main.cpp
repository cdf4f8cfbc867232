// Draws the points' signs and the interface pictures into the assets folder.
//   vireo_pictures --assets DIR --points POINTS.csv --font FILE.ttc [--family NAME]
//   vireo_pictures --font FILE.ttc --list-faces
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "glyphs.h"
#include "icons.h"
#include "raster.h"
#include "signs.h"

namespace fs = std::filesystem;
using namespace pictures;

namespace {
void say(const std::string& line) { std::cout << "pictures: " << line << "\n"; }
void complain(const std::string& line) { std::cerr << "pictures: " << line << "\n"; }

// The result 2 marks a wrong command line; main returns 1 when the input, the font or a write
// fails.
int usage() {
    complain("usage: vireo_pictures --assets DIR --points POINTS.csv --font FILE [--family NAME] | --font FILE --list-faces");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string assets, points, fontFile, family = "Noto Sans CJK SC";
    bool listFaces = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Points at the string the option fills, so one branch below stores every value: "--points
        // a.csv" puts "a.csv" in points and moves i past it. It is null for an unknown option.
        std::string* into = a == "--assets" ? &assets
                            : a == "--points" ? &points
                            : a == "--font"   ? &fontFile
                            : a == "--family" ? &family
                                              : nullptr;
        // This test comes first because --list-faces takes no value and has a null target, which
        // the next branch would answer with the usage text.
        if (a == "--list-faces") listFaces = true;
        else if (!into || i + 1 >= argc) return usage();
        else *into = argv[++i];
    }
    auto started = std::chrono::steady_clock::now();
    Font font(fontFile, listFaces ? std::string() : family);
    // Listing needs only the font, so it ends the run before the assets and points options are
    // required.
    if (listFaces) {
        if (!font.ok()) return complain(font.error()), 1;
        auto names = font.familyNames();
        for (size_t i = 0; i < names.size(); ++i) std::cout << i << "\t" << names[i] << "\n";
        return 0;
    }
    if (assets.empty() || points.empty() || fontFile.empty()) return usage();
    if (!font.ok()) return complain(font.error()), 1;
    say("font " + fontFile + " face " + std::to_string(font.faceIndex()) + " (" + family + ")");

    std::ifstream in(points, std::ios::binary);
    if (!in) return complain("cannot read " + points), 1;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<PointSign> signs;
    std::vector<std::string> problems;
    // The problems are printed before the result is tested, so that a rejected header is explained
    // as well as single rows.
    bool readable = readPointSigns(text.str(), signs, problems);
    for (auto& p : problems) complain(points + ": " + p);
    if (!readable) return 1;

    size_t files = 0, bytes = 0;
    bool failed = false;
    // Encodes and writes one picture. An empty PNG sets the error, which skips the write; either
    // failure sets failed but lets the caller go on, so one run reports every picture it could not
    // save.
    auto save = [&](const Canvas& canvas, const fs::path& file) {
        std::vector<uint8_t> png = encodePng(canvas.rgba8(), canvas.width(), canvas.height());
        std::string error;
        if (png.empty()) error = "cannot encode " + file.string();
        if (error.empty() && writeFileAtomically(file.string(), png, error)) {
            ++files;
            bytes += png.size();
            return true;
        }
        complain(error);
        failed = true;
        return false;
    };

    const fs::path signDir = fs::path(assets) / "textures" / "signes";
    // Holds the file names saved in this run, the ones the clean-up must keep. After a failed save
    // the set is incomplete, so the clean-up is skipped then; otherwise it would delete the
    // earlier picture of a point that is still listed.
    std::set<std::string> written;
    size_t skipped = 0;
    for (const PointSign& s : signs) {
        Canvas canvas(kSignSize, kSignSize);
        std::u32string missing;
        if (!drawSign(font, s.chars, canvas, missing)) {
            std::string list;
            for (char32_t c : missing) list += (list.empty() ? "" : ", ") + codePointName(c);
            complain(points + ": row " + std::to_string(s.row) + ": point " + s.id + ": no glyph for " + list +
                     " in the font, no sign");
            ++skipped;
            continue;
        }
        if (save(canvas, signDir / (s.id + ".png"))) written.insert(s.id + ".png");
    }
    // Signs of points no longer in the file go, so that the folder matches the content.
    if (!failed)
        for (const std::string& name : removeStaleSigns(signDir, written))
            say("removed the sign of a point no longer listed: " + name);
    // Taken before the interface pictures add to files, so that files - signFiles in the summary
    // counts those alone.
    size_t signFiles = files;
    for (const InterfacePicture& p : interfacePictures()) {
        Canvas canvas(p.width, p.height, p.unit);
        p.draw(canvas);
        save(canvas, fs::path(assets) / (p.path + ".png"));
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    char summary[256];
    // Each entry of problems stands for one dropped row, because the header errors have already
    // ended the run; adding the rows without glyphs gives the total skipped.
    std::snprintf(summary, sizeof summary,
                  "%zu signs (%zu rows skipped), %zu interface pictures, %zu files, %.1f KiB in %.0f ms", signFiles,
                  problems.size() + skipped, files - signFiles, files, bytes / 1024.0, ms);
    say(summary);
    return failed ? 1 : 0;
}
