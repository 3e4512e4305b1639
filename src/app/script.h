#pragma once
// Headless scripts: a JSON list of steps, run in order between frames.
//
//     [
//       {"wait": 30},                              frames
//       {"waitSeconds": 0.5},                      at the run's frame time
//       {"pointerDown": [360, 640]}, {"pointerMove": [380, 600]}, {"pointerUp": [380, 600]},
//       {"click": "/Canvas/Play"},                 down, one frame, up, one frame
//       {"type": "Ann", "into": "/Canvas/Name"},   click, typed text, Return
//       {"key": "Escape"}, {"keyDown": "W"}, {"keyUp": "W"},
//       {"setPref": "Level", "value": 3},
//       {"ads": "closedEarly"},                    how the test ad network answers from here on
//       {"service": "stop"}, {"service": "start"},  the game's own backend service goes, comes back
//       {"record": {"fields": ["ClickCounter.clicks"], "texts": ["/Canvas/Label"]}}
//     ]
//
// Pointer and key events are queued and reach the game in the next frame that runs.
// docs/headless.md describes every step.

#include "app/trace.h"
#include "platform/input/input.h"

#include <filesystem>
#include <glm/glm.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

struct ScriptStep {
    enum class Action {
        Wait,
        PointerDown,
        PointerUp,
        PointerMove,
        Click,
        Type,
        KeyDown,
        KeyUp,
        KeyPress,
        SetPref,
        Ads,
        Service,
        Record
    };
    Action action = Action::Wait;
    std::string what;                     // "step 3 (click)", for messages
    int frames = 0;                       // Wait
    glm::vec2 position{0};                // pointer steps, logical pixels from the bottom left
    std::optional<ValueReference> target; // Click, Type
    std::string text;                     // Type; SetPref key; Service: "stop" or "start"
    Key key = Key::Escape;
    Json value;         // SetPref: an integer or a string
    std::string adMode; // Ads: watched, closedEarly, neverLoaded or loadFailed
    RecordRequest record;
};

// Throws ScriptError naming the step. Seconds become whole frames at the given frame time.
std::vector<ScriptStep> parseScript(std::string_view json, double frameSeconds);
std::vector<ScriptStep> loadScript(const std::filesystem::path& file, double frameSeconds);

} // namespace throng
