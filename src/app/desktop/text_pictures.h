#pragma once
// Texts that stay the same from one frame to the next, kept as pictures in one texture: a software
// rasteriser then fills one quad for such a text instead of a quad for each glyph and for each of
// its outline copies, which cost it every 4 x 4 block they touch.
//
// A text is known by its glyphs as drawn: code point, whole-pixel place from its first glyph,
// colour, in drawing order, with the font and size; so a text moved by whole pixels is the same
// text, and one moving by fractions of a pixel takes a few forms (as each glyph's place crosses a
// pixel), each with a picture of its own. A text drawn the same in two frames gets a picture,
// made at the start of the next frame (before the scene's draws, while the rasterisers idle) by
// drawing those glyphs into the texture with the same blending, which leaves the colours there
// premultiplied by their coverage; drawn texel on pixel with "one, one minus source alpha", the
// picture gives the pixels of the glyphs drawn one by one (to a level or two, from the rounding of
// the texture's bytes). A text that changes every frame never gets one. Pictures need a whole
// number of framebuffer pixels per logical pixel; at other densities texts go glyph by glyph.

#include "app/desktop/gl.h"

#include <cstdint>
#include <imgui.h>
#include <unordered_map>
#include <vector>

namespace throng {

class InterfaceRenderer;

class TextPictures {
public:
    // One glyph as a text draws it: the point ImFont::RenderChar is given, in whole logical pixels
    // from the text's origin.
    struct Glyph {
        ImWchar codepoint = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        ImU32 color = 0;
        bool operator==(const Glyph&) const = default;
    };
    struct Text {
        const ImFont* font = nullptr;
        float size = 0; // logical pixels, as given to RenderChar
        std::vector<Glyph> glyphs;
        bool operator==(const Text&) const = default;
    };
    // Where a text's picture is: its box from the text's origin, logical pixels, and the texture's
    // coordinates of that box.
    struct Picture {
        ImTextureID texture = nullptr;
        ImVec2 min, max;
        ImVec2 uv0, uv1;
    };

    TextPictures() = default;
    ~TextPictures();
    TextPictures(const TextPictures&) = delete;
    TextPictures& operator=(const TextPictures&) = delete;

    // Starts a frame drawn at this many framebuffer pixels per logical pixel; a new density drops
    // every picture.
    void beginFrame(float framebufferScale);
    // The text's picture, or null: then the caller draws its glyphs, and a text seen the frame
    // before too is queued to have its picture made.
    const Picture* find(const Text& text);
    // Makes the queued pictures with the renderer, into the texture (made on first use). Needs the
    // GL context and ImGui's; leaves the bound framebuffer, viewport, scissor and clear colour as
    // it found them.
    void make(InterfaceRenderer& renderer);
    // Drops every picture (the fonts changed).
    void clear();

    // The texture's size, texels each way.
    static constexpr int kTextureSize = 1024;
    // Texels kept clear around each picture.
    static constexpr int kGap = 1;

private:
    struct Entry {
        Text text;
        std::int64_t lastSeen = 0;
        bool queued = false;
        bool pictured = false;
        bool glyphByGlyph = false; // draws nothing, or is larger than the texture
        Picture picture;
        ImVec2 boxMin, boxMax; // the glyphs' box from the text's origin, whole logical pixels
        ImVec2 at;             // the picture's top left corner in the texture, logical pixels
    };
    void measure(Entry& entry) const;
    int texelsPerSide() const;
    bool makeTexture();
    // Puts the entry's picture in the texture's free space; false when it is full.
    bool place(Entry& entry);
    void dropPictures();
    void dropUnseen();

    float scale_ = 0;          // framebuffer pixels per logical pixel; 0 while pictures are off
    bool broken_ = false;      // the context cannot draw into the texture
    bool needsClear_ = true;   // the texture holds pictures no entry has any more
    GLint maxTextureSize_ = 0; // the context's, once the texture is made
    std::int64_t frame_ = 0;
    std::int64_t fullUntil_ = 0; // the texture is not emptied to make room before this frame
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::vector<std::uint64_t> queue_;
    // Shelves filled left to right, in texels from the texture's top.
    int shelfTop_ = 0;
    int shelfHeight_ = 0;
    int shelfX_ = 0;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
    ImDrawList* list_ = nullptr; // the glyphs of the pictures being made
};

} // namespace throng
