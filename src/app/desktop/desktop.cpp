#include "app/desktop/desktop.h"

#include "app/desktop/ad_overlay.h"
#include "app/desktop/audio.h"
#include "app/desktop/frame_trace.h"
#include "app/desktop/gl.h"
#include "app/desktop/gl_check.h"
#include "app/desktop/interface_renderer.h"
#include "app/desktop/render_scale.h"
#include "app/desktop/scene_census.h"
#include "app/desktop/scene_renderer.h"
#include "app/desktop/screen_fit.h"
#include "app/desktop/screen_painter.h"
#include "app/desktop/settings.h"
#include "app/start.h"
#include "game/player_bot.h"
#include "match/match_status.h"
#include "platform/core/world.h"
#include "platform/nav/navigation.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/screen_input.h"

#include <SDL.h>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <imgui.h>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <stb_image_write.h>
#include <string>
#include <string_view>

namespace throng {

namespace {

namespace fs = std::filesystem;

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    // A chosen driver (offscreen rendering for screenshots) needs no display server.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && *driver;
}

std::optional<Key> keyOf(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
        return Key::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return Key::Return;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_UP:
        return Key::Up;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_w:
        return Key::W;
    case SDLK_a:
        return Key::A;
    case SDLK_s:
        return Key::S;
    case SDLK_d:
        return Key::D;
    case SDLK_F11:
        return Key::F11;
    default:
        return std::nullopt;
    }
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class DesktopApp {
public:
    explicit DesktopApp(const StartOptions& options) : options_(options), bot_(options.seed.value_or(1)) {
        if (options.renderScale) renderScale_.fix(float(*options.renderScale));
    }
    ~DesktopApp() { shutdown(); }
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    int run() {
        if (int code = openWindow()) return code;
        drawLoading(0, "Loading");
        loadSettings();
        // The window's settings name the backend when the command line does not.
        StartOptions options = options_;
        if (options.backend.empty()) options.backend = settings_.backend;
        if (std::string problem = openWorld(options, game_,
                                            [this](float progress, std::string_view stage) {
                                                drawLoading(progress,
                                                            "Building the streets: " + std::string(stage));
                                            });
            !problem.empty())
            return fail(problem);
        openSound();
        return reportGlCheck(loop());
    }

private:
    int fail(const std::string& message, int code = 1) {
        std::cerr << "throng: " << message << "\n";
        return code;
    }

    int windowUnavailable(const std::string& detail) {
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("cannot open a window on the display ") +
                        (display && *display ? display : "(none)") + " (" + detail +
                        "); run `throng --headless` to play without a window (see --help)",
                    2);
    }

