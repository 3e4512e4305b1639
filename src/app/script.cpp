/*
 * Turns the JSON text of a headless script into a checked list of steps. loadScript reads the file
 * for parseScript, which refuses deep nesting, parses the text and passes each element to
 * parseStep. That picks the action, refuses stray keys and checks the argument with the small read
 * helpers. The runner relies on these checks and uses a step's fields without testing them again;
 * only whether a target exists is left until the step runs. Problems are thrown as ScriptError,
 * and those about a step begin with its number.
 */
#include "app/script.h"

#include "platform/core/json_text.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace throng {

namespace {

// Scripts are flat lists of small steps; anything nested deeper is a mistake.
constexpr int kMaxScriptNesting = 32;
// Frame counts are stored in an int, so the largest is 2147483647.
constexpr long long kMaxWaitFrames = std::numeric_limits<std::int32_t>::max();

// Quotes a value in a message, cut short so that a large one does not flood it.
std::string shown(const Json& j) {
    return clipped(j.dump(), 60);
}

// True for a number whose size fits a float. Converting a larger double such as 1e39 to float
// would be undefined behaviour, so it is refused first.
bool isFloat(const Json& j) {
    return j.is_number() && std::abs(j.get<double>()) <= double(std::numeric_limits<float>::max());
}

// For the message only: parseStep has its own list of the names it recognises, and the two have to
// change together.
constexpr const char* knownSteps = "wait, waitSeconds, pointerDown, pointerUp, pointerMove, click, type, "
                                   "key, keyDown, keyUp, setPref, ads, service, record";
// The runner's setAdMode compares against the same words, and the error message in parseStep
// spells them out again.
constexpr const char* adModes[] = {"watched", "closedEarly", "neverLoaded", "loadFailed"};

glm::vec2 readPoint(const Json& j, const std::string& what) {
    // The size is tested before the elements are read, and whole numbers pass as well as
    // fractions.
    if (!j.is_array() || j.size() != 2 || !isFloat(j[0]) || !isFloat(j[1]))
        throw ScriptError(what + ": expected [x, y] in pixels, found " + shown(j));
    return {j[0].get<float>(), j[1].get<float>()};
}

Key readKey(const Json& j, const std::string& what) {
    if (!j.is_string())
        throw ScriptError(what + ": expected a key name such as \"Escape\", found " + shown(j));
    auto key = keyFromName(j.get<std::string>());
    if (!key) throw ScriptError(what + ": unknown key \"" + j.get<std::string>() + "\"");
    return *key;
}

ValueReference readTarget(const Json& j, const std::string& what) {
    if (!j.is_string()) throw ScriptError(what + ": expected an object path or reference, found " + shown(j));
    // Checks only the form of the reference. The error is thrown again so that the message starts
    // with the step it belongs to.
    try {
        return ValueReference::parse(j.get<std::string>());
    } catch (const ScriptError& e) {
        throw ScriptError(what + ": " + e.what());
    }
}

// Refuses keys the action does not use, so a misspelt key or a second action in one step does not
// pass unnoticed: {"wait": 5, "click": "/A"} is read as a wait and refused for "click".
void allowOnly(const Json& step, std::initializer_list<const char*> keys, const std::string& what) {
    for (auto it = step.begin(); it != step.end(); ++it) {
        bool known = false;
        for (const char* k : keys)
            known |= it.key() == k;
        if (!known) throw ScriptError(what + ": unexpected key \"" + clipped(it.key()) + "\"");
    }
}

// `index` counts from 0 and the messages from 1. `frameSeconds` must be above 0, since waitSeconds
// divides by it.
ScriptStep parseStep(const Json& j, std::size_t index, double frameSeconds) {
    const std::string where = "step " + std::to_string(index + 1);
    if (!j.is_object() || j.empty())
        throw ScriptError(where + ": expected an object such as {\"wait\": 10}, found " + shown(j));
    // The action is the first key the step has out of the known ones.
    std::string action;
    // The order of this list decides which key is the action, not the order in the script.
    for (const char* name : {"wait", "waitSeconds", "pointerDown", "pointerUp", "pointerMove", "click",
                             "type", "key", "keyDown", "keyUp", "setPref", "ads", "service", "record"})
        if (j.contains(name)) {
            action = name;
            break;
        }
    if (action.empty())
        throw ScriptError(where + ": no known step in " + shown(j) + " (steps: " + knownSteps + ")");

    ScriptStep step;
    step.what = where + " (" + action + ")";
    const Json& arg = j[action];
    using A = ScriptStep::Action;
    if (action == "wait") {
        allowOnly(j, {"wait"}, step.what);
        // nlohmann's parser stores numbers without a minus sign as unsigned, so only those need
        // the upper limit; one too large for long long is caught there or reads as negative. 10.0
        // is a float and is refused.
        if (!arg.is_number_integer() || arg.get<long long>() < 0 ||
            (arg.is_number_unsigned() && arg.get<unsigned long long>() > (unsigned long long)kMaxWaitFrames))
            throw ScriptError(step.what + ": expected a whole number of frames 0.." +
                              std::to_string(kMaxWaitFrames) + ", found " + shown(arg));
        // The action keeps its default, Wait, and the check above makes the cast exact.
        step.frames = int(arg.get<long long>());
    } else if (action == "waitSeconds") {
        allowOnly(j, {"waitSeconds"}, step.what);
        // Anything but a number becomes -1, which the range check refuses along with negative
        // seconds.
        const double frames = arg.is_number() ? arg.get<double>() / frameSeconds : -1;
        if (!(frames >= 0 && frames <= double(kMaxWaitFrames)))
            throw ScriptError(step.what + ": expected seconds from 0 up to " +
                              std::to_string(kMaxWaitFrames) + " frames, found " + shown(arg));
        step.action = A::Wait;
        // Rounds to the nearest frame: 0.5 s at a frame time of 0.0166667 is 29.99994 and gives
        // 30, where cutting off would give 29. Less than half a frame gives 0.
        step.frames = int(std::llround(frames));
    } else if (action == "pointerDown" || action == "pointerUp" || action == "pointerMove") {
        allowOnly(j, {action.c_str()}, step.what);
        step.action = action == "pointerDown" ? A::PointerDown
                      : action == "pointerUp" ? A::PointerUp
                                              : A::PointerMove;
        step.position = readPoint(arg, step.what);
    } else if (action == "click") {
        allowOnly(j, {"click"}, step.what);
        step.action = A::Click;
        step.target = readTarget(arg, step.what);
    } else if (action == "type") {
        allowOnly(j, {"type", "into"}, step.what);
        step.action = A::Type;
        if (!arg.is_string())
            throw ScriptError(step.what + ": expected the text to type, found " + shown(arg));
        if (!j.contains("into")) throw ScriptError(step.what + ": say which field with \"into\": \"/Path\"");
        step.text = arg.get<std::string>();
        step.target = readTarget(j["into"], step.what);
    } else if (action == "key" || action == "keyDown" || action == "keyUp") {
        allowOnly(j, {action.c_str()}, step.what);
        step.action = action == "key" ? A::KeyPress : action == "keyDown" ? A::KeyDown : A::KeyUp;
        step.key = readKey(arg, step.what);
    } else if (action == "setPref") {
        allowOnly(j, {"setPref", "value"}, step.what);
        step.action = A::SetPref;
        if (!arg.is_string())
            throw ScriptError(step.what + ": expected a preference key, found " + shown(arg));
        // Unsigned values are compared as unsigned: 18446744073709551615 read as a signed number
        // would be -1 and pass for a valid integer.
        const bool int32Value =
            j.contains("value") && j["value"].is_number_integer() &&
            (j["value"].is_number_unsigned()
                 ? j["value"].get<unsigned long long>() <= INT32_MAX
                 : j["value"].get<long long>() >= INT32_MIN && j["value"].get<long long>() <= INT32_MAX);
        if (!j.contains("value") || !(int32Value || j["value"].is_string()))
            throw ScriptError(step.what +
                              ": \"value\" must be a 32-bit integer (-2147483648..2147483647) or a string" +
                              (j.contains("value") ? ", found " + shown(j["value"]) : std::string()));
        step.text = arg.get<std::string>();
        step.value = j["value"];
    } else if (action == "ads") {
        allowOnly(j, {"ads"}, step.what);
        step.action = A::Ads;
        bool known = false;
        // The type is tested before the text is read, because reading a string from another type
        // throws the JSON library's own exception, not a ScriptError.
        for (const char* mode : adModes)
            known |= arg.is_string() && arg.get<std::string>() == mode;
        if (!known)
            throw ScriptError(step.what +
                              ": expected watched, closedEarly, neverLoaded or loadFailed, found " +
                              arg.dump());
        step.adMode = arg.get<std::string>();
    } else if (action == "service") {
        allowOnly(j, {"service"}, step.what);
        step.action = A::Service;
        if (!arg.is_string() || (arg != "stop" && arg != "start"))
            throw ScriptError(step.what + ": expected \"stop\" or \"start\", found " + arg.dump());
        step.text = arg.get<std::string>();
    } else {
        // Only "record" is left here. A name added to the list above without a branch of its own
        // would be read as a record step.
        allowOnly(j, {"record"}, step.what);
        step.action = A::Record;
        try {
            step.record = RecordRequest::parse(arg);
        } catch (const ScriptError& e) {
            throw ScriptError(step.what + ": " + e.what());
        }
    }
    return step;
}

} // namespace

