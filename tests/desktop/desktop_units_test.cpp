// The desktop front end's parts that need no display: render lists, looks, SDL input
// translation, sound decoding and mixing, the pictures folder.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "input/input.h"
#include "render/renderer.h"
#include "render_list.h"
#include "scene/scene.h"
#include "screen_capture.h"
#include "sdl_audio.h"
#include "sdl_input.h"

namespace vireo::desktop {
namespace {

std::shared_ptr<Material> material(const std::string& shader, glm::vec4 color) {
    auto m = std::make_shared<Material>();
    m->shader = shader;
    m->setColor(color);
    return m;
}

MeshRenderer* addRenderer(Scene& scene, const std::string& name, std::shared_ptr<Mesh> mesh,
                          std::shared_ptr<Material> mat, glm::vec3 position, SceneObject* parent = nullptr) {
    SceneObject* o = scene.createObject(name, parent);
    o->setLocalPosition(position);
    auto* r = o->add<MeshRenderer>();
    r->mesh = std::move(mesh);
    r->setSharedMaterial(std::move(mat));
    return r;
}

TEST(RenderList, MarkersOfOneLookShareOneBatchWhateverTheirColour) {
    Scene scene("t");
    auto sphere = makeSphere(0.0045f, 6, 8);
    auto glow = material("glow", glm::vec4(1.0f));
    SceneObject* group = scene.createObject("PointGroup");
    for (int i = 0; i < 670; ++i) {
        MeshRenderer* r = addRenderer(scene, "p" + std::to_string(i), sphere, glow, {0.001f * i, 1, 0}, group);
        // What the loader does to every marker: a copy of the material in the point's colour.
        r->material().setColor({i % 2 ? 1.0f : 0.0f, 0.5f, 0.2f, 1.0f});
    }
    auto body = makeSphere(1, 8, 12);
    addRenderer(scene, "body", body, material("lit", {0.9f, 0.8f, 0.7f, 1}), {0, 1, 0});
    RenderList list = RenderListBuilder().build(scene, {0, 1, 3});
    ASSERT_EQ(list.opaque.size(), 2u);
    auto markers = std::find_if(list.opaque.begin(), list.opaque.end(), [&](const Batch& b) { return b.mesh == sphere; });
    ASSERT_NE(markers, list.opaque.end());
    EXPECT_EQ(markers->count, 670u);
    EXPECT_EQ(markers->shading, Shading::Glow);
    // Each instance keeps its own colour.
    EXPECT_FLOAT_EQ(list.instances[markers->first].color[0], 0.0f);
    EXPECT_FLOAT_EQ(list.instances[markers->first + 1].color[0], 1.0f);
}

TEST(RenderList, SkipsWhatIsNotShownAndSeparatesMirroredCopies) {
    Scene scene("t");
    auto mesh = makeSphere(1, 4, 6);
    auto lit = material("lit", glm::vec4(1.0f));
    SceneObject* hidden = scene.createObject("hidden");
    addRenderer(scene, "underHidden", mesh, lit, {}, hidden);
    hidden->setActive(false);
    addRenderer(scene, "disabled", mesh, lit, {})->enabled = false;
    addRenderer(scene, "noMesh", nullptr, lit, {});
    addRenderer(scene, "shown", mesh, lit, {});
    SceneObject* mirrorGroup = scene.createObject("meridianMirror");
    mirrorGroup->setLocalScale({-10, 10, 10});
    addRenderer(scene, "mirrored", mesh, lit, {}, mirrorGroup);
    SceneObject* doubled = scene.createObject("doubled", mirrorGroup);
    doubled->setLocalScale({-1, 1, 1});  // mirrored twice: wound as drawn
    addRenderer(scene, "doubledChild", mesh, lit, {}, doubled);

    RenderList list = RenderListBuilder().build(scene, {0, 0, -5});
    ASSERT_EQ(list.opaque.size(), 2u);
    size_t plain = 0, mirrored = 0;
    for (auto& b : list.opaque) (b.mirrored ? mirrored : plain) += b.count;
    EXPECT_EQ(plain, 2u);
    EXPECT_EQ(mirrored, 1u);
    EXPECT_EQ(list.instances.size(), 3u);
    // The mirrored instance's normal matrix mirrors x: outward normals stay outward.
    const Batch& m = list.opaque[0].mirrored ? list.opaque[0] : list.opaque[1];
    EXPECT_LT(list.instances[m.first].normal[0], 0.0f);
}

// A look kept elsewhere (a marker's, which the highlight changes for all markers at once) is
// the one drawn, and changing it there changes the next list.
TEST(RenderList, ARendererFollowingALookDrawsThatLook) {
    struct Given : LookSource {
        std::shared_ptr<Material> material;
        PropertyBlock block;
        Look look() const override { return {&material, &block}; }
    };
    Scene scene("t");
    auto marker = makeSphere(0.01f, 4, 6);
    MeshRenderer* r = addRenderer(scene, "m", marker, material("lit", {1, 1, 1, 1}), {});
    auto given = std::make_shared<Given>();
    given->material = material("glow", {1, 1, 1, 1});
    given->block.setColor(kMainColor, {0, 1, 0, 1});
    r->followLook(given);
    RenderList list = RenderListBuilder().build(scene, {0, 0, 5});
    ASSERT_EQ(list.opaque.size(), 1u);
    EXPECT_EQ(list.opaque[0].shading, Shading::Glow);
    EXPECT_FLOAT_EQ(list.instances[0].color[1], 1.0f);
    EXPECT_FLOAT_EQ(list.instances[0].color[0], 0.0f);
    given->material = material("unselected", {0.55f, 0.58f, 0.62f, 0.55f});
    list = RenderListBuilder().build(scene, {0, 0, 5});
    ASSERT_EQ(list.transparent.size(), 1u);
    EXPECT_EQ(list.transparent[0].shading, Shading::Unselected);
}

TEST(RenderList, TransparentObjectsFarToNearSplitOnlyWhereNeeded) {
    Scene scene("t");
    auto marker = makeSphere(0.01f, 4, 6);
    auto skinMesh = makeSphere(0.3f, 8, 12);
    auto unselected = material("unselected", {0.55f, 0.58f, 0.62f, 0.55f});
    // Camera on +z: larger z is nearer.
    for (float z : {-0.5f, -0.4f, 0.4f, 0.5f, -0.45f}) addRenderer(scene, "m", marker, unselected, {0, 0, z});
    addRenderer(scene, "skin", skinMesh, material("transparent", {0.93f, 0.8f, 0.7f, 0.28f}), {0, 0, 0});
    addRenderer(scene, "opaque", skinMesh, material("lit", glm::vec4(1.0f)), {0, 0, -2});
    RenderList list = RenderListBuilder().build(scene, {0, 0, 5});
    ASSERT_EQ(list.opaque.size(), 1u);
    ASSERT_EQ(list.transparent.size(), 3u);
    EXPECT_EQ(list.transparent[0].mesh, marker);
    EXPECT_EQ(list.transparent[0].count, 3u);
    EXPECT_EQ(list.transparent[1].mesh, skinMesh);
    EXPECT_EQ(list.transparent[2].count, 2u);
    float lastZ = -100;
    for (auto& b : list.transparent)
        for (size_t i = b.first; i < b.first + b.count; ++i) {
            EXPECT_GE(list.instances[i].model[14], lastZ);
            lastZ = list.instances[i].model[14];
        }
}

TEST(RenderList, LooksLayTheOverrideOverTheMaterial) {
    Material spe;
    spe.shader = "glow";
    spe.properties.setColor(kMainColor, {1, 1, 1, 1});
    spe.properties.setColor(kGlowColor, {0, 0, 0, 1});
    spe.properties.setFloat(kGlowPower, 0);
    Material grey;
    grey.shader = "unselected";
    grey.properties.setColor(kMainColor, {0.55f, 0.58f, 0.62f, 0.55f});
    PropertyBlock colourOnly, withGlow, unselect;
    colourOnly.setColor(kMainColor, {0.2f, 0.6f, 0.9f, 1});
    withGlow = colourOnly;
    withGlow.setColor(kGlowColor, {0.2f, 0.6f, 0.9f, 1});
    unselect.setColor(kMainColor, {0, 0, 216, 0});
    struct Case {
        const char* what;
        Shading shading;
        const Material* material;
        PropertyBlock block;
        glm::vec4 color, glow;
    } cases[] = {
        {"material alone", Shading::Glow, &spe, {}, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"override colour, black glow: no rim", Shading::Glow, &spe, colourOnly, {0.2f, 0.6f, 0.9f, 1}, {0, 0, 0, 0}},
        {"glow colour set", Shading::Glow, &spe, withGlow, {0.2f, 0.6f, 0.9f, 1}, {0.2f, 0.6f, 0.9f, 1}},
        {"unselected keeps its grey", Shading::Unselected, &grey, unselect, {0.55f, 0.58f, 0.62f, 0.55f}, {}},
        {"out of range colour clamped", Shading::Lit, &spe, unselect, {0, 0, 1, 0}, {}},
        {"no material", Shading::Lit, nullptr, {}, {1, 1, 1, 1}, {}},
    };
    for (auto& c : cases) {
        ResolvedLook look = resolveLook(c.shading, c.material, c.block);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(look.color[i], c.color[i], 1e-6) << c.what;
            EXPECT_NEAR(look.glow[i], c.glow[i], 1e-6) << c.what;
        }
    }
}

SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = which;
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

TEST(SdlInput, ButtonsPointerAndWheelInDrawablePixelsFromTheBottomLeft) {
    Input::reset();
    SdlInput in;
    in.setSizes({640, 400}, {1280, 800});  // a high-density screen
    struct Case {
        Uint8 sdl;
        int button;
    } buttons[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}};
    for (auto& c : buttons) {
        in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, c.sdl, 100, 50));
        Input::beginFrame();
        EXPECT_TRUE(Input::getMouseButtonDown(c.button)) << c.button;
        EXPECT_EQ(Input::mousePosition(), glm::vec2(200, 700));
        in.handle(mouseButton(SDL_MOUSEBUTTONUP, c.sdl, 100, 50));
        Input::beginFrame();
        EXPECT_TRUE(Input::getMouseButtonUp(c.button)) << c.button;
    }
    in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = 1.0f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    in.handle(wheel);
    Input::beginFrame();
    for (int b = 0; b < 3; ++b) EXPECT_FALSE(Input::getMouseButton(b));
    EXPECT_FLOAT_EQ(Input::getAxis("Mouse ScrollWheel"), -0.1f);
    // Mouse events SDL makes up from touches do not count twice.
    in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5, SDL_TOUCH_MOUSEID));
    Input::beginFrame();
    EXPECT_FALSE(Input::getMouseButton(0));
}

