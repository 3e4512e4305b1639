#pragma once
// Runs the real `throng` window in a fresh Xvfb with software GL and silent audio, optionally
// beside a shell script that drives it with xdotool, and reads back the screenshot it wrote.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <stb/stb_image.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace throng::window_runner {

namespace fs = std::filesystem;

inline const fs::path shotDir = fs::path(THRONG_BINARY_DIR) / "desktop_screenshots";

// The context every window of this build's tests draws through: OpenGL ES 3.0 where the build asks
// for it (the clang preset), OpenGL 3.3 core otherwise. Mesa gives an ES 3.2 context for the former.
#ifdef THRONG_TEST_GLES
inline constexpr bool kGles = true;
#else
inline constexpr bool kGles = false;
#endif

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    glm::ivec3 at(int x, int yFromTop) const {
        const std::size_t i = (std::size_t(yFromTop) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // At a point of the logical screen (720 wide, origin bottom left).
    glm::ivec3 atScreen(glm::vec2 p) const {
        const float scale = float(width) / 720.0f;
        return at(int(p.x * scale), int(float(height) - p.y * scale));
    }
};

inline bool haveXvfb() {
    return std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
}
inline bool haveXdotool() {
    return std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

// `findwindow` prints the game window's id once it is up. xdotool's own `search --sync` gives up
// with BadWindow when any window it inspects closes meanwhile (GL set-up opens and closes some),
// so this asks again instead.
inline constexpr const char* kFindWindow = R"sh(findwindow() {
  for attempt in $(seq 60); do
    xdotool search --name '^Throng$' 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}
)sh";

// Runs throng in a fresh Xvfb with software GL and silent audio; returns the exit code. Every run
// reports its OpenGL errors (--gl-check), and one makes it exit with 1, so no window test passes
// over a call the context refused.
// `driver`, when given, is a shell script run beside it in the same X server ($THRONG runs the game).
// `screen` is the size of Xvfb's screen.
inline int runWindow(const std::string& arguments, const std::string& name, std::string& output,
                     const std::string& driver = "", const std::string& screen = "1024x1400") {
    fs::create_directories(shotDir);
    const fs::path log = shotDir / (name + ".log");
    const std::string throng = std::string(THRONG_EXE) + (kGles ? " --gles" : "") +
                               " --gl-check --data-dir " + (shotDir / (name + "_data")).string() + " " +
                               arguments;
    std::string inside = throng;
    if (!driver.empty()) {
        const fs::path script = shotDir / (name + ".sh");
        std::ofstream(script) << "THRONG='" << throng << "'\n" << kFindWindow << driver;
        inside = "sh " + script.string();
    }
    const std::string command = "xvfb-run -a -s '-screen 0 " + screen +
                                "x24' env LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy " + inside + " >" +
                                log.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tests of one suite run as separate processes at once, so each takes its shot under its own
// name and only then puts it in place as `name`.png.
inline std::unique_ptr<Picture> screenshot(const std::string& arguments, const std::string& name,
                                           std::string& failure, const std::string& driver = "",
                                           const std::string& screen = "1024x1400") {
    const std::string own = name + "." + std::to_string(::getpid());
    const fs::path file = shotDir / (own + ".png");
    fs::remove(file);
    std::string output;
    if (const int code = runWindow(arguments + " --screenshot " + file.string(), own, output, driver, screen);
        code != 0) {
        failure = "throng exited with " + std::to_string(code) + ": " + output;
        return nullptr;
    }
    // The screenshot line names the OpenGL version the frame was drawn with.
    if ((output.find(", OpenGL ES 3.") != std::string::npos) != kGles) {
        failure = std::string("the frame was not drawn through ") +
                  (kGles ? "OpenGL ES 3" : "desktop OpenGL") + ": " + output;
        return nullptr;
    }
    auto picture = std::make_unique<Picture>();
    int channels = 0;
    unsigned char* pixels = stbi_load(file.c_str(), &picture->width, &picture->height, &channels, 3);
    if (!pixels) {
        failure = "no readable screenshot at " + file.string() + ": " + output;
        return nullptr;
    }
    picture->rgb.assign(pixels, pixels + std::size_t(picture->width) * std::size_t(picture->height) * 3);
    stbi_image_free(pixels);
    std::error_code ignored;
    fs::rename(file, shotDir / (name + ".png"), ignored);
    for (const char* extension : {".log", ".sh"})
        fs::remove(shotDir / (own + extension), ignored);
    return picture;
}

// A frame that drew something: many colours, not one flat fill.
inline std::size_t distinctColours(const Picture& p) {
    std::set<int> colours;
    for (int y = 0; y < p.height; y += 4)
        for (int x = 0; x < p.width; x += 4) {
            const glm::ivec3 c = p.at(x, y) / 8;
            colours.insert(c.x << 10 | c.y << 5 | c.z);
        }
    return colours.size();
}

inline void expectColour(glm::ivec3 actual, glm::ivec3 expected, const std::string& where,
                         int tolerance = 12) {
    const glm::ivec3 d = glm::abs(actual - expected);
    EXPECT_TRUE(d.x <= tolerance && d.y <= tolerance && d.z <= tolerance)
        << where << ": (" << actual.x << ", " << actual.y << ", " << actual.z << "), expected (" << expected.x
        << ", " << expected.y << ", " << expected.z << ")";
}

} // namespace throng::window_runner
