// The generated pictures: every point's sign and every picture the scene, the templates and
// the code name, as the atlas will load them; and the generator's own pieces (the points
// reader, the sign layout, the painter's edges).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "content/CsvTextReader.h"
#include "pictures/icons.h"
#include "pictures/signs.h"
#include "stb_image.h"

namespace fs = std::filesystem;
using namespace pictures;

namespace {

const fs::path kAssets = VIREO_ASSETS;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Rgba {
    int width = 0, height = 0, channelsInFile = 0;
    std::vector<unsigned char> px;
    bool ok() const { return !px.empty(); }
    const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
    int alpha(int x, int y) const { return at(x, y)[3]; }
};

Rgba load(const fs::path& file) {
    Rgba r;
    if (!stbi_info(file.c_str(), &r.width, &r.height, &r.channelsInFile)) return r;
    int n = 0;
    unsigned char* p = stbi_load(file.c_str(), &r.width, &r.height, &n, 4);
    if (p) r.px.assign(p, p + static_cast<size_t>(r.width) * r.height * 4);
    stbi_image_free(p);
    return r;
}

Rgba fromCanvas(const Canvas& c) {
    Rgba r;
    r.width = c.width();
    r.height = c.height();
    r.channelsInFile = 4;
    r.px = c.rgba8();
    return r;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    bool empty() const { return x1 < x0; }
    float cx() const { return (x0 + x1 + 1) * 0.5f; }
};
Box inkBox(const Rgba& img, int fromY = 0, int toY = -1, int threshold = 128) {
    Box b;
    if (toY < 0) toY = img.height;
    for (int y = fromY; y < toY; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.alpha(x, y) >= threshold) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            }
    return b;
}

bool cornersClear(const Rgba& img, int side) {
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (auto [cx, cy] : {std::pair{x, y}, {img.width - 1 - x, y}, {x, img.height - 1 - y},
                                  {img.width - 1 - x, img.height - 1 - y}})
                if (img.alpha(cx, cy) != 0) return false;
    return true;
}

// Ids of the points file as the atlas itself reads it.
std::vector<std::string> pointIds() {
    std::vector<std::string> ids;
    int idCol = -1;
    vireo::CsvTextReader::LoadFromString(slurp(kAssets / "data/POINTS.csv") + ",", [&](int i, vireo::CsvLine line) {
        if (i == 0) {
            for (size_t k = 0; k < line.size(); ++k)
                if (line[k] == "Id") idCol = static_cast<int>(k);
        } else if (idCol >= 0 && static_cast<int>(line.size()) > idCol && !line[idCol].empty()) {
            ids.emplace_back(line[idCol]);
        }
    });
    return ids;
}

// Every "textures/..." literal of the scenes, the templates and the code; folders the code
// completes at run time (ending in "/") are left out.
std::set<std::string> namedPictures() {
    std::set<std::string> names;
    const std::regex literal("\"(textures/[^\"]*)\"");
    auto scan = [&](const fs::path& root, std::set<std::string> extensions) {
        for (auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file() || !extensions.count(e.path().extension().string())) continue;
            std::string text = slurp(e.path());
            for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
                if (std::string name = (*m)[1]; name.back() != '/') names.insert(name);
        }
    };
    scan(kAssets / "scenes", {".json"});
    scan(kAssets / "prefabs", {".json"});
    scan(kAssets.parent_path() / "app", {".cpp", ".h"});
    return names;
}

TEST(PictureSigns, EveryPointHasASquareSignWithInkInItsMiddle) {
    auto ids = pointIds();
    ASSERT_GT(ids.size(), 300u);
    for (const std::string& id : ids) {
        Rgba img = load(kAssets / "textures/signes" / (id + ".png"));
        ASSERT_TRUE(img.ok()) << "no readable sign for point " << id;
        EXPECT_EQ(img.channelsInFile, 4) << id;
        EXPECT_EQ(img.width, img.height) << id;
        EXPECT_GE(img.width, 88) << id << ": twice the header's 44 units";
        EXPECT_TRUE(cornersClear(img, img.width / 22)) << id;
        int inked = 0, white = 0, q = img.width / 4;
        for (int y = q; y < img.width - q; ++y)
            for (int x = q; x < img.width - q; ++x)
                if (img.alpha(x, y) >= 250) {
                    ++inked;
                    white += img.at(x, y)[0] > 240 && img.at(x, y)[1] > 240 && img.at(x, y)[2] > 240;
                }
        EXPECT_GT(inked, (2 * q) * (2 * q) / 20) << id << ": little ink in the middle";
        EXPECT_GT(white, inked * 9 / 10) << id << ": strokes are white for the tinted header";
    }
}

