#pragma once
// Draws the screen-interface trees over the scene with Dear ImGui's draw lists: every active
// element under each Canvas (by sort order, then scene order), parents before children, in
// logical pixels of world.screen. It only draws; presses reach the engine through world.input.

#include "app/desktop/gl.h"
#include "app/desktop/text_layout.h"
#include "app/desktop/text_pictures.h"
#include "platform/core/world.h"
#include "platform/ui/layout.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace throng {

struct Canvas;
struct Text;
struct Image;
struct RawImage;
struct Outline;
class InterfaceRenderer;

class ScreenPainter {
public:
    ScreenPainter() = default;
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    // Adds the interface font to ImGui's atlas at sizes that stay sharp at this many framebuffer
    // pixels per logical pixel, in one atlas of at most `maxTextureSize` texels a side (the
    // context's GL_MAX_TEXTURE_SIZE), built here. Call after ImGui's context exists, outside a
    // frame; calling it again replaces the fonts (the renderer must then upload the atlas again).
    // False with a reason when no font file could be read (ImGui's own font is used then) or the
    // atlas does not fit even at its softest.
    bool loadFonts(const std::filesystem::path& assetFolder, float framebufferScale, int maxTextureSize,
                   std::string& problem);

    // Draws every screen tree of the world into ImGui's background list for this frame.
    void paint(const World& world);
    // The same with the canvases of this frame's walk over the world (SceneCensus), in scene order.
    void paint(const World& world, const std::vector<Canvas*>& canvases);
    // Makes the pictures of the texts that stayed the same since the frame before (text_pictures.h),
    // which the next paint() draws. Call before the frame's drawing starts, outside ImGui's frame.
    void makeTextPictures(InterfaceRenderer& renderer);
    // A loading screen: a bar filled to `progress` (0..1) and what is being done.
    void paintLoading(glm::vec2 screenSize, float progress, std::string_view stage);

    // A text laid out as it is drawn (font size and wrapping), for tests and pixel checks.
    TextLayout layout(const Text& text, float width) const;
    // Whether every loaded font size has its own glyph for the code point (not the fallback
    // box). The atlas must have been built (the renderer's upload or ImFontAtlas::Build).
    bool drawsGlyph(char32_t codepoint) const;
    // Sprite names that could not be found, once each.
    const std::vector<std::string>& missingSprites() const { return missingSprites_; }

private:
    // A picture at its own size and halved again and again, each size a texture of its own: a
    // sprite is drawn from the smallest that is at least as large as it appears, with plain
    // bilinear filtering, which a software rasteriser fills at about two thirds of the cost of
    // blending two sizes of a mipmap per pixel.
    struct Texture {
        std::vector<GLuint> levels; // the largest first
        int width = 0;
        int height = 0;
        // The texture to draw at this many framebuffer pixels across and down.
        GLuint forPixels(float wide, float high) const;
    };

    ImFont* fontFor(float size) const;
    const Texture* texture(std::string_view name);
    void paintTree(const SceneObject& object, ImDrawList& list, const SceneObject* caretView);
    void paintImage(ImDrawList& list, const Image& image, const Rect& rect, Color color,
                    const Outline* outline);
    void paintRawImage(ImDrawList& list, const RawImage& image, const Rect& rect, Color color);
    void paintText(ImDrawList& list, const Text& text, const Rect& rect, float alpha, const Outline* outline,
                   bool caret);

    std::filesystem::path assetFolder_;
    float pixelsPerLogical_ = 1; // framebuffer pixels per logical pixel, as the fonts were made for
    std::vector<ImFont*> fonts_; // by size, smallest first
    float screenHeight_ = 1280;
    float time_ = 0;
    const SceneObject* pressed_ = nullptr; // the element the pointer is held on this frame
    std::map<std::string, Texture, std::less<>> textures_;
    TextPictures pictures_;
    TextPictures::Text drawnText_; // the text being painted, kept for its storage
    int turned_ = 0;               // turned elements around the one being painted
    std::vector<std::string> missingSprites_;
};

} // namespace throng
