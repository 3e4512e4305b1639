/*
 * Paints the game's canvases, and a loading screen, into ImGui's background draw list. loadFonts
 * comes first, as it builds the glyph atlas and sets the folder and pixel scale that sprites use.
 * Each paint stores the screen height, time and pressed element, then walks every root canvas
 * depth first; an element draws its own graphics before its children and turns the finished
 * vertices last. Sprites are loaded on first use and kept as a chain of halved textures, while
 * texts are laid out per paint and drawn from a ready picture where one is found, else glyph by
 * glyph.
 */
#include "app/desktop/screen_painter.h"

#include "app/desktop/interface_renderer.h"
#include "app/desktop/sprites.h"
#include "platform/ui/contrast.h"
#include "platform/ui/lists.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/screen_input.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <numbers>

namespace throng {

namespace {

// Latin, Arabic with both presentation-form blocks (what FriBidi's shaping produces), and the
// punctuation and symbols the game's texts use: arrows (↑ ↓), geometric shapes (the ▶ of the
// video offers) and miscellaneous symbols (♪).
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0600, 0x06FF, 0x2000, 0x206F, 0x20AC,
                                0x20AC, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                0xFB50, 0xFDFF, 0xFE70, 0xFEFF, 0xFFFD, 0xFFFD, 0};

// Font sizes in the atlas, logical pixels; a text uses the smallest at least its size.
constexpr float kFontSizes[] = {20, 40, 80};

// What a pressed or switched-off button does to its graphic.
const Color kPressedTint{0.78f, 0.78f, 0.78f, 1.0f};
const Color kDisabledTint{0.78f, 0.78f, 0.78f, 0.5f};

// Size asked of loadSprite for a sprite's largest level; texture() makes the smaller ones by
// halving it.
constexpr int kSpriteSize = 256;

ImU32 toImColor(const Color& c) {
    auto channel = [](float v) { return ImU32(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return channel(c.x) | channel(c.y) << 8 | channel(c.z) << 16 | channel(c.w) << 24;
}

// The assets' own font wins over the system's. The error_code form of is_regular_file makes an
// unreadable or absent path count as no match instead of throwing; an empty path tells loadFonts
// that neither exists.
std::filesystem::path findFont(const std::filesystem::path& assets) {
    std::error_code ec;
    for (const std::filesystem::path& candidate :
         {assets / "fonts" / "DejaVuSans.ttf",
          std::filesystem::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")})
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    return {};
}

// The colour an outline draws around something of colour `inside`.
Color outlineColour(const Outline& outline, Color inside) {
    if (!outline.contrasting) return outline.effectColor;
    const Color ink = contrastingInk(inside);
    return {ink.x, ink.y, ink.z, outline.effectColor.w};
}

// A screen rect (origin bottom left) in ImGui's coordinates (origin top left).
struct Box {
    ImVec2 min;
    ImVec2 max;
};

// Flips y, so the rect's top edge becomes the box's min: on a screen 1280 high, a rect with y 100
// and height 50 gives a box from 1130 down to 1180.
Box toBox(const Rect& r, float screenHeight) {
    return {{r.x, screenHeight - r.y - r.h}, {r.x + r.w, screenHeight - r.y}};
}

// A textured fan from the centre, clockwise from the top, covering `amount` of a full turn.
void addRadialFill(ImDrawList& list, ImTextureID texture, const Box& box, ImVec2 uv0, ImVec2 uv1,
                   float amount, ImU32 color) {
    // A full turn takes 48 triangles of 7.5 degrees and a quarter takes 12; the floor of 2 keeps a
    // tiny amount from giving no triangles.
    const int segments = std::max(2, int(std::ceil(48 * amount)));
    const ImVec2 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f};
    const ImVec2 half{(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f};
    auto pointAt = [&](float turn, ImVec2& pos, ImVec2& uv) {
        const float angle = turn * 2 * std::numbers::pi_v<float>;
        float dx = std::sin(angle), dy = -std::cos(angle);
        // Out to the square's edge rather than the circle, so a full fill covers the whole sprite.
        const float reach = 1.0f / std::max(std::abs(dx), std::abs(dy));
        // Scales the unit direction until its longer part is 1: at 45 degrees (0.707, -0.707)
        // becomes (1, -1), the top right corner. The same pair then places the texture coordinate,
        // so the sprite is cut by the fan and not squeezed into it.
        dx *= reach, dy *= reach;
        pos = {centre.x + dx * half.x, centre.y + dy * half.y};
        uv = {uv0.x + (dx * 0.5f + 0.5f) * (uv1.x - uv0.x), uv0.y + (dy * 0.5f + 0.5f) * (uv1.y - uv0.y)};
    };
    const ImVec2 uvCentre{(uv0.x + uv1.x) * 0.5f, (uv0.y + uv1.y) * 0.5f};
    list.PushTextureID(texture);
    // PrimVtx writes one vertex and one index without checking space, so the reservation must
    // match the three calls per segment below exactly.
    list.PrimReserve(segments * 3, segments * 3);
    for (int i = 0; i < segments; ++i) {
        ImVec2 a, ua, b, ub;
        pointAt(amount * float(i) / float(segments), a, ua);
        pointAt(amount * float(i + 1) / float(segments), b, ub);
        list.PrimVtx(centre, uvCentre, color);
        list.PrimVtx(a, ua, color);
        list.PrimVtx(b, ub, color);
    }
    list.PopTextureID();
}

} // namespace

// Deletes GL textures, so the context that made them must still be current. Sprites that failed to
// load have an entry with no levels and are passed over.
ScreenPainter::~ScreenPainter() {
    for (auto& [name, t] : textures_)
        if (!t.levels.empty()) glDeleteTextures(GLsizei(t.levels.size()), t.levels.data());
}

// Takes the size in framebuffer pixels that the whole sprite would cover. Needs at least one
// level, which holds for each texture that texture() returns.
GLuint ScreenPainter::Texture::forPixels(float wide, float high) const {
    return levels[spriteLevelFor(width, height, levels.size(), wide, high)];
}

// Can be called again, for instance when the pixel scale changes. False comes with a reason in
// `problem`, yet the painter may still have fonts to draw with: ImGui's default one, or an atlas
// larger than the context takes.
bool ScreenPainter::loadFonts(const std::filesystem::path& assetFolder, float framebufferScale,
                              int maxTextureSize, std::string& problem) {
    assetFolder_ = assetFolder;
    pixelsPerLogical_ = framebufferScale;
    ImGuiIO& io = ImGui::GetIO();
    // Clearing the atlas frees its ImFont objects, so fonts_ must drop its pointers too, and the
    // text pictures go because their texts are identified by font pointer.
    io.Fonts->Clear();
    fonts_.clear();
    pictures_.clear();
    const std::filesystem::path file = findFont(assetFolder);
    if (file.empty()) {
        problem = "no DejaVuSans.ttf in " + (assetFolder / "fonts").string() +
                  " or /usr/share/fonts/truetype/dejavu (install fonts-dejavu-core); using ImGui's own font";
        fonts_.push_back(io.Fonts->AddFontDefault());
        return false;
    }
    // The atlas is one texture, so it must fit the context's largest (OpenGL ES 3.0 promises only
    // 2048 texels a side): where it does not, the glyphs are rasterised at fewer pixels, softer on
    // a sharp screen but never missing.
    constexpr float kSoftestRaster = 0.25f;
    // Tries ever smaller rasters until the atlas fits. From scale 2 that is 2, 1.6, 1.28 and so on
    // down to about 0.27, where the next step would fall under 0.25 and the loop gives up.
    for (float raster = framebufferScale;; raster *= 0.8f) {
        io.Fonts->Clear();
        fonts_.clear();
        // A fixed width leaves the height as the side that grows with the glyphs, and the check
        // after Build tests both.
        io.Fonts->TexDesiredWidth = std::min(4096, maxTextureSize);
        for (float size : kFontSizes) {
            ImFontConfig config;
            config.OversampleH = size < 30 ? 2 : 1;
            config.OversampleV = 1;
            // Rasterised at framebuffer pixels, drawn at logical ones.
            config.RasterizerMultiply = 1.0f;
            // At raster 2 the 40 pixel font is rasterised at 80 and given Scale 0.5, so FontSize
            // times Scale is 40 again, the logical size that fontFor compares.
            ImFont* font = io.Fonts->AddFontFromFileTTF(file.c_str(), size * raster, &config, kGlyphRanges);
            if (!font) {
                problem = "cannot read the font " + file.string();
                fonts_.push_back(io.Fonts->AddFontDefault());
                return false;
            }
            font->Scale = 1.0f / raster;
            fonts_.push_back(font);
        }
        // Built here rather than left to the first frame, because the atlas's real width and
        // height are known only afterwards.
        if (!io.Fonts->Build()) {
            problem = "cannot rasterise the font " + file.string();
            return false;
        }
        if (io.Fonts->TexWidth <= maxTextureSize && io.Fonts->TexHeight <= maxTextureSize) return true;
        // The fonts of this last try stay loaded, so layout still works from their glyph widths
        // even when the texture cannot be made.
        if (raster * 0.8f < kSoftestRaster) {
            problem = "the interface font needs a " + std::to_string(io.Fonts->TexWidth) + " x " +
                      std::to_string(io.Fonts->TexHeight) + " texture, more than this context's " +
                      std::to_string(maxTextureSize) + " texels a side; its text may not draw";
            return false;
        }
    }
}

// True when all the loaded sizes have the glyph, since a text may use any of them. A space counts
// although it has no visible shape; codepoints above 0xFFFF and an empty font list give false.
bool ScreenPainter::drawsGlyph(char32_t codepoint) const {
    if (codepoint > 0xFFFF) return false;
    for (ImFont* font : fonts_) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(codepoint));
        if (!glyph || (!glyph->Visible && codepoint != U' ')) return false;
    }
    return !fonts_.empty();
}

// Relies on fonts_ being in rising size order. A 28 pixel text gets the 40 font and a 72 pixel one
// the 80; anything larger stretches the last. The 1% slack keeps rounding in Scale from pushing an
// exact 40 up to 80. Before loadFonts it falls back to ImGui's current font.
ImFont* ScreenPainter::fontFor(float size) const {
    if (fonts_.empty()) return ImGui::GetFont();
    for (ImFont* f : fonts_)
        if (f->FontSize * f->Scale >= size * 0.99f) return f;
    return fonts_.back();
}

// Measures with the same font that paintText draws with, so line breaks and glyph places agree.
// Advances are stored at the raster size: a 28 pixel text at raster 2 uses the 40 font with
// FontSize 80, so each advance is multiplied by 0.35. Codepoints above 0xFFFF take the fallback
// width.
TextLayout ScreenPainter::layout(const Text& text, float width) const {
    const ImFont* font = fontFor(float(text.fontSize));
    const float scale = float(text.fontSize) / font->FontSize;
    const GlyphAdvance advance = [&](char32_t c) {
        return c <= 0xFFFF ? font->GetCharAdvance(ImWchar(c)) * scale : font->FallbackAdvanceX * scale;
    };
    const std::vector<TextRun> runs =
        text.richText ? parseRichText(text.text, text.color) : std::vector<TextRun>{{text.text, text.color}};
    return layoutText(runs, advance, width);
}

// Loads a sprite on first request, so GL must be current while painting. Null means the sprite
// could not be loaded, and the callers then draw a plain coloured shape.
const ScreenPainter::Texture* ScreenPainter::texture(std::string_view name) {
    if (auto it = textures_.find(name); it != textures_.end())
        return it->second.levels.empty() ? nullptr : &it->second;
    // The entry is made before loading and stays without levels on failure, so a missing sprite is
    // looked for once and listed once in missingSprites_, not again each frame.
    Texture& t = textures_[std::string(name)];
    SpriteImage image = loadSprite(assetFolder_, name, kSpriteSize);
    if (!image) {
        missingSprites_.emplace_back(name);
        return nullptr;
    }
    t.width = image.width;
    t.height = image.height;
    // Down to a few texels: the smallest sprites on screen are a couple of dozen pixels.
    constexpr int kSmallestLevel = 8;
    // Pixel rows are packed without padding; GL's default alignment of 4 would skew images whose
    // rows are not a multiple of 4 bytes long.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Each level is a texture of its own, chosen by forPixels, rather than a mipmap. A 256 x 256
    // sprite gives 256, 128, 64, 32, 16 and 8; a 256 x 128 one stops at 16 x 8, as the shorter
    // side decides.
    while (true) {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        setTextureSampling(GL_LINEAR);
        if (const std::vector<std::uint8_t> coverage = whiteCoverage(image); !coverage.empty())
            uploadCoverage(image.width, image.height, coverage.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.rgba.data());
        t.levels.push_back(id);
        if (image.width / 2 < kSmallestLevel || image.height / 2 < kSmallestLevel) break;
        image = halvedSprite(image);
    }
    return &t;
}

// Hands the renderer to the same store that paintText searches; a text with no picture there is
// drawn from its glyphs meanwhile.
void ScreenPainter::makeTextPictures(InterfaceRenderer& renderer) {
    pictures_.make(renderer);
}

// Gathers the canvases itself, for callers that have not already walked the world this frame.
void ScreenPainter::paint(const World& world) {
    std::vector<Canvas*> canvases;
    world.findAll(canvases);
    paint(world, canvases);
}

// Sets up what the whole walk reads: screenHeight_ for flipping y, time_ for the caret and
// pressed_ for button tints. These must be set before the first paintTree.
void ScreenPainter::paint(const World& world, const std::vector<Canvas*>& all) {
    pictures_.beginFrame(ImGui::GetIO().DisplayFramebufferScale.x);
    screenHeight_ = world.screen.height;
    time_ = float(world.time.unscaledTime());
    ImDrawList& list = *ImGui::GetBackgroundDrawList();

    const SceneObject* caretView = nullptr;
    // Cleared on each paint, so an element pressed in an earlier frame is not compared against
    // once the input service is gone.
    pressed_ = nullptr;
    if (const auto* input = world.findService<ScreenInput>()) {
        pressed_ = input->pressedElement();
        // The caret blinks on unscaled time, shown for the first 0.55 of each second: at 3.2 s it
        // is drawn, at 3.7 s it is not.
        if (const TextInput* field = input->focused(); field && std::fmod(time_, 1.0f) < 0.55f)
            if (const Text* view = field->textView.get()) caretView = &view->object();
    }

    for (const Canvas* c : rootCanvasesInDrawOrder(all))
        paintTree(c->object(), list, caretView);
}

namespace {

// An element's turn in the screen's plane, degrees counter-clockwise (markers turn to point at
// what they mark).
float screenTurnDegrees(const SceneObject& object) {
    // Turns the x axis and reads its angle in the plane: a quarter turn about z carries (1, 0) to
    // (0, 1) and gives 90.
    const glm::vec3 x = object.localRotation * glm::vec3(1, 0, 0);
    return glm::degrees(std::atan2(x.y, x.x));
}

} // namespace

// Draws one element and everything under it, later children over earlier ones. An inactive or
// almost invisible element ends the walk here, its children included; alpha 0.002 is about half a
// step of the 255 in a colour channel.
void ScreenPainter::paintTree(const SceneObject& object, ImDrawList& list, const SceneObject* caretView) {
    if (!object.activeInHierarchy()) return;
    const float alpha = effectiveAlpha(object);
    if (alpha <= 0.002f) return;
    const Rect rect = screenRectOf(object);
    // Layout ignores turns, so an element and everything under it is drawn upright, then its
    // vertices are turned about its pivot; a child's own turn has been applied by then.
    const int firstVertex = list.VtxBuffer.Size;
    const float turn = screenTurnDegrees(object);
    const bool turned = std::abs(turn) > 0.01f;
    turned_ += turned; // a turned text is drawn glyph by glyph: its picture would be resampled
    const auto* outline = object.get<Outline>();
    if (outline && !outline->enabled()) outline = nullptr;

    // The tint reaches the button's own Image alone; its RawImage, its Text and its children keep
    // their colours. A disabled button takes its tint even while it is pressed.
    Color tint{1.0f};
    if (const auto* button = object.get<Button>()) {
        if (!button->interactable)
            tint = kDisabledTint;
        else if (pressed_ == &object)
            tint = kPressedTint;
    }
    if (const auto* image = object.get<Image>(); image && image->enabled())
        paintImage(list, *image, rect, image->color * tint * Color(1, 1, 1, alpha), outline);
    if (const auto* raw = object.get<RawImage>(); raw && raw->enabled())
        paintRawImage(list, *raw, rect, raw->color * Color(1, 1, 1, alpha));
    if (const auto* text = object.get<Text>(); text && text->enabled())
        paintText(list, *text, rect, alpha, outline, &object == caretView);

    // The element's own graphics are already drawn, so the clip applies to its children. Passing
    // true intersects it with the clip already in force, so a list inside another cannot draw
    // outside the outer one.
    const bool clips = object.get<ChildPlacement>() != nullptr;
    if (clips) {
        const Box box = toBox(rect, screenHeight_);
        list.PushClipRect(box.min, box.max, true);
    }
    for (const SceneObject* child : object.children())
        paintTree(*child, list, caretView);
    if (clips) list.PopClipRect();
    // turned_ counts the turned elements on the path from the root, so it must drop again before
    // siblings are drawn, or their texts would lose their pictures.
    turned_ -= turned;

    if (turned) {
        const auto* placement = object.get<ScreenRect>();
        const glm::vec2 pivot = placement ? placement->pivot : glm::vec2(0.5f);
        // The pivot is a share of the rect from its bottom left: 0.5 on a rect at x 100, 200 wide,
        // gives 200. It is worked out with y up and flipped afterwards.
        const glm::vec2 centre = rect.min() + glm::vec2(rect.w, rect.h) * pivot;
        const ImVec2 about{centre.x, screenHeight_ - centre.y};
        // ImGui's y runs down, so a counter-clockwise turn on screen is a clockwise one here.
        const float radians = glm::radians(-turn);
        const float c = std::cos(radians), s = std::sin(radians);
        // Covers all vertices added since firstVertex, the children's too. Turning 90 degrees
        // counter-clockwise gives c = 0 and s = -1, so a point 10 to the right of the pivot lands
        // 10 above it.
        for (int i = firstVertex; i < list.VtxBuffer.Size; ++i) {
            ImVec2& p = list.VtxBuffer[i].pos;
            const float dx = p.x - about.x, dy = p.y - about.y;
            p = {about.x + dx * c - dy * s, about.y + dx * s + dy * c};
        }
    }
}

// Fits the sprite, cuts it to its fill, then draws the outline's copies and the image over them.
// Without a sprite the same steps give a plain coloured shape.
void ScreenPainter::paintImage(ImDrawList& list, const Image& image, const Rect& rect, Color color,
                               const Outline* outline) {
    const Texture* tex = image.sprite ? texture(image.sprite.name) : nullptr;
    Rect r = rect;
    if (tex && image.preserveAspect && tex->width > 0 && tex->height > 0) {
        const float aspect = float(tex->width) / float(tex->height);
        // Shrinks the longer side and centres the result: a square sprite in a 200 x 100 rect
        // becomes 100 x 100, moved right by 50.
        if (r.w / r.h > aspect)
            r = {r.x + (r.w - r.h * aspect) * 0.5f, r.y, r.h * aspect, r.h};
        else
            r = {r.x, r.y + (r.h - r.w / aspect) * 0.5f, r.w, r.w / aspect};
    }
    // A horizontal fill keeps the left part and a vertical one the bottom. Texture v runs down, so
    // filling 0.25 upwards shows v from 0.75 to 1. The rect and the coordinates shrink together,
    // which crops the sprite instead of squashing it.
    const float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
    ImVec2 uv0{0, 0}, uv1{1, 1};
    if (image.fillMethod == FillMethod::Horizontal) {
        r.w *= fill;
        uv1.x = fill;
    } else if (image.fillMethod == FillMethod::Vertical) {
        r.h *= fill;
        uv0.y = 1 - fill;
    }
    // Must come before the level is chosen, as an empty fill would divide by a zero texture span
    // there. Without a fill method the amount is ignored, so 0 still draws the whole image.
    if (r.w <= 0 || r.h <= 0 || (fill <= 0 && image.fillMethod != FillMethod::None)) return;

    // The sprite's size that is at least as large as the part of it drawn here.
    const GLuint texture = tex ? tex->forPixels(r.w * pixelsPerLogical_ / (uv1.x - uv0.x),
                                                r.h * pixelsPerLogical_ / (uv1.y - uv0.y))
                               : 0;
    // Shared by the outline's copies and the image itself, so an outline follows a radial fill's
    // shape too.
    auto draw = [&](const Box& box, ImU32 c) {
        if (image.fillMethod == FillMethod::Radial && fill < 1) {
            const ImTextureID id = tex ? ImTextureID(std::intptr_t(texture)) : ImGui::GetIO().Fonts->TexID;
            // Without a sprite, sample the atlas's white pixel.
            const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
            addRadialFill(list, id, box, tex ? uv0 : white, tex ? uv1 : white, fill, c);
        } else if (tex) {
            list.AddImage(ImTextureID(std::intptr_t(texture)), box.min, box.max, uv0, uv1, c);
        } else {
            list.AddRectFilled(box.min, box.max, c);
        }
    };
    const Box box = toBox(r, screenHeight_);
    if (outline) {
        // The outline fades with the image, its alpha multiplied by the image's. Its four diagonal
        // copies go in first so that the image covers their middle, and the y offset is subtracted
        // because box coordinates run down.
        const Color effect = outlineColour(*outline, color) * Color(1, 1, 1, color.w);
        const glm::vec2 d = outline->effectDistance;
        for (glm::vec2 s : {glm::vec2(1, 1), glm::vec2(1, -1), glm::vec2(-1, 1), glm::vec2(-1, -1)})
            draw({{box.min.x + s.x * d.x, box.min.y - s.y * d.y},
                  {box.max.x + s.x * d.x, box.max.y - s.y * d.y}},
                 toImColor(effect));
    }
    draw(box, toImColor(color));
}

// Stretches the picture over the whole rect, with no aspect, fill or outline handling.
void ScreenPainter::paintRawImage(ImDrawList& list, const RawImage& image, const Rect& rect, Color color) {
    const Box box = toBox(rect, screenHeight_);
    if (const Texture* tex = image.texture ? texture(image.texture.name) : nullptr)
        list.AddImage(ImTextureID(std::intptr_t(
                          tex->forPixels(rect.w * pixelsPerLogical_, rect.h * pixelsPerLogical_))),
                      box.min, box.max, {0, 0}, {1, 1}, toImColor(color));
    else
        list.AddRectFilled(box.min, box.max, toImColor(color));
}

// Lays the text out, stamps its glyphs at whole pixels into drawnText_, then draws them as one
// picture or one by one, and the caret last.
void ScreenPainter::paintText(ImDrawList& list, const Text& text, const Rect& rect, float alpha,
                              const Outline* outline, bool caret) {
    // An empty text goes on when it has the caret, so a focused empty field still shows where
    // typing starts. The code below counts on the layout holding at least one line.
    if ((text.text.empty() && !caret) || text.fontSize <= 0) return;
    const float size = float(text.fontSize);
    const ImFont* font = fontFor(size);
    const TextLayout laid = layout(text, rect.w);
    const float lineHeight = size * 1.15f;
    // The last line takes its plain size and the ones before it the full spacing: three lines at
    // size 40 make 40 + 2 * 46 = 132.
    const float blockHeight = size + lineHeight * float(laid.lines.size() - 1);
    const Box box = toBox(rect, screenHeight_);
    // An opaque text ignores the alpha of its own colours, but the element's alpha is still
    // multiplied in afterwards, so it fades with its canvas.
    const auto ink = [&](Color c) { return text.opaque ? Color(c.x, c.y, c.z, 1.0f) : c; };
    // The alignment's value counts row by row, three to a row: 5 gives column 2 and row 1, which
    // is right and middle.
    const int a = int(text.alignment);
    const int column = a % 3, row = a / 3; // left/centre/right, upper/middle/lower
    float y = row == 0   ? box.min.y
              : row == 1 ? (box.min.y + box.max.y - blockHeight) * 0.5f
                         : box.max.y - blockHeight;

    // The glyphs as RenderChar places them, at whole pixels. A text moving by fractions of a pixel
    // changes them only where a glyph's place crosses a pixel, so it takes a few forms, each of
    // which gets its picture (text_pictures.h).
    TextPictures::Text& drawn = drawnText_;
    // One reused text whose glyph list is emptied but keeps its memory, so painting many texts
    // does not allocate each time.
    drawn.font = font;
    drawn.size = size;
    drawn.glyphs.clear();
    // The point RenderChar is given, whole pixels as it truncates them.
    const auto stamp = [&drawn](float atX, float atY, Color colour, char32_t codepoint) {
        drawn.glyphs.push_back({ImWchar(codepoint), std::int32_t(atX), std::int32_t(atY), toImColor(colour)});
    };
    for (const TextLine& line : laid.lines) {
        const float x = column == 0   ? box.min.x
                        : column == 1 ? (box.min.x + box.max.x - line.width) * 0.5f
                                      : box.max.x - line.width;
        // Each line's outline is stamped before its letters, since the glyphs are drawn in list
        // order and the later ones cover the earlier.
        if (outline) {
            const glm::vec2 d = outline->effectDistance;
            for (glm::vec2 s : {glm::vec2(1, 1), glm::vec2(1, -1), glm::vec2(-1, 1), glm::vec2(-1, -1)})
                for (const PlacedGlyph& g : line.glyphs)
                    stamp(x + g.x + s.x * d.x, y - s.y * d.y,
                          outlineColour(*outline, g.color) * Color(1, 1, 1, alpha), g.codepoint);
        }
        for (const PlacedGlyph& g : line.glyphs)
            if (g.codepoint <= 0xFFFF) stamp(x + g.x, y, ink(g.color) * Color(1, 1, 1, alpha), g.codepoint);
        y += lineHeight;
    }
    if (!drawn.glyphs.empty()) {
        // The text's glyphs from its first one, so the same text placed elsewhere finds its picture.
        const ImVec2 origin{float(drawn.glyphs[0].x), float(drawn.glyphs[0].y)};
        // Copied out before the loop, because the loop sets the first glyph to 0, 0. Glyphs at x
        // 105 and 117 become 0 and 12, and the origin adds 105 back when drawing.
        const std::int32_t originX = drawn.glyphs[0].x, originY = drawn.glyphs[0].y;
        for (TextPictures::Glyph& g : drawn.glyphs)
            g.x -= originX, g.y -= originY;
        // Inside any turned element the picture is not even looked for. A picture's corners are
        // relative to the first glyph, so it goes at the same origin.
        if (const TextPictures::Picture* picture = turned_ ? nullptr : pictures_.find(drawn)) {
            list.AddImage(picture->texture, {origin.x + picture->min.x, origin.y + picture->min.y},
                          {origin.x + picture->max.x, origin.y + picture->max.y}, picture->uv0, picture->uv1);
        } else {
            // RenderChar writes quads with font atlas coordinates, so the atlas has to be the
            // bound texture, whatever was drawn before.
            list.PushTextureID(ImGui::GetIO().Fonts->TexID);
            for (const TextPictures::Glyph& g : drawn.glyphs)
                font->RenderChar(&list, size, {origin.x + float(g.x), origin.y + float(g.y)}, g.color,
                                 g.codepoint);
            list.PopTextureID();
        }
    }
    // Stands after the last line's end, or before its left edge when the line runs right to left.
    if (caret) {
        const TextLine& last = laid.lines.back();
        const float lineX = column == 0   ? box.min.x
                            : column == 1 ? (box.min.x + box.max.x - last.width) * 0.5f
                                          : box.max.x - last.width;
        const float caretX = last.rightToLeft ? lineX - 2 : lineX + last.width + 2;
        // The loop above moved y one line beyond the last, so one line height is taken back. The
        // caret is 6% of the size wide but at least 2: 2.4 at size 40, and 2 at size 20.
        const float top = y - lineHeight;
        list.AddRectFilled({caretX, top + size * 0.05f},
                           {caretX + std::max(2.0f, size * 0.06f), top + size * 1.05f},
                           toImColor(ink(text.color) * Color(1, 1, 1, alpha)));
    }
}

// Needs no world, and works directly in ImGui's coordinates with y down. All sizes are logical
// pixels; the fonts may still be ImGui's own.
void ScreenPainter::paintLoading(glm::vec2 screenSize, float progress, std::string_view stage) {
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    const float barWidth = screenSize.x * 0.7f, barHeight = 28;
    const ImVec2 min{(screenSize.x - barWidth) * 0.5f, screenSize.y * 0.55f};
    const ImVec2 max{min.x + barWidth, min.y + barHeight};
    list.AddRectFilled(min, max, IM_COL32(255, 255, 255, 50), 14);
    // Any progress above 0 shows at least a round dot as wide as the bar is high, as a narrower
    // piece could not hold the corner radius of 14. On a 720 wide screen the bar is 504, so 1%
    // would be 5 and is drawn as 28.
    const float filled = std::clamp(progress, 0.0f, 1.0f);
    if (filled > 0)
        list.AddRectFilled(min, {min.x + std::max(barHeight, barWidth * filled), max.y},
                           IM_COL32(255, 214, 64, 255), 14);
    ImFont* title = fontFor(72);
    const char* name = "Throng";
    const ImVec2 titleSize = title->CalcTextSizeA(72, FLT_MAX, 0, name);
    list.AddText(title, 72, {(screenSize.x - titleSize.x) * 0.5f, screenSize.y * 0.4f}, IM_COL32_WHITE, name);
    ImFont* small = fontFor(28);
    // ImGui reads up to a terminating zero, which a string_view does not promise, so the text is
    // copied.
    const std::string label(stage);
    const ImVec2 labelSize = small->CalcTextSizeA(28, FLT_MAX, 0, label.c_str());
    list.AddText(small, 28, {(screenSize.x - labelSize.x) * 0.5f, max.y + 24}, IM_COL32(255, 255, 255, 200),
                 label.c_str());
}

} // namespace throng