TEST(PictureInterface, EveryPictureTheInterfaceNamesIsThereWithTransparency) {
    auto names = namedPictures();
    // The scan itself: pictures of the code, of a template and of the scene.
    for (const char* known : {"textures/icon_targetX2", "textures/menu/point_normal", "textures/body_target"})
        EXPECT_TRUE(names.count(known)) << known << " not found by the scan";
    for (const std::string& name : names) {
        Rgba img = load(kAssets / (name + ".png"));
        ASSERT_TRUE(img.ok()) << name << ".png is missing or unreadable";
        EXPECT_EQ(img.channelsInFile, 4) << name << " has no alpha channel";
        int lo = 255, hi = 0;
        for (size_t i = 3; i < img.px.size(); i += 4) lo = std::min<int>(lo, img.px[i]), hi = std::max<int>(hi, img.px[i]);
        EXPECT_EQ(lo, 0) << name << ": no transparent pixel";
        EXPECT_GE(hi, 240) << name << ": no solid ink";
    }
    for (int size : {48, 192, 512}) {
        std::string name = "textures/app/icon-" + std::to_string(size) + ".png";
        Rgba img = load(kAssets / name);
        ASSERT_TRUE(img.ok()) << name;
        EXPECT_EQ(img.width, size) << name;
        EXPECT_EQ(img.height, size) << name;
        EXPECT_TRUE(cornersClear(img, size / 32 + 1)) << name << ": the tile's rounded corners";
    }
}

TEST(PictureInterface, LabelBackgroundSlicesCleanlyAtItsEightPixelBorders) {
    // Drawn nine-sliced with 8-pixel borders: between them every row is the same and every
    // column is the same, or the stretched middle smears the corners.
    Rgba img = load(kAssets / "textures/UIbg_border.png");
    ASSERT_TRUE(img.ok());
    ASSERT_GT(img.width, 16);
    ASSERT_GT(img.height, 16);
    for (int y = 8; y < img.height - 8; ++y)
        for (int x = 0; x < img.width; ++x)
            ASSERT_TRUE(std::equal(img.at(x, y), img.at(x, y) + 4, img.at(x, 8))) << "row " << y << " x " << x;
    for (int y = 0; y < img.height; ++y)
        for (int x = 8; x < img.width - 8; ++x)
            ASSERT_TRUE(std::equal(img.at(x, y), img.at(x, y) + 4, img.at(8, y))) << "column " << x << " y " << y;
    EXPECT_EQ(img.alpha(0, 0), 0) << "rounded corner";
    EXPECT_GT(img.alpha(img.width / 2, img.height / 2), 200) << "solid panel";
}

