#include "ui_renderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/log.h"
#include "gl.h"
#include "gui/gui.h"
#include "resources/resources.h"
#include "scene/scene.h"
#include "ui/draw_list.h"
#include "ui/input_field.h"
#include "ui/text.h"
#include "ui/text_layout.h"
#include "window.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_stdlib.h>
#include <stb_image.h>

namespace vireo::desktop {
namespace {

bool isFontCollection(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "ttcf", 4) == 0;
}

// Baked sizes in pixels; a text is drawn from the smallest baked size at least as large.
constexpr float kBakedSizes[] = {18.0f, 36.0f};
// The interface's text line height, as the toolkit's built-in measure has it.
constexpr float kLineHeight = 1.15f;

const char* kStyleNames[] = {"regular", "bold", "italic", "boldItalic"};

std::string firstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (std::filesystem::exists(p)) return p;
    return {};
}

bool isCjk(unsigned c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF); }

// Code points of a UTF-8 text (malformed bytes are skipped).
std::vector<unsigned> codePoints(const std::string& s) {
    std::vector<unsigned> out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<size_t>(n) > s.size()) {
            ++i;
            continue;
        }
        unsigned cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

ImU32 colour(const glm::vec4& c) {
    auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

}  // namespace

FontFiles findFontFiles() {
    FontFiles f;
    f.regular = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    f.bold = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"});
    f.italic = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf"});
    f.boldItalic = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf"});
    f.cjk = firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"});
    f.cjkFaceIndex = 2;  // Simplified Chinese
    return f;
}

UiRenderer::UiRenderer() = default;

UiRenderer::~UiRenderer() {
    for (auto& [path, id] : textures_)
        if (id) glDeleteTextures(1, &id);
    if (context_) {
        ImGui::SetCurrentContext(context_);
        if (initialised_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
        ImGui::DestroyContext(context_);
    }
    if (measuring_) setTextMeasure(builtInTextMeasure());
}

bool UiRenderer::prepareFonts(std::string& error) {
    if (context_) return true;
    files_ = findFontFiles();
    if (files_.regular.empty()) {
        error = "no interface font (fonts-dejavu-core)";
        return false;
    }
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.FramePadding = ImVec2(4, 2);
    style.WindowBorderSize = 0;
    style.FrameBorderSize = 0;
    style.Colors[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 0);
    style.Colors[ImGuiCol_FrameBgActive] = ImVec4(1, 1, 1, 0);
    style.Colors[ImGuiCol_FrameBgHovered] = ImVec4(1, 1, 1, 0);
    style.Colors[ImGuiCol_Text] = ImVec4(0.2f, 0.2f, 0.2f, 1);
    style.Colors[ImGuiCol_TextSelectedBg] = ImVec4(0.26f, 0.52f, 0.80f, 0.35f);

    ImFontGlyphRangesBuilder latin;
    latin.AddRanges(io.Fonts->GetGlyphRangesDefault());
    // French and pinyin letters, typographic punctuation, arrows and a few shapes. The web
    // build packs the fonts cut down to these ranges (platform/web/CMakeLists.txt).
    static const ImWchar extra[] = {0x0100, 0x017F, 0x01CD, 0x01DC, 0x02C6, 0x02DD, 0x0300, 0x036F,
                                    0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF, 0x2212, 0x2212,
                                    0x25A0, 0x25FF, 0x2713, 0x2717, 0};
    latin.AddRanges(extra);
    ImVector<ImWchar> ranges;
    latin.BuildRanges(&ranges);
    latinRanges_.assign(ranges.begin(), ranges.end());
    bakedSizes_.assign(std::begin(kBakedSizes), std::end(kBakedSizes));
    rasterizeFonts();
    return true;
}

bool UiRenderer::init(Window& window, std::string& error) {
    if (!prepareFonts(error)) return false;
    window_ = &window;
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDL2_InitForOpenGL(window.handle(), window.context());
    ImGui_ImplOpenGL3_Init(window.flavour() == GlFlavour::Es30 ? "#version 300 es" : "#version 330 core");
    initialised_ = true;
    uploadFonts();
    return true;
}

void UiRenderer::measureTextWithFonts() {
    if (!context_) return;
    measuring_ = true;
    setTextMeasure({[this](std::string_view text, float size, bool bold) {
                        ImGui::SetCurrentContext(context_);
                        ImFont* f = font(bold, false, size);
                        const char* b = text.data();
                        return f->CalcTextSizeA(size, FLT_MAX, 0.0f, b, b + text.size()).x;
                    },
                    [](float size) { return size * kLineHeight; }});
}

void UiRenderer::buildFonts() {
    rasterizeFonts();
    uploadFonts();
}

void UiRenderer::rasterizeFonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    fonts_.clear();
    if (!cjkChars_.empty() && cjkBytes_.empty() && !files_.cjk.empty()) {
        std::ifstream in(files_.cjk, std::ios::binary);
        cjkBytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (cjkBytes_.empty()) log("interface: cannot read " + files_.cjk);
    }
    cjkRanges_.clear();
    for (unsigned c : cjkChars_) cjkRanges_.insert(cjkRanges_.end(), {static_cast<unsigned short>(c), static_cast<unsigned short>(c)});
    cjkRanges_.push_back(0);
    const std::string* styleFiles[] = {&files_.regular, &files_.bold, &files_.italic, &files_.boldItalic};
    for (int s = 0; s < 4; ++s) {
        const std::string& file = styleFiles[s]->empty() ? files_.regular : *styleFiles[s];
        for (float size : bakedSizes_) {
            ImFontConfig config;
            config.OversampleH = 2;
            config.OversampleV = 1;
            ImFont* f = io.Fonts->AddFontFromFileTTF(file.c_str(), size, &config, latinRanges_.data());
            if (!f) continue;
            if (cjkRanges_.size() > 1 && !cjkBytes_.empty()) {
                ImFontConfig merge;
                merge.MergeMode = true;
                merge.FontDataOwnedByAtlas = false;
                // The web build sends a single face cut down to the atlas's characters.
                merge.FontNo = isFontCollection(cjkBytes_) ? files_.cjkFaceIndex : 0;
                merge.OversampleH = 1;
                io.Fonts->AddFontFromMemoryTTF(cjkBytes_.data(), static_cast<int>(cjkBytes_.size()), size, &merge,
                                               reinterpret_cast<const ImWchar*>(cjkRanges_.data()));
            }
            fonts_[std::string(kStyleNames[s]) + "@" + std::to_string(static_cast<int>(size))] = f;
        }
    }
    io.Fonts->Build();
}

