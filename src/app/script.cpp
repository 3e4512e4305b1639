#include "app/script.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace throng {

namespace {

constexpr const char* knownSteps = "wait, waitSeconds, pointerDown, pointerUp, pointerMove, click, type, "
                                   "key, keyDown, keyUp, setPref, record";

glm::vec2 readPoint(const Json& j, const std::string& what) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        throw ScriptError(what + ": expected [x, y] in pixels, found " + j.dump());
    return {j[0].get<float>(), j[1].get<float>()};
}

Key readKey(const Json& j, const std::string& what) {
    if (!j.is_string())
        throw ScriptError(what + ": expected a key name such as \"Escape\", found " + j.dump());
    auto key = keyFromName(j.get<std::string>());
    if (!key) throw ScriptError(what + ": unknown key \"" + j.get<std::string>() + "\"");
    return *key;
}

ValueReference readTarget(const Json& j, const std::string& what) {
    if (!j.is_string()) throw ScriptError(what + ": expected an object path or reference, found " + j.dump());
    try {
        return ValueReference::parse(j.get<std::string>());
    } catch (const ScriptError& e) {
        throw ScriptError(what + ": " + e.what());
    }
}

void allowOnly(const Json& step, std::initializer_list<const char*> keys, const std::string& what) {
    for (auto it = step.begin(); it != step.end(); ++it) {
        bool known = false;
        for (const char* k : keys)
            known |= it.key() == k;
        if (!known) throw ScriptError(what + ": unexpected key \"" + it.key() + "\"");
    }
}

ScriptStep parseStep(const Json& j, std::size_t index, double frameSeconds) {
    const std::string where = "step " + std::to_string(index + 1);
    if (!j.is_object() || j.empty())
        throw ScriptError(where + ": expected an object such as {\"wait\": 10}, found " + j.dump());
    // The action is the first key the step has out of the known ones.
    std::string action;
    for (const char* name : {"wait", "waitSeconds", "pointerDown", "pointerUp", "pointerMove", "click",
                             "type", "key", "keyDown", "keyUp", "setPref", "record"})
        if (j.contains(name)) {
            action = name;
            break;
        }
    if (action.empty())
        throw ScriptError(where + ": no known step in " + j.dump() + " (steps: " + knownSteps + ")");

    ScriptStep step;
    step.what = where + " (" + action + ")";
    const Json& arg = j[action];
    using A = ScriptStep::Action;
    if (action == "wait") {
        allowOnly(j, {"wait"}, step.what);
        if (!arg.is_number_integer() || arg.get<long long>() < 0)
            throw ScriptError(step.what + ": expected a whole number of frames, found " + arg.dump());
        step.frames = arg.get<int>();
    } else if (action == "waitSeconds") {
        allowOnly(j, {"waitSeconds"}, step.what);
        if (!arg.is_number() || arg.get<double>() < 0)
            throw ScriptError(step.what + ": expected seconds, found " + arg.dump());
        step.action = A::Wait;
        step.frames = int(std::llround(arg.get<double>() / frameSeconds));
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
            throw ScriptError(step.what + ": expected the text to type, found " + arg.dump());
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
            throw ScriptError(step.what + ": expected a preference key, found " + arg.dump());
        if (!j.contains("value") || !(j["value"].is_number_integer() || j["value"].is_string()))
            throw ScriptError(step.what + ": \"value\" must be an integer or a string");
        step.text = arg.get<std::string>();
        step.value = j["value"];
    } else {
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
    Json document;
    try {
        document = Json::parse(text.begin(), text.end(), nullptr, true, /*ignore_comments=*/true);
    } catch (const Json::parse_error& e) {
        std::string why = e.what();
        if (auto at = why.find("parse error "); at != std::string::npos) why = why.substr(at + 12);
        throw ScriptError("malformed JSON " + why);
    }
    if (!document.is_array())
        throw ScriptError("expected a list of steps [{...}, ...], found " + document.dump().substr(0, 40));
    std::vector<ScriptStep> steps;
    for (std::size_t i = 0; i < document.size(); ++i)
        steps.push_back(parseStep(document[i], i, frameSeconds));
    return steps;
}

std::vector<ScriptStep> loadScript(const std::filesystem::path& file, double frameSeconds) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ScriptError("cannot open the script");
    std::stringstream text;
    text << in.rdbuf();
    return parseScript(text.str(), frameSeconds);
}

} // namespace throng
