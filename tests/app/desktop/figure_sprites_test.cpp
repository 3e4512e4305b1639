// Pictures of the figure for distant people, in a real context of the kind this build's window
// tests use (OpenGL ES 3.0 for the clang preset, 3.3 core otherwise), made offscreen by SDL: the
// nearest view is chosen and the far side mirrored, every picture stays inside its own cell, and a
// distant person drawn as a picture covers the pixels and wears the light of the figure drawn
// with its boxes, whichever way it faces, in front of a wall or in the open.

#include "app/desktop/figure_sprites.h"
#include "app/desktop/scene_renderer.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

#ifdef THRONG_TEST_GLES
// Tests the pictures at three levels: which cell is chosen, what the texture holds, and what
// reaches the screen. The first check is plain arithmetic and needs no context. The others share a
// fixture that opens a hidden window with a context before each test and closes it afterwards; a
// second fixture adds a camera, a person and a wall. That scene is drawn without the person, with
// boxes and with a picture, and the pixels read back are compared.
constexpr bool kGles = true;
#else
constexpr bool kGles = false;
#endif

TEST(FigureSprites, ChoosesTheNearestViewAndMirrorsTheOtherSide) {
    // Gives a unit vector from the figure to the eye: bearing 0 is +z, positive bearings turn
    // towards +x, and height lifts towards +y.
    const auto towards = [](float bearingDegrees, float heightDegrees) {
        const float b = glm::radians(bearingDegrees), e = glm::radians(heightDegrees);
        return glm::vec3(std::sin(b) * std::cos(e), std::sin(e), std::cos(b) * std::cos(e));
    };
    struct Case {
        const char* view;
        glm::vec3 towardEye;
        float swing;
        int bearing, height, pose;
        bool mirrored;
    };
    // The expected cells fit steps of 15 degrees and seven poses with standing at 3. For the eye
    // at -100, 52 with swing -0.5, the bearing mirrors to 100 and 100 / 15 = 6.67 gives 7, 52 / 15
    // = 3.47 gives 3, and the swing turns to 0.5, so 3 + 3 * 0.5 = 4.5 gives pose 5.
    const Case cases[] = {
        {"in front, level, standing", towards(0, 0), 0, 0, 0, 3, false},
        {"at its right side, stride at its end", towards(90, 0), 1, 6, 0, 6, false},
        {"at its left side: mirrored, the stride reversed", towards(-90, 0), 1, 6, 0, 0, true},
        {"nearly behind, from 40 degrees up", towards(170, 40), -0.4f, 11, 3, 2, false},
        {"half way between two bearings rounds away", towards(52.6f, 21), 0.2f, 4, 1, 4, false},
        {"from the left and above, mid stride", towards(-100, 52), -0.5f, 7, 3, 5, true},
        {"straight above", {0, 1, 0}, 0, 0, 6, 3, false},
        {"below its horizon takes the level view", towards(30, -20), 0, 2, 0, 3, false},
    };
    for (const Case& c : cases) {
        const FigureSprites::Choice choice = FigureSprites::choose(c.towardEye, c.swing);
        EXPECT_EQ(choice.cell, FigureSprites::cellOf(c.bearing, c.height, c.pose)) << c.view;
        EXPECT_EQ(choice.mirrored, c.mirrored) << c.view;
    }
}

class Offscreen : public ::testing::Test {
protected:
    static constexpr int kSize = 160;

