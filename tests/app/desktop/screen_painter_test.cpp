// The interface fonts draw every character the game's screens show: each code point of every
// text in the main scene (templates and hidden screens included) has a glyph of its own in the
// atlas, at every size, rather than the fallback box; and the atlas fits the context's largest
// texture at any pixel density.

#include "app/desktop/screen_painter.h"
#include "app/desktop/text_layout.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace throng {
namespace {

const std::filesystem::path assets = std::filesystem::path(THRONG_SOURCE_DIR) / "assets";

class PainterFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        std::string problem;
        ASSERT_TRUE(painter_.loadFonts(assets, 1.0f, 4096, problem)) << problem;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height); // builds the atlas
        ASSERT_NE(pixels, nullptr);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    ScreenPainter painter_;
};

TEST_F(PainterFonts, EveryCharacterOfTheMainScenesTextsHasItsOwnGlyph) {
    registerAllKinds();
    World world;
    ASSERT_TRUE(loadScene(world, assets / "scenes" / "main" / "main.json"));
    std::vector<Text*> texts;
    for (SceneObject* root : world.roots())
        root->getAllInChildren(texts, true);
    for (SceneObject* root : world.templates())
        root->getAllInChildren(texts, true);
    ASSERT_GT(texts.size(), 20u);
    bool sawPlayMark = false;
    for (const Text* text : texts) {
        const std::vector<TextRun> runs = text->richText ? parseRichText(text->text, text->color)
                                                         : std::vector<TextRun>{{text->text, text->color}};
        for (const TextRun& run : runs)
            for (char32_t c : decodeUtf8(run.text)) {
                sawPlayMark |= c == U'▶';
                EXPECT_TRUE(painter_.drawsGlyph(c))
                    << text->object().path() << ": U+" << std::hex << std::uppercase << std::uint32_t(c)
                    << " in \"" << text->text << "\" draws as the fallback box";
            }
    }
    EXPECT_TRUE(sawPlayMark) << "the video offers' ▶ is no longer in the scene; the check lost its case";
}

TEST_F(PainterFonts, ACharacterOutsideTheAtlasIsReportedMissing) {
    EXPECT_TRUE(painter_.drawsGlyph(U'A'));
    EXPECT_FALSE(painter_.drawsGlyph(U'\u4E00')); // a CJK ideograph: not in the atlas's ranges
    EXPECT_FALSE(painter_.drawsGlyph(U'\U0001F600'));
}

// The atlas is one texture: on a context with a small texture limit (OpenGL ES 3.0 promises
// 2048) it still fits, with the glyphs rasterised at fewer pixels; where the limit allows, they
// keep the screen's full density. Either way every size keeps its logical size and its glyphs.
TEST(PainterAtlas, FitsTheLargestTextureOfTheContextAtAnyDensity) {
    struct Case {
        float framebufferScale;
        int maxTextureSize;
        bool fullDensity;
    };
    for (const Case c : {Case{1, 16384, true}, Case{3, 16384, true}, Case{1, 2048, true},
                         Case{2, 2048, false}, Case{3, 2048, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.framebufferScale << ", limit " << c.maxTextureSize);
        ImGui::CreateContext();
        ScreenPainter painter;
        std::string problem;
        EXPECT_TRUE(painter.loadFonts(assets, c.framebufferScale, c.maxTextureSize, problem)) << problem;
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        EXPECT_LE(atlas.TexWidth, c.maxTextureSize);
        EXPECT_LE(atlas.TexHeight, c.maxTextureSize);
        ASSERT_EQ(atlas.Fonts.Size, 3);
        const float logicalSizes[] = {20, 40, 80};
        for (int i = 0; i < atlas.Fonts.Size; ++i) {
            const ImFont& font = *atlas.Fonts[i];
            EXPECT_NEAR(font.FontSize * font.Scale, logicalSizes[i], 0.01f);
            EXPECT_EQ(font.FontSize >= logicalSizes[i] * c.framebufferScale * 0.99f, c.fullDensity)
                << "the " << logicalSizes[i] << " px font is rasterised at " << font.FontSize << " px";
        }
        EXPECT_TRUE(painter.drawsGlyph(U'▶'));
        EXPECT_TRUE(painter.drawsGlyph(U'W'));
        ImGui::DestroyContext();
    }
}

} // namespace
} // namespace throng
