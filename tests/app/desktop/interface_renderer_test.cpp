// The interface renderer and the GL error check in a real context of the kind this build's window
// tests use (OpenGL ES 3.0 for the clang preset, 3.3 core otherwise), made offscreen by SDL so no
// display is needed: ImGui's commands land where their clip rectangles say, large lists keep
// their vertices apart, drawing in runs by fill gives the picture of one textured blended draw,
// a one-channel picture draws as the white one it keeps the alpha of, a text's picture gives the
// pixels of its glyphs, the state found is the state left, and the
// check names what went wrong.

#include "app/desktop/gl_check.h"
#include "app/desktop/interface_renderer.h"
#include "app/desktop/sprites.h"
#include "app/desktop/text_pictures.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <imgui.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace throng {
namespace {

#ifdef THRONG_TEST_GLES
constexpr bool kGles = true;
#else
constexpr bool kGles = false;
#endif

constexpr int kSize = 64; // the window's pixels each way

class OffscreenContext : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGles ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            kGles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
        window_ = SDL_CreateWindow("test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        ASSERT_EQ(version.starts_with("OpenGL ES"), kGles) << version;
    }
    void TearDown() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    static glm::ivec3 pixel(int x, int yFromTop) {
        unsigned char rgba[4] = {};
        glReadPixels(x, kSize - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    static void clear() {
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

class Interface : public OffscreenContext {
protected:
    void SetUp() override {
        OffscreenContext::SetUp();
        if (HasFatalFailure()) return;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        renderer_ = std::make_unique<InterfaceRenderer>();
        std::string problem;
        ASSERT_TRUE(renderer_->init(problem)) << problem;
        check_ = std::make_unique<GlErrorCheck>();
    }
    void TearDown() override {
        // Nothing the renderer did raised an error.
        if (check_) {
            EXPECT_EQ(check_->checkpoint("the test").size(), 0u);
        }
        check_.reset();
        renderer_.reset();
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
        OffscreenContext::TearDown();
    }

    // One ImGui frame over a display of `display` logical pixels at `scale` framebuffer pixels each;
    // `paint` fills the background list.
    template <typename Paint>
    void drawFrame(float display, float scale, Paint paint) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {display, display};
        io.DisplayFramebufferScale = {scale, scale};
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        paint(*ImGui::GetBackgroundDrawList());
        ImGui::Render();
        renderer_->draw(*ImGui::GetDrawData());
    }

    std::unique_ptr<InterfaceRenderer> renderer_;
    std::unique_ptr<GlErrorCheck> check_;
};

struct ClipCase {
    const char* name;
    float display; // logical pixels each way
    float scale;   // framebuffer pixels per logical pixel
};

class InterfaceClip : public Interface, public ::testing::WithParamInterface<ClipCase> {};

// A red square over the whole display, clipped to the middle half of its upper half, with a green
// one drawn unclipped after it in the top left corner.
TEST_P(InterfaceClip, EachCommandDrawsOnlyInsideItsClipRectangle) {
    const ClipCase c = GetParam();
    clear();
    const float d = c.display;
    drawFrame(d, c.scale, [&](ImDrawList& list) {
        list.PushClipRect({d * 0.25f, d * 0.125f}, {d * 0.75f, d * 0.5f});
        list.AddRectFilled({0, 0}, {d, d}, IM_COL32(255, 0, 0, 255));
        list.PopClipRect();
        list.AddRectFilled({0, 0}, {d * 0.125f, d * 0.125f}, IM_COL32(0, 255, 0, 255));
    });
    const glm::ivec3 red{255, 0, 0}, green{0, 255, 0}, black{0, 0, 0};
    const struct {
        int x, y;
        glm::ivec3 expected;
        const char* where;
    } points[] = {
        {32, 20, red, "the clip's middle"},
        {17, 9, red, "just inside the clip's top left"},
        {46, 30, red, "just inside the clip's bottom right"},
        {14, 20, black, "left of the clip"},
        {32, 34, black, "below the clip"},
        {32, 5, black, "above the clip"},
        {32, 50, black, "the lower half"},
        {3, 3, green, "the unclipped corner"},
        {60, 3, black, "the top right corner"},
    };
    for (const auto& p : points)
        EXPECT_EQ(pixel(p.x, p.y), p.expected) << p.where << " at (" << p.x << ", " << p.y << ")";
}

INSTANTIATE_TEST_SUITE_P(Scales, InterfaceClip,
                         ::testing::Values(ClipCase{"OnePixelEach", 64, 1}, ClipCase{"HighDensity", 32, 2}),
                         [](const auto& suite) { return std::string(suite.param.name); });

TEST_F(Interface, TextureAndVertexColourMultiply) {
    clear();
    drawFrame(kSize, 1, [](ImDrawList& list) {
        // The atlas's white texel, tinted; then the same at half alpha over it.
        list.AddRectFilled({0, 0}, {32, 64}, IM_COL32(40, 120, 200, 255));
        list.AddRectFilled({32, 0}, {64, 64}, IM_COL32(255, 255, 255, 128));
    });
    const auto expectNear = [](glm::ivec3 actual, glm::ivec3 expected, const char* what) {
        const glm::ivec3 d = glm::abs(actual - expected);
        EXPECT_LE(std::max({d.x, d.y, d.z}), 2)
            << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
    };
    expectNear(pixel(16, 32), {40, 120, 200}, "the tinted white texel");
    expectNear(pixel(48, 32), {128, 128, 128}, "half-transparent white over black");
}

// Shapes filled from the atlas's white texel go out without the texture, opaque ones also without
// blending, and triangles with no alpha at any corner are left out. The picture must be the one
// that drawing every triangle textured and blended gives: the same shapes drawn again with the
// white texel's coordinates moved onto its neighbour, also white, which no run takes for plain.
// Random panels of every alpha, fringed rounded boxes, triangles fading to nothing at some
// corners, text and a picture of its own texture come one after another within commands and
// across clip rectangles, so every change of run meets every other.
TEST_F(Interface, DrawingInRunsGivesThePictureOfOneTexturedBlendedDraw) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* atlasPixels = nullptr;
    int atlasWidth = 0, atlasHeight = 0;
    atlas.GetTexDataAsRGBA32(&atlasPixels, &atlasWidth, &atlasHeight);
    const ImVec2 white = atlas.TexUvWhitePixel;
    const ImVec2 otherWhite{white.x + 1.0f / float(atlasWidth), white.y};
    const auto texel = [&](ImVec2 uv) {
        const int x = int(uv.x * float(atlasWidth)), y = int(uv.y * float(atlasHeight));
        const unsigned char* p =
            atlasPixels + (std::size_t(y) * std::size_t(atlasWidth) + std::size_t(x)) * 4;
        return glm::ivec4(p[0], p[1], p[2], p[3]);
    };
    ASSERT_EQ(texel(white), glm::ivec4(255)) << "the white texel is not white";
    ASSERT_EQ(texel(otherWhite), glm::ivec4(255)) << "the white texel's neighbour is not white";

    // A picture of its own: four texels of different colours and alphas.
    GLuint picture = 0;
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 40, 255, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);

    const auto paint = [&](ImDrawList& list, bool movedWhite) {
        std::mt19937 random(12);
        const auto number = [&](float low, float high) {
            return std::uniform_real_distribution<float>(low, high)(random);
        };
        const auto colour = [&] {
            static constexpr int kAlphas[] = {0, 0, 1, 90, 180, 254, 255, 255, 255};
            const int alpha = kAlphas[random() % std::size(kAlphas)];
            return IM_COL32(random() % 256, random() % 256, random() % 256, alpha);
        };
        for (int i = 0; i < 160; ++i) {
            const ImVec2 a{number(-8, 60), number(-8, 60)};
            const ImVec2 b{a.x + number(1, 30), a.y + number(1, 30)};
            switch (random() % 6) {
            case 0:
                list.AddRectFilled(a, b, colour());
                break;
            case 1:
                list.AddRectFilled(a, b, colour(), number(1, 8));
                break;
            case 2: {
                list.PrimReserve(3, 3);
                list.PrimVtx(a, white, colour());
                list.PrimVtx(b, white, colour());
                list.PrimVtx({a.x, b.y}, white, colour());
                break;
            }
            case 3:
                list.AddText(a, colour(), "Ag#4");
                break;
            case 4:
                list.AddImage(ImTextureID(std::intptr_t(picture)), a, b, {0, 0}, {1, 1}, colour());
                break;
            case 5:
                list.PopClipRect();
                list.PushClipRect({number(0, 32), number(0, 32)}, {number(32, 64), number(32, 64)});
                break;
            }
        }
        if (movedWhite)
            for (ImDrawVert& v : list.VtxBuffer)
                if (v.uv.x == white.x && v.uv.y == white.y) v.uv = otherWhite;
    };
    const auto drawn = [&](bool movedWhite) {
        clear();
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawFrame(kSize, 1, [&](ImDrawList& list) {
            list.PushClipRect({0, 0}, {64, 64});
            paint(list, movedWhite);
            list.PopClipRect();
        });
        std::vector<unsigned char> pixels(std::size_t(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const std::vector<unsigned char> runs = drawn(false), oneDraw = drawn(true);
    // An ES context may work its medium-precision colours in half floats, a level's rounding.
    const int tolerance = kGles ? 1 : 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < runs.size(); i += 4) {
        int most = 0;
        for (std::size_t k = 0; k < 3; ++k)
            most = std::max(most, std::abs(int(runs[i + k]) - int(oneDraw[i + k])));
        differing += most > tolerance;
    }
    EXPECT_EQ(differing, 0u) << "pixels of " << kSize * kSize << " differ by more than " << tolerance;
    // The shapes did draw: the picture is not just the background.
    std::size_t background = 0;
    for (std::size_t i = 0; i < runs.size(); i += 4)
        background += runs[i] == 51 && runs[i + 1] == 102 && runs[i + 2] == 153;
    EXPECT_LT(background, std::size_t(kSize * kSize / 2));
    glDeleteTextures(1, &picture);
}

// The crown kept as its alpha alone draws as the four-channel white crown: tinted, blended over a
// background, magnified and minified.
TEST_F(Interface, AOneChannelPictureDrawsAsTheWhitePictureItKeepsTheAlphaOf) {
    const SpriteImage crown = drawSprite("crown", 32);
    const std::vector<std::uint8_t> alpha = whiteCoverage(crown);
    ASSERT_FALSE(alpha.empty());
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (texture == textures[0])
            uploadCoverage(crown.width, crown.height, alpha.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, crown.width, crown.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         crown.rgba.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto drawnWith = [&](GLuint texture) {
        clear();
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const ImTextureID id = ImTextureID(std::intptr_t(texture));
        drawFrame(kSize, 1, [&](ImDrawList& list) {
            list.AddImage(id, {0, 0}, {64, 40}, {0, 0}, {1, 1}, IM_COL32(250, 200, 40, 255));
            list.AddImage(id, {4, 30}, {24, 50}, {0, 0}, {1, 1}, IM_COL32(255, 255, 255, 140));
            list.AddImage(id, {30, 44}, {46, 60}, {0, 0}, {1, 1}, IM_COL32(40, 90, 220, 255));
        });
        std::vector<unsigned char> pixels(std::size_t(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const std::vector<unsigned char> oneChannel = drawnWith(textures[0]),
                                     fourChannels = drawnWith(textures[1]);
    std::size_t differing = 0, background = 0;
    for (std::size_t i = 0; i < oneChannel.size(); i += 4) {
        for (std::size_t k = 0; k < 3; ++k)
            differing += oneChannel[i + k] != fourChannels[i + k];
        background += oneChannel[i] == 51 && oneChannel[i + 1] == 102 && oneChannel[i + 2] == 153;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_LT(background, std::size_t(kSize * kSize * 3 / 4)) << "the crowns hardly drew";
    glDeleteTextures(2, textures);
}

// A triangle is left out only when no corner has alpha: one fading out from a single corner, as
// ImGui's fringes do, still draws near that corner.
TEST_F(Interface, ATriangleWithAlphaAtOneCornerDraws) {
    clear();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    drawFrame(kSize, 1, [&](ImDrawList& list) {
        list.PrimReserve(3, 3);
        list.PrimVtx({0, 0}, white, IM_COL32(255, 255, 255, 255));
        list.PrimVtx({64, 0}, white, IM_COL32(255, 255, 255, 0));
        list.PrimVtx({0, 64}, white, IM_COL32(255, 255, 255, 0));
    });
    EXPECT_GT(pixel(1, 1).x, 200);
    EXPECT_EQ(pixel(40, 40), glm::ivec3(0));
}

// More than 65,536 vertices in one list: ImGui starts the later commands at a vertex offset,
// which the renderer must honour, or the last squares take the first squares' corners.
TEST_F(Interface, ListsPastTheSixteenBitIndexRangeDrawTheirLastShapesInPlace) {
    clear();
    constexpr int kSquares = 20000; // four vertices each
    drawFrame(kSize, 1, [](ImDrawList& list) {
        for (int i = 0; i < kSquares - 1; ++i)
            list.AddRectFilled({0, 0}, {1, 1}, IM_COL32(0, 0, 255, 255));
        list.AddRectFilled({40, 40}, {60, 60}, IM_COL32(255, 255, 0, 255));
        ASSERT_GT(list.VtxBuffer.Size, 65536);
        ASSERT_GT(list.CmdBuffer.back().VtxOffset, 0u) << "ImGui did not split the list";
    });
    EXPECT_EQ(pixel(50, 50), glm::ivec3(255, 255, 0));
    EXPECT_EQ(pixel(20, 20), glm::ivec3(0, 0, 0));
}

// What the scene renderer leaves set before the interface draws is set again afterwards.
TEST_F(Interface, TheStateItFindsIsTheStateItLeaves) {
    GLuint vertexArray = 0, buffer = 0, texture = 0;
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &buffer);
    glGenTextures(1, &texture);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glViewport(3, 4, 20, 30);
    glScissor(1, 2, 5, 6);

    const auto read = [] {
        std::vector<GLint> values;
        for (GLenum name : {GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING,
                            GL_ACTIVE_TEXTURE, GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA,
                            GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA}) {
            GLint v = 0;
            glGetIntegerv(name, &v);
            values.push_back(v);
        }
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
            GLint active = 0, bound = 0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            glActiveTexture(unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glActiveTexture(GLenum(active));
            values.push_back(bound);
        }
        GLint box[8] = {};
        glGetIntegerv(GL_VIEWPORT, box);
        glGetIntegerv(GL_SCISSOR_BOX, box + 4);
        values.insert(values.end(), box, box + 8);
        for (GLenum capability : {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_SCISSOR_TEST})
            values.push_back(glIsEnabled(capability));
        return values;
    };
    const std::vector<GLint> before = read();
    drawFrame(kSize, 1, [](ImDrawList& list) {
        list.PushClipRect({8, 8}, {24, 24});
        list.AddRectFilled({0, 0}, {64, 64}, IM_COL32(255, 0, 0, 255));
        list.PopClipRect();
    });
    EXPECT_EQ(read(), before);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
}

// A text as the painter hands it over: four copies of its glyphs in `outline`, `reach` pixels out
// each way, then the glyphs in `fill`, placed by ImGui's default font's advances at `size`.
TextPictures::Text outlinedText(const char* letters, float size, ImU32 fill, ImU32 outline, int reach) {
    TextPictures::Text text;
    text.font = ImGui::GetIO().Fonts->Fonts[0];
    text.size = size;
    const float scale = size / text.font->FontSize;
    std::vector<std::pair<ImWchar, float>> placed;
    float pen = 0.3f;
    for (const char* c = letters; *c; ++c) {
        placed.emplace_back(ImWchar(*c), pen);
        pen += text.font->GetCharAdvance(ImWchar(*c)) * scale;
    }
    for (glm::ivec2 s : {glm::ivec2(1, 1), glm::ivec2(1, -1), glm::ivec2(-1, 1), glm::ivec2(-1, -1)})
        for (auto [c, x] : placed)
            text.glyphs.push_back({c, std::int32_t(x + float(s.x * reach)), s.y * reach, outline});
    for (auto [c, x] : placed)
        text.glyphs.push_back({c, std::int32_t(x), 0, fill});
    return text;
}

class Pictures : public Interface {
protected:
    // The window's pixels after drawing over the test's background.
    template <typename Paint>
    std::vector<unsigned char> drawn(float scale, Paint paint) {
        clear();
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawFrame(float(kSize) / scale, scale, paint);
        std::vector<unsigned char> pixels(std::size_t(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    std::vector<unsigned char> glyphByGlyph(const TextPictures::Text& text, ImVec2 origin, float scale) {
        return drawn(scale, [&](ImDrawList& list) {
            list.PushTextureID(ImGui::GetIO().Fonts->TexID);
            for (const TextPictures::Glyph& g : text.glyphs)
                text.font->RenderChar(&list, text.size, {origin.x + float(g.x), origin.y + float(g.y)},
                                      g.color, g.codepoint);
            list.PopTextureID();
        });
    }
    std::vector<unsigned char> fromPicture(const TextPictures::Picture& picture, ImVec2 origin, float scale) {
        return drawn(scale, [&](ImDrawList& list) {
            list.AddImage(picture.texture, {origin.x + picture.min.x, origin.y + picture.min.y},
                          {origin.x + picture.max.x, origin.y + picture.max.y}, picture.uv0, picture.uv1);
        });
    }
    // What finding the text's picture gives in three frames running, the pictures made after each.
    std::array<const TextPictures::Picture*, 3> threeFrames(const TextPictures::Text& text, float scale) {
        std::array<const TextPictures::Picture*, 3> found{};
        for (const TextPictures::Picture*& picture : found) {
            pictures_.beginFrame(scale);
            picture = pictures_.find(text);
            pictures_.make(*renderer_);
        }
        return found;
    }
    const TextPictures::Picture* heldTwoFrames(const TextPictures::Text& text, float scale) {
        return threeFrames(text, scale)[2];
    }
    // The largest difference of a colour channel between two readings, and how many pixels of the
    // first differ from the background at all.
    static std::pair<int, int> compare(const std::vector<unsigned char>& a,
                                       const std::vector<unsigned char>& b) {
        int most = 0, drawnPixels = 0;
        for (std::size_t i = 0; i < a.size(); i += 4) {
            for (std::size_t k = 0; k < 3; ++k)
                most = std::max(most, std::abs(int(a[i + k]) - int(b[i + k])));
            drawnPixels += !(a[i] == 51 && a[i + 1] == 102 && a[i + 2] == 153);
        }
        return {most, drawnPixels};
    }

    TextPictures pictures_;
};

struct PictureCase {
    const char* name;
    const char* letters;
    float size;
    ImU32 fill, outline;
    int reach;
    ImVec2 origin; // logical pixels
    float scale;   // framebuffer pixels per logical pixel
};

class PictureOfText : public Pictures, public ::testing::WithParamInterface<PictureCase> {};

// Drawn from its picture, a text gives the pixels of its glyphs and outline copies drawn one by one,
// to the rounding of the texture's bytes: premultiplied there, blended once here.
TEST_P(PictureOfText, GivesThePixelsOfItsGlyphsDrawnOneByOne) {
    const PictureCase c = GetParam();
    const TextPictures::Text text = outlinedText(c.letters, c.size, c.fill, c.outline, c.reach);
    const TextPictures::Picture* picture = heldTwoFrames(text, c.scale);
    ASSERT_NE(picture, nullptr);
    const auto [most, drawnPixels] =
        compare(fromPicture(*picture, c.origin, c.scale), glyphByGlyph(text, c.origin, c.scale));
    EXPECT_LE(most, 2);
    EXPECT_GT(drawnPixels, kSize * kSize / 40) << "the text hardly drew";
}

constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255), kBlack = IM_COL32(0, 0, 0, 255);
constexpr ImU32 kRedAt150 = IM_COL32(255, 40, 40, 150), kWhiteAt90 = IM_COL32(255, 255, 255, 90);
const PictureCase kPictureCases[] = {
    {"WhiteOutlinedInBlack", "Ag4", 13, kWhite, kBlack, 1, {6, 20}, 1},
    {"MagnifiedWithAWideOutline", "x2", 30, IM_COL32(250, 200, 40, 255), kBlack, 2, {4, 10}, 1},
    {"TranslucentFillAndOutline", "Wy", 26, kRedAt150, kWhiteAt90, 2, {5, 12}, 1},
    {"TwoPixelsPerLogicalPixel", "Ok", 13, kWhite, kBlack, 1, {3, 8}, 2},
};

INSTANTIATE_TEST_SUITE_P(Texts, PictureOfText, ::testing::ValuesIn(kPictureCases),
                         [](const auto& suite) { return std::string(suite.param.name); });

// Only a text drawn the same in two frames running gets a picture, and only at a whole number of
// framebuffer pixels per logical pixel (where the picture's texels sit on the pixels).
TEST_F(Pictures, OnlyAHeldTextAtAWholeDensityGetsAPicture) {
    const TextPictures::Text held = outlinedText("12", 13, kWhite, kBlack, 1);
    EXPECT_EQ(heldTwoFrames(held, 1.5f), nullptr) << "at 1.5 pixels per logical pixel";
    const auto found = threeFrames(held, 1);
    EXPECT_EQ(found[0], nullptr) << "when first drawn";
    EXPECT_EQ(found[1], nullptr) << "when drawn again, before its picture is made";
    EXPECT_NE(found[2], nullptr) << "once held";
    // A count going up every frame.
    for (int frame = 0; frame < 6; ++frame) {
        pictures_.beginFrame(1);
        const std::string count = std::to_string(100 + frame);
        EXPECT_EQ(pictures_.find(outlinedText(count.c_str(), 13, kWhite, kBlack, 1)), nullptr) << count;
        pictures_.make(*renderer_);
    }
}

// Texts enough to fill the texture twice over, each held for two frames: every one gets its picture,
// and after the texture has started again from empty the first text's new picture still gives its
// glyphs' pixels (nothing of the pictures that were there before shows through).
TEST_F(Pictures, AFullTextureStartsAgainFromEmpty) {
    const auto numbered = [](int n) {
        const std::string digits = "0123456789" + std::to_string(n);
        return outlinedText(digits.c_str(), 39, kWhite, kBlack, 2);
    };
    const TextPictures::Picture* one = heldTwoFrames(numbered(10), 1);
    ASSERT_NE(one, nullptr);
    const int side = TextPictures::kTextureSize, gap = TextPictures::kGap;
    const int fit =
        (side / (int(one->max.x - one->min.x) + gap)) * (side / (int(one->max.y - one->min.y) + gap));
    for (int n = 0; n < 2 * fit + 1; ++n)
        ASSERT_NE(heldTwoFrames(numbered(n), 1), nullptr) << "text " << n << " of " << 2 * fit + 1;
    const TextPictures::Text first = numbered(0);
    const TextPictures::Picture* picture = heldTwoFrames(first, 1);
    ASSERT_NE(picture, nullptr);
    const auto [most, drawnPixels] =
        compare(fromPicture(*picture, {2, 4}, 1), glyphByGlyph(first, {2, 4}, 1));
    EXPECT_LE(most, 2);
    EXPECT_GT(drawnPixels, kSize * kSize / 40);
}

struct ErrorCase {
    const char* name;
    bool errorFlagsOnly;
    GlErrorCheck::Method method;
    const char* names; // in the error's line
};

class GlCheck : public OffscreenContext, public ::testing::WithParamInterface<ErrorCase> {};

// An enable the context does not know is reported once, with the stage it happened in; a clean
// stage after it reports nothing.
TEST_P(GlCheck, AnErrorIsReportedWithItsStageAndThenCleared) {
    const ErrorCase c = GetParam();
    GlErrorCheck check(c.errorFlagsOnly);
    ASSERT_EQ(check.method(), c.method);
    glEnable(GLenum(0x1234));
    const std::vector<std::string> errors = check.checkpoint("turning on nothing");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("GL_INVALID_ENUM"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.names), std::string::npos) << errors[0];
    EXPECT_TRUE(errors[0].ends_with(", while turning on nothing")) << errors[0];
    glEnable(GL_BLEND);
    EXPECT_EQ(check.checkpoint("a good call").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Methods, GlCheck,
                         ::testing::Values(ErrorCase{"DebugMessagesNameTheCall", false,
                                                     GlErrorCheck::Method::DebugMessages, "glEnable"},
                                           ErrorCase{"ErrorFlagsNameTheError", true,
                                                     GlErrorCheck::Method::ErrorFlags, "raised"}),
                         [](const auto& suite) { return std::string(suite.param.name); });

} // namespace
} // namespace throng