TEST(PictureSigns, ReaderKeepsGoodRowsAndNamesEachBadOne) {
    const std::string csv =
        "\xEF\xBB\xBFId,chineseName,vessel,hanzi\r\n"
        "1P,zhōng fǔ,\"jin_P,bie_P\",中府\r\n"
        "../up,x,,上\n"             // row 3: climbs out of the folder
        "a b,x,,上\n"               // row 4: a space
        "1P,again,,中\n"            // row 5: repeated Id
        "2P,yún mén,\"two\nlines\",云门\n"  // a quoted cell over two lines (rows 6-7)
        "3P,x,,\n"                  // row 8: no characters
        "4P,x,,一二三四五\n"        // row 9: five characters
        "5P,x,,\xE4\xB8\n"          // row 10: cut UTF-8
        "6P,short\n"                // row 11: too few cells
        "\n"
        "20VG,bǎi huì,,百会\n";
    std::vector<PointSign> signs;
    std::vector<std::string> problems;
    ASSERT_TRUE(readPointSigns(csv, signs, problems));
    ASSERT_EQ(signs.size(), 3u);
    EXPECT_EQ(signs[0].id, "1P");
    EXPECT_EQ(signs[0].chars, U"中府");
    EXPECT_EQ(signs[1].id, "2P");
    EXPECT_EQ(signs[1].chars, U"云门");
    EXPECT_EQ(signs[2].id, "20VG");
    EXPECT_EQ(signs[2].row, 13);
    const char* expected[] = {"row 3: Id \"../up\"", "row 4: Id \"a b\"", "row 5: Id 1P repeats", "row 8: point 3P has 0",
                              "row 9: point 4P has 5", "row 10: point 5P has hanzi that are not UTF-8",
                              "row 11: too few cells"};
    ASSERT_EQ(problems.size(), std::size(expected));
    for (size_t i = 0; i < problems.size(); ++i)
        EXPECT_EQ(problems[i].rfind(expected[i], 0), 0u) << problems[i];

    problems.clear();
    EXPECT_FALSE(readPointSigns("Id,chineseName\n1P,x\n", signs, problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("hanzi"), std::string::npos);

    for (const char* bad : {"", "a/b", "a.b", "..", "é", "a-b", "a\\b"}) EXPECT_FALSE(isSafeName(bad)) << bad;
    for (const char* good : {"1P", "20VG", "mai_P", "Lu1"}) EXPECT_TRUE(isSafeName(good)) << good;
}

TEST(PictureSigns, LayoutKeepsEveryCharacterLargeAndCentred) {
    Font font(VIREO_SIGN_FONT, "Noto Sans CJK SC");
    ASSERT_TRUE(font.ok()) << font.error();
    struct Case {
        std::u32string chars;
        float minWidth, minHeight;  // ink box over the side
    };
    const Case cases[] = {
        {U"中", 0.7f, 0.7f},
        {U"中府", 0.75f, 0.35f},   // side by side: each character about half the side
        {U"足三里", 0.75f, 0.75f},  // two lines
        {U"足三里穴", 0.75f, 0.75f},
    };
    for (const Case& c : cases) {
        Canvas canvas(kSignSize, kSignSize);
        std::u32string missing;
        ASSERT_TRUE(drawSign(font, c.chars, canvas, missing));
        Rgba img = fromCanvas(canvas);
        Box b = inkBox(img);
        ASSERT_FALSE(b.empty());
        const float side = static_cast<float>(kSignSize);
        EXPECT_GE((b.x1 - b.x0 + 1) / side, c.minWidth) << c.chars.size() << " characters";
        EXPECT_GE((b.y1 - b.y0 + 1) / side, c.minHeight) << c.chars.size() << " characters";
        EXPECT_NEAR(b.cx(), side / 2, side * 0.06f) << c.chars.size() << " characters";
        EXPECT_TRUE(cornersClear(img, 3)) << c.chars.size() << " characters: cut at the edge";
        if (c.chars.size() == 3) {
            // The lone third character sits under the middle of the first two.
            Box low = inkBox(img, kSignSize / 2 + 2);
            ASSERT_FALSE(low.empty());
            EXPECT_NEAR(low.cx(), side / 2, side * 0.05f);
            EXPECT_LT(low.x1 - low.x0, kSignSize / 2);
        }
    }
    // A character the font lacks is named and nothing is drawn.
    ASSERT_FALSE(font.hasGlyph(U'\uE000'));
    Canvas canvas(kSignSize, kSignSize);
    std::u32string missing;
    EXPECT_FALSE(drawSign(font, U"中\uE000", canvas, missing));
    EXPECT_EQ(missing, U"\uE000");
    EXPECT_TRUE(inkBox(fromCanvas(canvas), 0, -1, 1).empty());
    EXPECT_EQ(codePointName(U'\uE000'), "U+E000");
}

TEST(PictureSigns, OnlySignsOfPointsNoLongerListedAreRemoved) {
    fs::path dir = fs::temp_directory_path() / ("vireo_signs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub.png");
    for (const char* f : {"1P.png", "9ZZ.png", "notes.txt", "a-b.png", "20VG.png.tmp", "OLD.PNG"})
        std::ofstream(dir / f) << "x";
    auto removed = removeStaleSigns(dir, {"1P.png"});
    EXPECT_EQ(removed, std::vector<std::string>{"9ZZ.png"});
    for (const char* kept : {"1P.png", "notes.txt", "a-b.png", "20VG.png.tmp", "OLD.PNG", "sub.png"})
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    EXPECT_FALSE(fs::exists(dir / "9ZZ.png"));
    EXPECT_TRUE(removeStaleSigns(dir / "absent", {}).empty());
    fs::remove_all(dir);
}

TEST(PictureRaster, OutputIsDeterministicAndTransparentPixelsKeepTheInkColour) {
    for (const InterfacePicture& p : interfacePictures()) {
        Canvas a(p.width, p.height, p.unit), b(p.width, p.height, p.unit);
        p.draw(a);
        p.draw(b);
        EXPECT_EQ(encodePng(a.rgba8(), a.width(), a.height()), encodePng(b.rgba8(), b.width(), b.height())) << p.path;
    }
    // White ink on nothing: filtering at the edge must not pull in black from empty pixels.
    Canvas c(32, 32, 1);
    c.fill(circle({16, 16}, 6), Colour{1, 1, 1, 1});
    Rgba img = fromCanvas(c);
    for (size_t i = 0; i < img.px.size(); i += 4) {
        ASSERT_EQ(img.px[i], 255);
        ASSERT_EQ(img.px[i + 1], 255);
        ASSERT_EQ(img.px[i + 2], 255);
    }
    EXPECT_EQ(img.alpha(0, 0), 0);
    EXPECT_EQ(img.alpha(16, 16), 255);
}

}  // namespace