TEST(SdlInput, FingersBecomeTouchesAndTheFirstOneDrivesTheMouse) {
    Input::reset();
    SdlInput in;
    in.setSizes({640, 400}, {1280, 800});
    in.handle(finger(SDL_FINGERDOWN, 7, 0.25f, 0.25f));
    in.handle(finger(SDL_FINGERDOWN, 9, 0.75f, 0.5f));
    in.flushTouches();
    Input::beginFrame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::getTouch(0).fingerId, 7);
    EXPECT_EQ(Input::getTouch(0).position, glm::vec2(320, 600));
    EXPECT_EQ(Input::getTouch(1).position, glm::vec2(960, 400));
    EXPECT_TRUE(Input::getMouseButtonDown(0));
    EXPECT_EQ(Input::mousePosition(), glm::vec2(320, 600));

    in.handle(finger(SDL_FINGERMOTION, 9, 0.5f, 0.5f));  // the second finger moves the touch only
    in.handle(finger(SDL_FINGERUP, 7, 0.25f, 0.25f));
    in.flushTouches();
    Input::beginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::getTouch(0).phase, TouchPhase::Moved);
    EXPECT_TRUE(Input::getMouseButtonUp(0));
    EXPECT_EQ(Input::mousePosition(), glm::vec2(320, 600));

    in.handle(finger(SDL_FINGERUP, 9, 0.5f, 0.5f));
    in.flushTouches();
    EXPECT_EQ(Input::touchCount(), 0);
    // With no finger involved, touches fed by automation are left alone.
    Input::setTouches({{1, {10, 10}}});
    in.flushTouches();
    EXPECT_EQ(Input::touchCount(), 1);
}