    void SetUp() override {
        // Both variables must be set before SDL_Init, which picks the video driver. The second
        // makes Mesa draw in software, so the pixels do not depend on the machine's graphics card.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // The context attributes only take effect on a window and context made after them, so they
        // come before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGles ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            kGles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow("test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
    }
    // GoogleTest runs this even when SetUp failed half way, hence the null checks and the null
    // defaults of the two members. The context goes before its window, and both before SDL_Quit.
    void TearDown() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

TEST_F(Offscreen, EveryPictureStaysInsideItsCellWithItsMarginClear) {
    FigureSprites sprites;
    std::string error;
    ASSERT_TRUE(sprites.make(error)) << error;
    const glm::ivec2 size = sprites.textureSize();
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // OpenGL ES has no glGetTexImage, so the texture is attached to a framebuffer and read back
    // from there, which works for both kinds of context.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sprites.texture(), 0);
    std::vector<unsigned char> texels(std::size_t(size.x) * std::size_t(size.y) * 4);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    // Looks only at alpha, the fourth byte of a texel; the faintest non-zero value counts as
    // drawn.
    const auto covered = [&](int x, int y) {
        return texels[(std::size_t(y) * std::size_t(size.x) + std::size_t(x)) * 4 + 3] > 0;
    };

    // Which cell's picture each texel may belong to (-1: none, a gutter or a margin).
    std::vector<int> owner(std::size_t(size.x) * std::size_t(size.y), -1);
    for (std::size_t i = 0; i < sprites.cells().size(); ++i) {
        const FigureSprites::Cell& cell = sprites.cells()[i];
        // These checks are fatal because the loops below use the cell's bounds to index texels and
        // owner.
        ASSERT_GE(cell.texel.x, 0);
        ASSERT_LE(cell.texel.x + cell.texels.x, size.x);
        ASSERT_LE(cell.texel.y + cell.texels.y, size.y);
        // The figure reaches to within a texel or two of its margin on every side.
        glm::ivec2 low(size), high(-1);
        // Skips the outermost ring of the cell, which stays unowned. A cell at x 10 that is 20
        // texels wide owns columns 11 to 28; its picture must start by column 13 and reach at
        // least column 26.
        for (int y = cell.texel.y + 1; y < cell.texel.y + cell.texels.y - 1; ++y)
            for (int x = cell.texel.x + 1; x < cell.texel.x + cell.texels.x - 1; ++x) {
                owner[std::size_t(y) * std::size_t(size.x) + std::size_t(x)] = int(i);
                if (covered(x, y)) low = glm::min(low, {x, y}), high = glm::max(high, {x, y});
            }
        // high keeps its starting -1 when no texel of the cell is covered.
        ASSERT_GE(high.x, 0) << "cell " << i << " is empty";
        EXPECT_LE(low.x - cell.texel.x, 3) << "cell " << i;
        EXPECT_LE(low.y - cell.texel.y, 3) << "cell " << i;
        EXPECT_LE(cell.texel.x + cell.texels.x - 1 - high.x, 3) << "cell " << i;
        EXPECT_LE(cell.texel.y + cell.texels.y - 1 - high.y, 3) << "cell " << i;
    }
    // Counted only after every cell has claimed its texels, so a picture that spills into its own
    // margin or a gutter is found wherever it lies.
    int strays = 0;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            strays += covered(x, y) && owner[std::size_t(y) * std::size_t(size.x) + std::size_t(x)] < 0;
    EXPECT_EQ(strays, 0) << "texels drawn outside every picture's own rectangle";
}

// One person 58 m from the eye, drawn as a picture and with the distant figure.
class DistantPerson : public Offscreen {
protected:
    void SetUp() override {
        Offscreen::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the renderer would be set up with no context.
        if (HasFatalFailure()) return;
        registerAllKinds();
        SceneObject* eye = world_.createObject("Camera");
        eye->tag = "MainCamera";
        camera_ = eye->add<Camera>();
        // Matches the square window of kSize by kSize.
        camera_->aspect = 1;
        camera_->zoom = 6; // the person fills a good part of the picture
        camera_->backgroundColor = Color(0.1f, 0.1f, 0.1f, 1);
        eye->localPosition = {0, 30, -50};
        // Pitches +z down by about 31 degrees, the slope from 30 up and 50 back to the origin,
        // where the person stands.
        eye->localRotation = glm::angleAxis(std::atan2(30.0f, 50.0f), glm::vec3(1, 0, 0));
        person_ = world_.createObject("Person");
        figure_ = person_->add<Renderer>();
        figure_->mesh = "figure";
        wall_ = world_.createObject("Wall");
        wallLook_ = wall_->add<Renderer>();
        wallLook_->mesh = "box";
        wallLook_->color = Color(0.55f, 0.5f, 0.45f, 1);
        // Its near face 0.45 m behind the person's axis, inside the reach of a swinging arm.
        wall_->localPosition = {0, 3, 0.7f};
        wall_->localScale = {12, 6, 0.5f};
        // The world is stepped here and not again, so between the drawings of a case nothing
        // changes but what the test sets.
        world_.step(1.0 / 60.0);
        std::string error;
        ASSERT_TRUE(renderer_.init(error)) << error;
    }

