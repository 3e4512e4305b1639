// The cost of drawing the screen interface: the main scene's main screen and its character screen
// as the painter lays them out, drawn from the same ImGui lists by the front end's renderer and,
// for reference, by ImGui's own OpenGL3 backend (libimgui.a; built for desktop GL, it raises
// errors on ES but draws the same pixels), each draw finished with glFinish so the rasterising
// counts. Contexts are made offscreen by SDL (Mesa's llvmpipe here); run pinned to one core to
// compare processor time:
//
//     LIBGL_ALWAYS_SOFTWARE=1 taskset -c 3 build/release/bench/bench_interface
//         --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true

#include "app/desktop/interface_renderer.h"
#include "app/desktop/screen_painter.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/scene/scene_loader.h"
#include "progression/characters_holder.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <imgui.h>
#include <memory>
#include <string>

namespace throng {
namespace {

const std::filesystem::path assets = std::filesystem::path(THRONG_SOURCE_DIR) / "assets";

enum class Drawer { Ours, ImGuiBackend };
enum class Screen { Main, Characters };

// A hidden 720 x 1280 window with a context of the asked kind, the main scene loaded, and one
// frame of its interface in ImGui's draw data.
class Setup {
public:
    Setup(bool gles, Screen screen, std::string& problem) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            problem = SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow("bench", 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context_ = window_ ? SDL_GL_CreateContext(window_) : nullptr;
        if (!context_) {
            problem = SDL_GetError();
            return;
        }
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        if (!painter_->loadFonts(assets, 1, 4096, problem)) return;

        registerAllKinds();
        world_.screen.width = 720;
        world_.screen.height = 1280;
        if (!loadScene(world_, assets / "scenes" / "main" / "main.json")) {
            problem = "the main scene does not load";
            return;
        }
        world_.runPendingStarts();
        if (screen == Screen::Characters)
            if (charactersHolder* catalogue = charactersHolder::Instance.get())
                catalogue->showCharactersPanel();
        for (int i = 0; i < 60; ++i)
            world_.step(1.0 / 60.0);
    }
    ~Setup() {
        painter_.reset(); // its textures go while the context is there
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // Lays out one frame drawn at `scale` framebuffer pixels per logical pixel; the draw data
    // stays until the next.
    ImDrawData& paint(float scale) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {720, 1280};
        io.DisplayFramebufferScale = {scale, scale};
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        painter_->paint(world_);
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    World world_;
    std::unique_ptr<ScreenPainter> painter_ = std::make_unique<ScreenPainter>();
};

void drawInterface(benchmark::State& state, Drawer drawer, bool gles, Screen screen) {
    std::string problem;
    Setup setup(gles, screen, problem);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    InterfaceRenderer ours;
    if (drawer == Drawer::Ours && !ours.init(problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    if (drawer == Drawer::ImGuiBackend) {
        ImGui_ImplOpenGL3_Init(gles ? "#version 300 es" : "#version 330 core");
        ImGui_ImplOpenGL3_NewFrame(); // makes its program and the font texture
    }
    ImDrawData& data = setup.paint(float(state.range(0)) / 8);
    state.counters["vertices"] = data.TotalVtxCount;
    // ES 3.0 promises textures of 2048 texels each way, no more.
    state.counters["atlas_width"] = ImGui::GetIO().Fonts->TexWidth;
    state.counters["atlas_height"] = ImGui::GetIO().Fonts->TexHeight;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        if (drawer == Drawer::Ours)
            ours.draw(data);
        else
            ImGui_ImplOpenGL3_RenderDrawData(&data);
        glFinish();
    }
    if (drawer == Drawer::ImGuiBackend) ImGui_ImplOpenGL3_Shutdown();
}

// The window's pixels (scale 1), and an eighth of them each way, where the rasterising shrinks
// to little and what is left is the renderers' own calls and uploads.
void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"eighths"})->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(drawInterface, ours_gl_main, Drawer::Ours, false, Screen::Main)->Apply(cases);
BENCHMARK_CAPTURE(drawInterface, imgui_backend_gl_main, Drawer::ImGuiBackend, false, Screen::Main)
    ->Apply(cases);
BENCHMARK_CAPTURE(drawInterface, ours_gles_main, Drawer::Ours, true, Screen::Main)->Apply(cases);
BENCHMARK_CAPTURE(drawInterface, imgui_backend_gles_main, Drawer::ImGuiBackend, true, Screen::Main)
    ->Apply(cases);
BENCHMARK_CAPTURE(drawInterface, ours_gl_characters, Drawer::Ours, false, Screen::Characters)->Apply(cases);
BENCHMARK_CAPTURE(drawInterface, imgui_backend_gl_characters, Drawer::ImGuiBackend, false, Screen::Characters)
    ->Apply(cases);
BENCHMARK_CAPTURE(drawInterface, ours_gles_characters, Drawer::Ours, true, Screen::Characters)->Apply(cases);
BENCHMARK_CAPTURE(drawInterface, imgui_backend_gles_characters, Drawer::ImGuiBackend, true,
                  Screen::Characters)
    ->Apply(cases);

} // namespace
} // namespace throng

BENCHMARK_MAIN();