std::vector<uint8_t> wavFile(int rate, int channels, const std::vector<int16_t>& samples) {
    auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    auto u16 = [](std::vector<uint8_t>& v, uint16_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    auto bytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
    u32(f, 36 + bytes);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(f, 16);
    u16(f, 1);
    u16(f, static_cast<uint16_t>(channels));
    u32(f, static_cast<uint32_t>(rate));
    u32(f, static_cast<uint32_t>(rate * channels * 2));
    u16(f, static_cast<uint16_t>(channels * 2));
    u16(f, 16);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    u32(f, bytes);
    for (int16_t s : samples) u16(f, static_cast<uint16_t>(s));
    return f;
}

float peak(const Pcm& p) {
    float m = 0;
    for (float s : p.samples) m = std::max(m, std::abs(s));
    return m;
}

TEST(SdlAudio, DecodesWavAndOggVorbisToTheDeviceFormat) {
    std::vector<int16_t> tone(11025);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(16000 * std::sin(i * 0.1));
    std::string error;
    auto wav = decodeSound(wavFile(22050, 1, tone), 48000, 2, error);
    ASSERT_TRUE(wav) << error;
    EXPECT_EQ(wav->channels, 2);
    EXPECT_NEAR(static_cast<double>(wav->frames()), 24000.0, 200.0);  // half a second
    EXPECT_NEAR(peak(*wav), 16000 / 32768.0, 0.05);

    std::ifstream in(VIREO_DESKTOP_FIXTURES "/tone.ogg", std::ios::binary);
    std::vector<uint8_t> ogg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ogg.empty());
    auto vorbis = decodeSound(ogg, 48000, 2, error);
    ASSERT_TRUE(vorbis) << error;
    EXPECT_NEAR(static_cast<double>(vorbis->frames()), 12000.0, 300.0);  // a quarter of a second
    EXPECT_GT(peak(*vorbis), 0.2f);

    std::vector<uint8_t> truncated = ogg;
    truncated.resize(60);
    for (auto& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0}, truncated,
                      std::vector<uint8_t>(100, 7)}) {
        error.clear();
        EXPECT_FALSE(decodeSound(bad, 48000, 2, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(SdlAudio, OneShotsMixOverEachOtherWithTheirVolumes) {
    auto pcm = [](size_t frames, float value) {
        auto p = std::make_shared<Pcm>();
        p->rate = 48000;
        p->channels = 2;
        p->samples.assign(frames * 2, value);
        return std::shared_ptr<const Pcm>(p);
    };
    std::vector<Voice> voices = {{pcm(3, 0.5f), 0, 1.0f}, {pcm(6, 0.5f), 0, 0.5f}, {pcm(4, 0.4f), 0, 1.0f}};
    std::vector<float> out(8, 9.0f);
    mixVoices(voices, out.data(), 4, 2);
    EXPECT_FLOAT_EQ(out[0], 1.0f);              // 0.5 + 0.25 + 0.4 clamped
    EXPECT_FLOAT_EQ(out[6], 0.25f + 0.4f);      // frame 3: the first voice has ended
    ASSERT_EQ(voices.size(), 1u);               // the ended ones are dropped
    mixVoices(voices, out.data(), 4, 2);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[4], 0.0f);              // silence after the last voice
    EXPECT_TRUE(voices.empty());
}

TEST(PicturesFolder, FromTheUserDirectoriesFile) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n", "/home/u/Images"},
        {"# comment\n  XDG_PICTURES_DIR=\"/data/photos\"  \n", "/data/photos"},
        {"XDG_PICTURES_DIR=$HOME/Bilder\r\n", "/home/u/Bilder"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_PICTURES_DIR=\"relative/path\"\n", "/home/u/Pictures"},
        {"#XDG_PICTURES_DIR=\"/nope\"\n", "/home/u/Pictures"},
        {"", "/home/u/Pictures"},
    };
    for (auto& c : cases) EXPECT_EQ(picturesFolderFrom(c.text, "/home/u").string(), c.expected) << c.text;
}

}  // namespace
}  // namespace vireo::desktop