    // Draws the current scene once and returns its RGBA pixels, bottom row first.
    std::vector<unsigned char> draw(bool pictures, bool withPerson) {
        renderer_.setDistantPictures(pictures);
        figure_->visible = withPerson;
        const SceneDrawStats stats = renderer_.draw(world_, {kSize, kSize});
        // Without this check, a renderer that ignored the setting would draw boxes twice and the
        // comparison would pass with nothing tested.
        EXPECT_EQ(stats.pictures, pictures && withPerson ? 1 : 0);
        std::vector<unsigned char> pixels(std::size_t(kSize * kSize * 4));
        // Read before any buffer swap, since a swap leaves the back buffer's contents undefined.
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    World world_;
    Camera* camera_ = nullptr;
    SceneObject* person_ = nullptr;
    Renderer* figure_ = nullptr;
    SceneObject* wall_ = nullptr;
    Renderer* wallLook_ = nullptr;
    SceneRenderer renderer_;
};

TEST_F(DistantPerson, PictureCoversThePixelsAndWearsTheLightOfTheFigure) {
    struct Case {
        float heading; // degrees
        bool rim;      // a crowd's colour with the lighter edge
        bool wall;
    };
    // The headings lie on both sides of 180, so the eye sees the person from its left and from its
    // right.
    const Case cases[] = {{0, false, false},   {37, true, false}, {90, false, true},  {150, true, false},
                          {200, false, false}, {250, true, true}, {290, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("heading " + std::to_string(int(c.heading)) + (c.rim ? ", rim" : "") +
                     (c.wall ? ", before a wall" : ""));
        person_->localRotation = glm::angleAxis(glm::radians(c.heading), glm::vec3(0, 1, 0));
        figure_->color = Color(0.8f, 0.78f, 0.74f, 1);
        // One figure serves all the cases, so the rim colour of an earlier case has to be cleared
        // or it would carry over to the next.
        figure_->colorProperties.clear();
        if (c.rim) figure_->setColor(kRimColor, Color(0.2f, 0.45f, 0.9f, 0.7f));
        wall_->setActive(c.wall);
        // Drawn anew for each case, after the wall is switched, because it is the background that
        // the other two images are measured against.
        const std::vector<unsigned char> empty = draw(false, false);
        const std::vector<unsigned char> boxes = draw(false, true);
        const std::vector<unsigned char> picture = draw(true, true);

        // The pixels each covers, and the mean colour of each over the left and right halves of
        // what both cover, so that light on the wrong side shows.
        const auto differs = [&](const std::vector<unsigned char>& image, std::size_t p) {
            // A pixel counts as covered when one of its three colour channels is more than 6 of
            // 255 away from the background: 100 against 107 differs, 100 against 106 does not.
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(image[p * 4 + std::size_t(k)]) - int(empty[p * 4 + std::size_t(k)])) > 6)
                    return true;
            return false;
        };
        // left and right start crossed over, so the first covered pixel sets both. They follow the
        // boxes alone, which serve as the reference.
        int both = 0, either = 0, left = kSize, right = 0;
        for (std::size_t p = 0; p < std::size_t(kSize * kSize); ++p) {
            const bool a = differs(boxes, p), b = differs(picture, p);
            both += a && b, either += a || b;
            if (a) left = std::min(left, int(p % kSize)), right = std::max(right, int(p % kSize));
        }
        ASSERT_GT(either, 150) << "the person is too small to compare";
        // The overlap is shared pixels over all pixels covered by either: 200 of 250 is 0.8 and
        // passes, 180 of 250 is 0.72 and fails. A picture that is too large fails as well as one
        // too small.
        EXPECT_GT(double(both) / double(either), 0.75)
            << both << " of " << either << " pixels covered by both";
        const int middle = (left + right) / 2;
        for (int half = 0; half < 2; ++half) {
            glm::dvec3 sum[2]{};
            int n = 0;
            for (std::size_t p = 0; p < std::size_t(kSize * kSize); ++p) {
                // Keeps pixels covered in both images, with columns below middle in half 0 and the
                // rest, middle included, in half 1.
                if (!differs(boxes, p) || !differs(picture, p) || (int(p % kSize) < middle) != (half == 0))
                    continue;
                ++n;
                for (int k = 0; k < 3; ++k)
                    sum[0][k] += boxes[p * 4 + std::size_t(k)], sum[1][k] += picture[p * 4 + std::size_t(k)];
            }
            // Fatal, as n divides the sums below and a mean of a few pixels would say little.
            ASSERT_GT(n, 20);
            // The difference of the two mean colours, channel by channel. Red sums of 48000 and
            // 45200 over 400 pixels give 2800 / 400 = 7, within the limit of 10. Means let single
            // pixels differ while a half that is lit wrongly still shows.
            const glm::dvec3 gap = glm::abs(sum[0] - sum[1]) / double(n);
            EXPECT_LT(std::max({gap.x, gap.y, gap.z}), 10.0)
                << (half ? "right" : "left") << " half: boxes " << sum[0].x / n << " " << sum[0].y / n << " "
                << sum[0].z / n << ", picture " << sum[1].x / n << " " << sum[1].y / n << " " << sum[1].z / n;
        }
    }
}

} // namespace
} // namespace throng
