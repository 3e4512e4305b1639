#pragma once
// Application services the game calls: quitting, the low-memory notification, the release of
// unused assets, screen-resolution requests, and the logical screen the game lays out against.

#include "platform/core/handle.h"

#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <vector>

namespace throng {

class Component;

// The game's logical screen: 720 x 1280 headless; in a window at least 720 wide and 960 high,
// the longer side following the window's shape. Pixel constants in the game therefore look the
// same at any size.
struct Screen {
    float width = 720;
    float height = 1280;
    float dpi = 160;
};

struct ResolutionRequest {
    int width = 0;
    int height = 0;
    bool fullscreen = false;
};

class App {
public:
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Listeners end with their owner.
    void onLowMemory(Component* owner, std::function<void()> listener);
    void notifyLowMemory();

    void releaseUnusedAssets() { ++assetReleases_; }
    int assetReleases() const { return assetReleases_; }

    // A size hint on the desktop; the last request wins.
    void requestResolution(int width, int height, bool fullscreen) {
        resolution_ = {width, height, fullscreen};
    }
    const std::optional<ResolutionRequest>& requestedResolution() const { return resolution_; }

    // Every sound of the game is silent while set; the front end's audio follows it.
    bool muted = false;

private:
    struct Listener {
        Ref<Component> owner;
        std::function<void()> call;
    };
    std::vector<Listener> lowMemoryListeners_;
    std::optional<ResolutionRequest> resolution_;
    bool quitRequested_ = false;
    int assetReleases_ = 0;
};

} // namespace throng