std::vector<ScriptStep> parseScript(std::string_view text, double frameSeconds) {
    // Deep nesting is refused before parsing: describing values recurses through it.
    if (auto deep = findDeepNesting(text, kMaxScriptNesting)) throw ScriptError(*deep);
    Json document;
    if (auto failure = parseJsonText(text, document)) throw ScriptError(*failure);
    // An empty list is valid and gives no steps; the runner then treats the run as one without a
    // script.
    if (!document.is_array())
        throw ScriptError("expected a list of steps [{...}, ...], found " + shown(document));
    std::vector<ScriptStep> steps;
    for (std::size_t i = 0; i < document.size(); ++i)
        steps.push_back(parseStep(document[i], i, frameSeconds));
    return steps;
}

// Messages from here do not name the file; the runner puts its path in front.
std::vector<ScriptStep> loadScript(const std::filesystem::path& file, double frameSeconds) {
    std::error_code error;
    // On some platforms a folder opens like a file and reads as empty text, so it is refused by
    // name. With the error code a missing path does not throw here and is left to the open check.
    if (std::filesystem::is_directory(file, error)) throw ScriptError("is a folder, not a script");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ScriptError("cannot open the script");
    std::stringstream text;
    text << in.rdbuf();
    return parseScript(text.str(), frameSeconds);
}

} // namespace throng