    int openWindow() {
        const char* chosen = std::getenv("SDL_VIDEODRIVER");
        const bool driverChosen = chosen && *chosen;
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // With only an X display, asking Wayland first just prints its complaints.
        if (!driverChosen && !(wayland && *wayland)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return windowUnavailable(SDL_GetError());
        sdlStarted_ = true;
        // Without a display server SDL may fall back to drivers that show nothing; only a chosen
        // SDL_VIDEODRIVER (offscreen rendering for screenshots) may run without one.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (!driverChosen && (driver == "offscreen" || driver == "dummy" || driver == "evdev"))
            return windowUnavailable("only the " + driver + " video driver is there");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, options_.gles ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            options_.gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        // A debug context sends the driver's messages on errors, naming the call.
        if (options_.glCheck) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0"); // touches arrive as touches only

        glm::ivec2 size = options_.size;
        const bool exactSize = !options_.screenshot.empty() || options_.bench;
        SDL_Rect usable{};
        if (!exactSize && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && size.y > usable.h) {
            // Keep the portrait shape on a display too short for it.
            size = {size.x * usable.h * 9 / (size.y * 10), usable.h * 9 / 10};
        }
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ =
            SDL_CreateWindow("Throng", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y, flags);
        if (!window_) return fail(std::string("cannot open a window: ") + SDL_GetError(), 2);
        context_ = SDL_GL_CreateContext(window_);
        if (!context_)
            return fail(
                std::string(options_.gles ? "no OpenGL ES 3.0 context: " : "no OpenGL 3.3 core context: ") +
                    SDL_GetError(),
                2);
        SDL_GL_MakeCurrent(window_, context_);
        if (options_.glCheck) glCheck_ = std::make_unique<GlErrorCheck>();
        // Vsync paces the game; measurements and screenshots run as fast as they can.
        SDL_GL_SetSwapInterval(options_.bench || (!options_.screenshot.empty() && options_.frames) ? 0 : 1);

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        updateScreen();
        std::string problem;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
        if (!painter_->loadFonts(THRONG_ASSETS_DIR, framebufferScale_, maxTextureSize_, problem))
            std::cerr << "throng: " << problem << "\n";
        fontScale_ = framebufferScale_;
        imguiStarted_ = true;
        if (!interface_->init(problem)) return fail("the interface renderer cannot start: " + problem);
        if (!scene_->init(problem)) return fail("the scene renderer cannot start: " + problem);
        checkGl("setting up the renderers");
        SDL_StartTextInput();
        return 0;
    }

    // Window settings (the mute key's choice, the backend's address) live in the data folder
    // beside the preferences.
    void loadSettings() {
        const fs::path dataDir = options_.dataDir.empty() ? defaultDataDir() : options_.dataDir;
        if (dataDir.empty()) return;
        std::string problem;
        settings_ = DesktopSettings::load(dataDir / "desktop.json", &problem);
        if (!problem.empty()) std::cerr << "throng: " << problem << "\n";
    }

    void openSound() {
        std::string problem;
        if (!audio_->open(THRONG_ASSETS_DIR, problem))
            std::cerr << "throng: " << problem << "; playing silent\n";
        audio_->muted = world_.app.muted = settings_.mute || options_.mute;
    }

    void drawLoading(float progress, const std::string& stage) {
        const Uint64 now = SDL_GetTicks64();
        if (progress < 1 && progress > 0 && now - lastLoadingFrame_ < 33) return;
        lastLoadingFrame_ = now;
        SDL_PumpEvents();
        updateScreen();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, drawable_.x, drawable_.y);
        glClearColor(0.09f, 0.11f, 0.16f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        beginInterface();
        painter_->paintLoading({world_.screen.width, world_.screen.height}, progress, stage);
        endInterface();
        SDL_GL_SwapWindow(window_);
        checkGl("drawing the loading screen");
    }

    // The logical screen fits the window's shape (screen_fit.h); drawing uses every pixel of the
    // drawable.
    void updateScreen() {
        glm::ivec2 points{0}, drawable{0};
        SDL_GetWindowSize(window_, &points.x, &points.y);
        SDL_GL_GetDrawableSize(window_, &drawable.x, &drawable.y);
        if (points.x <= 0 || points.y <= 0 || drawable.x <= 0 || drawable.y <= 0) return;
        points_ = points;
        drawable_ = drawable;
        // The banner strip is not part of the game's screen: no control can sit under it.
        const auto banner = ads_ ? ads_->banner() : nullptr;
        const bool bannerShown = banner && banner->onScreen() && !ads_->fullScreenAdUp();
        const ScreenFit fit = fitScreen(drawable, bannerShown ? AdOverlay::kBannerHeight : 0);
        framebufferScale_ = fit.scale;
        bannerPixels_ = bannerShown ? int(std::lround(AdOverlay::kBannerHeight * fit.scale)) : 0;
        windowHeight_ = fit.windowHeight;
        if (fit.height == world_.screen.height && fit.width == world_.screen.width) return;
        Screen screen = world_.screen;
        screen.width = fit.width;
        screen.height = fit.height;
        float ddpi = 0;
        if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(window_), &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
            screen.dpi = ddpi / fit.scale; // per logical pixel
        world_.resizeScreen(screen);
    }

    // Logical pixels per screen point of the window.
    float logicalPerPoint() const { return world_.screen.width / float(points_.x); }

    glm::vec2 toLogical(float x, float y) const {
        const float perPoint = logicalPerPoint();
        return {x * perPoint, world_.screen.height - y * perPoint};
    }

    void handle(const SDL_Event& e) {
        if (ads_->fullScreenAdUp() && handleAdEvent(e)) return;
        Input& input = world_.input;
        switch (e.type) {
        case SDL_QUIT:
            closing_ = true;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST:
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN:
                paused_ = true;
                if (audio_) audio_->setPaused(true);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                if (paused_) resumed_ = true;
                paused_ = false;
                if (audio_) audio_->setPaused(audioHeldForAd_);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                closing_ = true;
                break;
            default:
                break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                input.pointerDown(toLogical(float(e.button.x), float(e.button.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                input.pointerUp(toLogical(float(e.button.x), float(e.button.y)));
            break;
        case SDL_MOUSEMOTION:
            // Only drags move the pointer, as a finger on a phone: hovering on the way to a
            // control must not steer the leader.
            if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK))
                input.pointerMove(toLogical(float(e.motion.x), float(e.motion.y)));
            break;
        case SDL_MOUSEWHEEL: {
            const float notches =
                e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY;
            if (notches != 0) input.wheel(toLogical(float(e.wheel.mouseX), float(e.wheel.mouseY)), notches);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            // The first finger down is the pointer until it lifts.
            if (e.type == SDL_FINGERDOWN && !primaryFinger_) primaryFinger_ = e.tfinger.fingerId;
            if (!primaryFinger_ || *primaryFinger_ != e.tfinger.fingerId) break;
            const glm::vec2 at = toLogical(e.tfinger.x * float(points_.x), e.tfinger.y * float(points_.y));
            if (e.type == SDL_FINGERDOWN)
                input.pointerDown(at);
            else if (e.type == SDL_FINGERMOTION)
                input.pointerMove(at);
            else {
                input.pointerUp(at);
                primaryFinger_.reset();
            }
            break;
        }
        case SDL_KEYDOWN:
            if (e.key.repeat) break;
            if (e.key.keysym.sym == SDLK_F11) toggleFullscreen();
            if (e.key.keysym.sym == SDLK_q && (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI))) closing_ = true;
            if (e.key.keysym.sym == SDLK_m && !SDL_IsTextInputShown() && !typing()) toggleMute();
            if (auto key = keyOf(e.key.keysym.sym)) input.keyDown(*key);
            break;
        case SDL_KEYUP:
            if (auto key = keyOf(e.key.keysym.sym)) input.keyUp(*key);
            break;
        case SDL_TEXTINPUT:
            input.typeText(e.text.text);
            break;
        default:
            break;
        }
    }

    // While a full-screen ad is up it takes the presses and the back key; releases still reach
    // the game, so a hold that began before the ad ends. True when the event went to the ad.
    bool handleAdEvent(const SDL_Event& e) {
        const float perPoint = logicalPerPoint();
        const glm::vec2 window{world_.screen.width, windowHeight_};
        switch (e.type) {
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                adOverlay_.release(*ads_, glm::vec2(float(e.button.x), float(e.button.y)) * perPoint, window);
            return false;
        case SDL_FINGERUP:
            adOverlay_.release(*ads_, glm::vec2(e.tfinger.x, e.tfinger.y) * window, window);
            return false;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEMOTION:
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_TEXTINPUT:
            return true;
        case SDL_KEYDOWN:
            if (keyOf(e.key.keysym.sym) == Key::Escape) {
                ads_->closeShown();
                return true;
            }
            return keyOf(e.key.keysym.sym).has_value();
        default:
            return false;
        }
    }

    // Whether a text field has the focus (then M types an "m").
    bool typing() const {
        auto* input = world_.findService<ScreenInput>();
        return input && input->focused();
    }

    void toggleFullscreen() {
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    void toggleMute() {
        world_.app.muted = !world_.app.muted;
        followMute();
    }

    // The game's sound switch and the M key both flip the world's muting; the audio and the
    // kept setting follow it.
    void followMute() {
        if (audio_->muted == world_.app.muted) return;
        audio_->muted = settings_.mute = world_.app.muted;
        std::string error;
        if (!game_.dataDir.empty() && !settings_.save(game_.dataDir / "desktop.json", error))
            std::cerr << "throng: " << error << "\n";
    }

    // The game's resolution requests become the window's size, unless the player chose one.
    void applyResolutionRequest() {
        const auto& request = world_.app.requestedResolution();
        if (!request || options_.sizeChosen ||
            (applied_ && applied_->width == request->width && applied_->height == request->height &&
             applied_->fullscreen == request->fullscreen))
            return;
        applied_ = *request;
        // Full screen is the player's choice on a desktop (F11, --fullscreen): a portrait game
        // filling a landscape monitor would leave a strip of a screen. The size still applies.
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (!full && request->width > 0 && request->height > 0)
            SDL_SetWindowSize(window_, request->width, request->height);
    }

    // Fonts are rasterised for the drawable's pixels; a window that grew or shrank much (full
    // screen, another monitor) gets them made again rather than stretched.
    void refreshFonts() {
        if (!imguiStarted_ || std::abs(framebufferScale_ - fontScale_) < fontScale_ * 0.15f) return;
        fontScale_ = framebufferScale_;
        std::string problem;
        if (!painter_->loadFonts(THRONG_ASSETS_DIR, fontScale_, maxTextureSize_, problem))
            std::cerr << "throng: " << problem << "\n";
        interface_->uploadFonts();
    }

    void beginInterface() {
        refreshFonts();
        // ImGui only turns the painter's lists into draw data: the engine takes the input, so no
        // platform backend feeds ImGui events, and its clock needs only a step above zero.
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.DisplaySize = {world_.screen.width, windowHeight_};
        io.DisplayFramebufferScale = {framebufferScale_, framebufferScale_};
        ImGui::NewFrame();
    }

    void endInterface() {
        ImGui::Render();
        interface_->draw(*ImGui::GetDrawData());
    }

    // Reports the OpenGL errors of the work since the last call (--gl-check), each kind once.
    void checkGl(std::string_view stage) {
        if (!glCheck_) return;
        for (const std::string& error : glCheck_->checkpoint(stage)) {
            ++glErrors_;
            if (glErrorsShown_.insert(error).second)
                std::cerr << "throng: OpenGL error "
                          << (glFrame_ ? "in frame " + std::to_string(glFrame_)
                                       : std::string("while loading"))
                          << ": " << error << "\n";
        }
    }

    // After the last frame: the check's verdict, and a failed run when it found an error.
    int reportGlCheck(int code) {
        if (!glCheck_) return code;
        if (glErrors_ == 0) {
            std::cerr << "throng: --gl-check: no OpenGL errors in " << glFrame_ << " frames (read from "
                      << (glCheck_->method() == GlErrorCheck::Method::DebugMessages
                              ? "the driver's debug messages"
                              : "the error flags after each stage")
                      << ")\n";
            return code;
        }
        std::cerr << "throng: --gl-check: " << glErrors_ << " OpenGL errors of " << glErrorsShown_.size()
                  << " kinds in " << glFrame_ << " frames, each kind shown above\n";
        return code ? code : 1;
    }

    int loop() {
        // Screenshots after a number of frames and measurements step by a fixed 1/60 s.
        const bool fixedFrames = (!options_.screenshot.empty() && options_.frames) || options_.bench;
        const std::int64_t benchFrames = 300;
        // The render bench measures from frame 60; the match bench from 60 frames into the match.
        std::int64_t benchWarmUp = options_.benchMatch ? -1 : 60;
        const std::int64_t frameLimit =
            options_.frames.value_or(options_.bench && !options_.benchMatch ? benchWarmUp + benchFrames : -1);
        const Uint64 frequency = SDL_GetPerformanceFrequency();
        Uint64 last = SDL_GetPerformanceCounter();
        double lastWork = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        double benchWall = 0, benchProcess = 0, benchThread = 0, benchStep = 0, benchDraw = 0,
               benchGather = 0;
        float benchLowestScale = 1, benchHighestScale = 0;
        SceneDrawStats stats;

        std::int64_t frame = 0;
        while (true) {
            glFrame_ = frame + 1;
            SDL_Event e;
            while (SDL_PollEvent(&e))
                handle(e);
            if (closing_ && paused_) break;
            if (paused_ && !fixedFrames) {
                // Paused while in the background: no steps, no drawing, a nap until something happens.
                showDrawnFrame();
                SDL_WaitEventTimeout(nullptr, 250);
                continue;
            }
            const Uint64 now = SDL_GetPerformanceCounter();
            double seconds = double(now - last) / double(frequency);
            last = now;
            const double work = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            // The 3D view's resolution follows how long the last frame took to make and show, and
            // how much processor time it took on all of the process's threads.
            if (!resumed_ && frame > 0) renderScale_.frame(seconds, work - lastWork);
            lastWork = work;
            if (resumed_ || fixedFrames) seconds = 1.0 / 60.0; // the time away does not count
            resumed_ = false;

            const double wall0 = cpuSeconds(CLOCK_MONOTONIC), process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID),
                         thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            updateScreen();
            if (options_.benchMatch) {
                playMatchBench(frame);
                if (benchWarmUp < 0 && matchStarted()) benchWarmUp = frame + 60;
                if (benchWarmUp < 0 && frame > 1200)
                    return fail("--bench-match: the match did not start in 1200 frames");
            }
            // A full-screen ad holds the game's frames (its time stands) and its sounds wait.
            const bool adUp = ads_->fullScreenAdUp();
            if (adUp != audioHeldForAd_) audio_->setPaused(adUp || paused_), audioHeldForAd_ = adUp;
            if (options_.bot && !adUp) bot_.beforeFrame(world_, world_.input);
            world_.step(seconds);
            // The bot sits through an ad until it may close, a video to its reward.
            if (const auto ad = ads_->shown(); options_.bot && ad && ad->closable &&
                                               (ad->format != AdFormat::RewardedVideo || ad->rewardEarned))
                ads_->closeShown();
            followMute();
            if (game_.trace.isOpen()) writeTraceLine(frame + 1);
            if (!adUp) audio_->play(world_);
            applyResolutionRequest();
            const double stepped = cpuSeconds(CLOCK_MONOTONIC);

            // The last frame's picture goes up now that this frame's step, which ran while it was
            // rasterised, is done.
            showDrawnFrame();
            // The texts that held since the last frame become pictures while the rasterisers idle.
            painter_->makeTextPictures(*interface_);
            census_.take(world_);
            stats = scene_->draw(world_, census_, drawable_, bannerPixels_, renderScale_.scale());
            checkGl("drawing the scene");
            // The scene's rasterising starts while the screen interface is painted.
            glFlush();
            beginInterface();
            painter_->paint(world_, census_.canvases);
            adOverlay_.paint(*ads_, {world_.screen.width, windowHeight_});
            endInterface();
            checkGl("drawing the interface");
            ++frame;
            // Closing finishes the frame whose input came with the close, so that frame is the last.
            // The match bench measures a running match only: it stops when the match ends.
            const bool matchOver = options_.benchMatch && benchWarmUp >= 0 && !matchStarted();
            const bool benchDone = options_.benchMatch && benchWarmUp >= 0 &&
                                   (matchOver || (!options_.frames && frame >= benchWarmUp + benchFrames));
            const bool last_frame = (frameLimit > 0 && frame >= frameLimit) || closing_ || benchDone;
            if (last_frame && !options_.screenshot.empty()) {
                if (!writeScreenshot(options_.screenshot)) return 1;
                checkGl("reading the screenshot back");
            }
            // The drawing is handed to the rasterisers now, so it runs while the next frame steps.
            glFlush();
            framePending_ = true;
            const bool ending = world_.app.quitRequested() || last_frame;
            if (ending) showDrawnFrame();
            if (options_.bench) {
                if (benchWarmUp >= 0 && frame > benchWarmUp) {
                    benchWall += cpuSeconds(CLOCK_MONOTONIC) - wall0;
                    benchProcess += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
                    benchThread += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
                    benchStep += stepped - wall0;
                    benchDraw += cpuSeconds(CLOCK_MONOTONIC) - stepped;
                    benchGather += stats.gatherSeconds;
                    benchLowestScale = std::min(benchLowestScale, renderScale_.scale());
                    benchHighestScale = std::max(benchHighestScale, renderScale_.scale());
                }
            }
            if (ending) break;
        }
        if (options_.bench && benchWarmUp >= 0 && frame > benchWarmUp) {
            const double n = double(frame - benchWarmUp);
            std::printf(
                "throng: %s bench, %dx%d drawable, %d objects drawn in %d draw calls (%d out of view), %lld "
                "frames\n",
                options_.benchMatch ? "match" : "render", drawable_.x, drawable_.y, stats.instances,
                stats.drawCalls, stats.culled, static_cast<long long>(frame - benchWarmUp));
            if (options_.benchMatch) {
                std::vector<PersonStatus> people;
                matchPeople(world_, people);
                const auto status = matchStatus(world_);
                const std::size_t leaders = status ? status->leaders : 0;
                std::printf("  %zu people (walkers and crowd members) and %zu leaders at the end\n",
                            people.size(), leaders);
            }
            std::printf("  %.1f frames/s, %.2f ms/frame (world step %.2f ms; drawing and swap %.2f ms, of "
                        "which %.2f ms "
                        "gathering renderers)\n",
                        n / benchWall, 1e3 * benchWall / n, 1e3 * benchStep / n, 1e3 * benchDraw / n,
                        1e3 * benchGather / n);
            std::printf(
                "  CPU per frame: %.2f ms main thread, %.2f ms whole process (renderer threads included)\n",
                1e3 * benchThread / n, 1e3 * benchProcess / n);
            std::printf(
                "  render scale %.2f at the end (%.2f to %.2f while measured%s), %d distant figures\n",
                renderScale_.scale(), benchLowestScale, benchHighestScale,
                renderScale_.fixed() ? ", fixed by --render-scale" : "", stats.distantFigures);
        }
        return 0;
    }

    // Puts the frame drawn last on screen, if it is not there yet.
    void showDrawnFrame() {
        if (!framePending_) return;
        SDL_GL_SwapWindow(window_);
        checkGl("showing the frame");
        framePending_ = false;
    }

    bool matchStarted() const {
        const auto status = matchStatus(world_);
        return status && status->started;
    }

    // The frame's line, with where the screens are drawn whenever that changed.
    void writeTraceLine(std::int64_t frame) {
        TraceLine line = frameTraceLine(world_, frame);
        TraceLine layout = screenLayoutRecord(world_);
        if (std::string text = layout.dump(); text != lastLayout_) {
            lastLayout_ = std::move(text);
            line["layout"] = std::move(layout);
        }
        game_.trace.write(line);
    }

    // The match bench plays as a player would: Play, then a held pointer swaying left and right.
    void playMatchBench(std::int64_t frame) {
        Input& input = world_.input;
        const glm::vec2 centre{world_.screen.width * 0.5f, world_.screen.height * 0.5f};
        if (frame == 1 || frame == 2) {
            const auto status = matchStatus(world_);
            const SceneObject* play = status ? status->playControl : nullptr;
            const glm::vec2 at = play ? screenRectOf(*play).center() : centre;
            if (frame == 1)
                input.pointerDown(at);
            else
                input.pointerUp(at);
        } else if (frame == 3) {
            input.pointerDown(centre);
        } else if (frame > 3) {
            input.pointerMove(centre + glm::vec2(120.0f * std::sin(float(frame) * 0.05f), 0));
        }
    }

    bool writeScreenshot(const fs::path& file) {
        std::vector<unsigned char> pixels(std::size_t(drawable_.x) * std::size_t(drawable_.y) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, drawable_.x, drawable_.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // GL rows run bottom up; PNG rows top down. The frame is opaque whatever alpha GL kept.
        std::vector<unsigned char> flipped(pixels.size());
        const std::size_t row = std::size_t(drawable_.x) * 4;
        for (int y = 0; y < drawable_.y; ++y)
            std::copy_n(&pixels[std::size_t(drawable_.y - 1 - y) * row], row, &flipped[std::size_t(y) * row]);
        for (std::size_t i = 3; i < flipped.size(); i += 4)
            flipped[i] = 255;
        if (!stbi_write_png(file.c_str(), drawable_.x, drawable_.y, 4, flipped.data(), int(row))) {
            std::cerr << "throng: cannot write the screenshot " << file.string() << "\n";
            return false;
        }
        // Desktop drivers give the bare version ("4.5 (Core Profile) Mesa ..."), ES ones "OpenGL ES 3.2 ...".
        const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        std::cerr << "throng: wrote " << file.string() << " (" << drawable_.x << "x" << drawable_.y << ", "
                  << (version.starts_with("OpenGL") ? "" : "OpenGL ") << version << ")\n";
        return true;
    }

    void shutdown() {
        audio_.reset();
        if (context_) {
            scene_.reset();
            painter_.reset();
            interface_.reset();
            glCheck_.reset();
        }
        if (imguiStarted_) {
            ImGui::DestroyContext();
            imguiStarted_ = false;
        }
        if (context_) SDL_GL_DeleteContext(context_), context_ = nullptr;
        if (window_) SDL_DestroyWindow(window_), window_ = nullptr;
        if (sdlStarted_) SDL_Quit(), sdlStarted_ = false;
    }

    const StartOptions& options_;
    PlayerBot bot_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool sdlStarted_ = false;
    bool imguiStarted_ = false;
    // GL objects and sound go in shutdown(), while their context and SDL are still there.
    SceneCensus census_; // this frame's renderers, cities and canvases, from one walk
    std::unique_ptr<SceneRenderer> scene_ = std::make_unique<SceneRenderer>();
    RenderScaleGovernor renderScale_;
    std::unique_ptr<ScreenPainter> painter_ = std::make_unique<ScreenPainter>();
    std::unique_ptr<InterfaceRenderer> interface_ = std::make_unique<InterfaceRenderer>();
    std::unique_ptr<GlErrorCheck> glCheck_; // with --gl-check
    std::size_t glErrors_ = 0;
    std::set<std::string> glErrorsShown_;
    std::int64_t glFrame_ = 0; // the frame being made; 0 while loading
    std::unique_ptr<AudioOutput> audio_ = std::make_unique<AudioOutput>();
    GameWorld game_;
    World& world_ = game_.world;
    DesktopSettings settings_;
    glm::ivec2 points_{720, 1280};
    glm::ivec2 drawable_{720, 1280};
    float framebufferScale_ = 1;
    float fontScale_ = 1;         // the framebuffer scale the fonts were made for
    GLint maxTextureSize_ = 2048; // the context's, read once it exists
    bool closing_ = false;        // the window was closed: this frame is the last
    bool paused_ = false;
    bool resumed_ = false;
    bool framePending_ = false; // a frame is drawn and flushed but not yet swapped onto the screen
    TestAdNetwork*& ads_ = game_.ads;
    AdOverlay adOverlay_;
    bool audioHeldForAd_ = false;
    int bannerPixels_ = 0;      // drawable rows the banner strip takes at the bottom
    float windowHeight_ = 1280; // the whole window, logical pixels, banner included
    std::optional<SDL_FingerID> primaryFinger_;
    std::optional<ResolutionRequest> applied_;
    Uint64 lastLoadingFrame_ = 0;
    std::string lastLayout_; // the layout record the trace wrote last
};

} // namespace

int runDesktop(const StartOptions& options) {
    if (!hasDisplay()) {
        std::cerr << "throng: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); run `throng --headless` "
                     "to play without a window (see --help)\n";
        return 2;
    }
    return DesktopApp(options).run();
}

} // namespace throng