void UiRenderer::uploadFonts() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

ImFont* UiRenderer::font(bool bold, bool italic, float size) const {
    float baked = bakedSizes_.back();
    for (float b : bakedSizes_)
        if (b >= size) {
            baked = b;
            break;
        }
    int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    auto it = fonts_.find(std::string(kStyleNames[style]) + "@" + std::to_string(static_cast<int>(baked)));
    if (it != fonts_.end()) return it->second;
    return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

bool UiRenderer::hasGlyph(unsigned c) const {
    if (initialised_) ImGui::SetCurrentContext(context_);
    ImFont* f = initialised_ ? font(false, false, bakedSizes_.front()) : nullptr;
    return f && c <= 0xFFFF && f->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

bool UiRenderer::handleEvent(const SDL_Event& event) {
    if (!initialised_) return false;
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDL2_ProcessEvent(&event);
    bool keyboard = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT ||
                    event.type == SDL_TEXTEDITING;
    return keyboard && editingText();
}

bool UiRenderer::editingText() const { return textBoxActive_; }

void UiRenderer::noteMissingGlyphs(const DrawList& list, const std::vector<gui::DrawCommand>& gui) {
    if (files_.cjk.empty()) return;
    ImFont* f = font(false, false, bakedSizes_.front());
    auto consider = [&](const std::string& text) {
        for (unsigned c : codePoints(text))
            if (isCjk(c) && c <= 0xFFFF && !cjkChars_.count(c) && (!f || !f->FindGlyphNoFallback(static_cast<ImWchar>(c)))) {
                cjkChars_.insert(c);
                cjkPending_ = true;
            }
    };
    for (auto& item : list.items)
        for (auto& run : item.runs) consider(run.text);
    consider(list.focusedInput.text);
    for (const gui::DrawCommand& c : gui) consider(c.text);
}

void UiRenderer::forgetMissingPictures() {
    std::erase_if(textures_, [](const auto& entry) { return entry.second == 0; });
}

unsigned UiRenderer::texture(Resources& resources, const std::string& sprite) {
    auto it = textures_.find(sprite);
    if (it != textures_.end()) return it->second;
    unsigned id = 0;
    auto tex = resources.texture(sprite);
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = tex ? stbi_load(tex->file.c_str(), &w, &h, &channels, 4) : nullptr;
    if (!pixels) {
        if (missingLogged_.insert(sprite).second)
            log("interface: no picture " + sprite + (tex ? " (" + tex->file + " unreadable)" : ""));
    } else {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glGenerateMipmap(GL_TEXTURE_2D);
        stbi_image_free(pixels);
    }
    textures_[sprite] = id;
    return id;
}

void UiRenderer::drawList(const DrawList& list, Resources& resources) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    const SceneObject* editedText = nullptr;
    if (editing_ && list.focusedInput.field == editing_)
        if (Text* t = editing_->textComponentText()) editedText = t->object();
    for (const DrawItem& item : list.items) {
        draw->PushClipRect(ImVec2(item.clip.x, item.clip.y), ImVec2(item.clip.xMax(), item.clip.yMax()), true);
        if (item.kind == DrawItem::Kind::Image) {
            ImVec2 lo(item.rect.x, item.rect.y), hi(item.rect.xMax(), item.rect.yMax());
            unsigned id = item.sprite.empty() ? 0 : texture(resources, item.sprite);
            if (id) draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)), lo, hi, ImVec2(0, 0), ImVec2(1, 1), colour(item.color));
            else draw->AddRectFilled(lo, hi, colour(item.color));
        } else if (item.element != editedText) {
            for (const DrawTextRun& run : item.runs) {
                if (run.text.empty()) continue;
                ImFont* f = font(run.bold, run.italic, run.fontSize);
                // Runs are placed by their line box; the glyphs sit in its middle.
                float y = run.position.y + run.fontSize * (kLineHeight - 1.0f) * 0.5f;
                draw->AddText(f, run.fontSize, ImVec2(run.position.x, y), colour(run.color), run.text.c_str(),
                              run.text.c_str() + run.text.size());
            }
        }
        draw->PopClipRect();
    }
}

namespace {

ImVec2 im(glm::vec2 v) { return ImVec2(v.x, v.y); }

// A picture drawn in `rect` with `border` pixels of it kept unscaled at each side.
void nineSlice(ImDrawList* draw, ImTextureID id, const Rect& rect, float border, glm::vec2 pictureSize, ImU32 tint) {
    if (border <= 0 || pictureSize.x <= 0 || pictureSize.y <= 0) {
        draw->AddImage(id, ImVec2(rect.x, rect.y), ImVec2(rect.xMax(), rect.yMax()), ImVec2(0, 0), ImVec2(1, 1), tint);
        return;
    }
    // Borders shrink together when the rectangle is smaller than both of them.
    float bx = std::min(border, rect.width * 0.5f), by = std::min(border, rect.height * 0.5f);
    const float xs[4] = {rect.x, rect.x + bx, rect.xMax() - bx, rect.xMax()};
    const float ys[4] = {rect.y, rect.y + by, rect.yMax() - by, rect.yMax()};
    const float us[4] = {0, border / pictureSize.x, 1 - border / pictureSize.x, 1};
    const float vs[4] = {0, border / pictureSize.y, 1 - border / pictureSize.y, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (xs[c + 1] > xs[c] && ys[r + 1] > ys[r])
                draw->AddImage(id, ImVec2(xs[c], ys[r]), ImVec2(xs[c + 1], ys[r + 1]), ImVec2(us[c], vs[r]),
                               ImVec2(us[c + 1], vs[r + 1]), tint);
}

}  // namespace

void UiRenderer::drawGuiText(const gui::DrawCommand& c) {
    if (c.text.empty()) return;
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    float size = c.style.fontSize > 0 ? static_cast<float>(c.style.fontSize) : 16.0f;
    ImFont* f = font(false, false, size);
    if (!f) return;
    const char* b = c.text.c_str();
    ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0.0f, b, b + c.text.size());
    glm::vec2 free = glm::vec2(c.rect.width, c.rect.height) - glm::vec2(extent.x, extent.y);
    glm::vec2 at = glm::vec2(c.rect.x, c.rect.y) + glm::max(free, glm::vec2(0.0f)) * alignmentFraction(c.style.alignment);
    draw->PushClipRect(ImVec2(c.rect.x, c.rect.y), ImVec2(c.rect.xMax(), c.rect.yMax()), true);
    draw->AddText(f, size, im(at), colour(c.style.textColor), b, b + c.text.size());
    draw->PopClipRect();
}

void UiRenderer::drawGui(std::span<const gui::DrawCommand> commands, Resources& resources) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    auto picture = [&](const std::string& path) {
        unsigned id = texture(resources, path);
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id));
    };
    for (const gui::DrawCommand& c : commands) {
        ImU32 tint = colour(c.tint);
        if (c.kind != gui::DrawCommand::Kind::Texture) {
            const GuiStyle& st = c.style;
            if (!st.background.empty()) {
                if (texture(resources, st.background)) {
                    auto tex = resources.texture(st.background);
                    nineSlice(draw, picture(st.background), c.rect, static_cast<float>(st.border),
                              tex ? glm::vec2(tex->width, tex->height) : glm::vec2(0.0f), tint);
                }
            } else if (st.backgroundColor.a > 0) {
                draw->AddRectFilled(ImVec2(c.rect.x, c.rect.y), ImVec2(c.rect.xMax(), c.rect.yMax()),
                                    colour(st.backgroundColor * c.tint));
            }
        }
        if (!c.texture.empty() && texture(resources, c.texture)) {
            // Pictures drawn on their own are not tinted by the pass's background colour.
            ImU32 ink = c.kind == gui::DrawCommand::Kind::Texture ? IM_COL32_WHITE : tint;
            draw->AddImage(picture(c.texture), ImVec2(c.imageRect.x, c.imageRect.y),
                           ImVec2(c.imageRect.xMax(), c.imageRect.yMax()), ImVec2(0, 0), ImVec2(1, 1), ink);
        } else if (c.kind != gui::DrawCommand::Kind::Texture) {
            drawGuiText(c);
        }
    }
}

void UiRenderer::editFocusedField(const DrawList& list) {
    const FocusedInput& in = list.focusedInput;
    bool wasActive = textBoxActive_;
    textBoxActive_ = false;
    if (!in.field) {
        editing_ = nullptr;
        return;
    }
    bool fresh = in.field != editing_;
    // While the box is being edited its own buffer is the truth; otherwise the field's text.
    if (fresh || !wasActive) editBuffer_ = in.text;
    editing_ = in.field;
    float size = in.fontSize > 0 ? in.fontSize : 16.0f;
    ImFont* f = font(false, false, size);
    // The box lies where the field shows its text, in that text's colour.
    Rect box = in.rect;
    glm::vec4 ink(0.15f, 0.15f, 0.15f, 1.0f);
    const Text* shown = in.field->textComponentText();
    for (const DrawItem& item : list.items)
        if (shown && item.element == shown->object()) {
            box = item.rect;
            ink = item.color;
        }
    bool multiLine = in.field->lineType != LineType::SingleLine;
    float padY = multiLine ? 2.0f : std::max(0.0f, (box.height - size) * 0.5f);
    ImGui::SetNextWindowPos(ImVec2(box.x, box.y));
    ImGui::SetNextWindowSize(ImVec2(std::max(box.width, 8.0f), std::max(box.height, size + 4.0f)));
    ImGui::SetNextWindowBgAlpha(0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, padY));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(ink.r, ink.g, ink.b, ink.a));
    if (fresh) ImGui::SetNextWindowFocus();
    ImGui::Begin("##field", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground);
    ImGui::PushFont(f);
    ImGui::SetWindowFontScale(size / f->FontSize);
    if (fresh) ImGui::SetKeyboardFocusHere();
    bool changed = false;
    bool entered = false;
    if (multiLine) {
        changed = ImGui::InputTextMultiline("##text", &editBuffer_, ImVec2(-1, -1), ImGuiInputTextFlags_AutoSelectAll);
    } else {
        ImGui::SetNextItemWidth(-1);
        entered = ImGui::InputText("##text", &editBuffer_, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        changed = editBuffer_ != in.text;
    }
    textBoxActive_ = ImGui::IsItemActive();
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    InputField* field = in.field;
    if ((changed || entered) && editBuffer_ != field->text()) field->setText(editBuffer_);
    if (entered) field->submit();
}

void UiRenderer::draw(const Scene* scene, Resources& resources, glm::vec2 drawable) {
    if (!initialised_) return;
    ImGui::SetCurrentContext(context_);
    DrawList list;
    if (scene) list = collectDrawList(*scene, drawable);
    const std::vector<gui::DrawCommand>& guiCommands = gui::commands();
    noteMissingGlyphs(list, guiCommands);
    if (cjkPending_) {
        cjkPending_ = false;
        buildFonts();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The interface is laid out in drawable pixels: make ImGui's screen the same.
    ImGuiIO& io = ImGui::GetIO();
    glm::vec2 windowSize = window_->windowSize();
    glm::vec2 scale = windowSize.x > 0 && windowSize.y > 0 ? drawable / windowSize : glm::vec2(1.0f);
    io.DisplaySize = ImVec2(drawable.x, drawable.y);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x * scale.x, io.MousePos.y * scale.y);
    ImGui::NewFrame();
    // The widgets go where the pass asked for them (over a chart), else under the pass.
    std::span<const gui::DrawCommand> pass(guiCommands);
    const size_t under = std::min(gui::interfaceIndex(), pass.size());
    drawGui(pass.first(under), resources);
    drawList(list, resources);
    drawGui(pass.subspan(under), resources);
    editFocusedField(list);
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    drawCommands_ = 0;
    for (int i = 0; i < data->CmdListsCount; ++i) drawCommands_ += data->CmdLists[i]->CmdBuffer.Size;
    ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace vireo::desktop
