#pragma once
// What a headless run writes down: references into the running scene written as text
// ("/Canvas/Score", "GameManagers.players[0].Agent.amount", "/Canvas/Score:Text.text") and the
// record requests that turn them into one JSON line of the trace.

#include "platform/core/world.h"

#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace throng {

class Prefs;

// A script that cannot work; the runner prints it and stops.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A path to an object and/or a chain of component fields:
//   "/Canvas/Score"                      an object by path ("@Tpl/Part" for templates)
//   "/Canvas/Score:Text.text"            a field of a component on that object
//   "GameManagers.players[0]"            a field of the scene's first active GameManagers;
//                                        "[i]" picks from a list
//   "GameManagers.players[0].Agent.amount"  and on through the object a handle points to
// Kinds and fields are checked when the reference is parsed; objects when it is read.
class ValueReference {
public:
    // Throws ScriptError naming what is wrong.
    static ValueReference parse(const std::string& text);

    struct Reading {
        Entity* entity = nullptr;  // the object or component reached, if the chain ends on one
        std::optional<Json> value; // the field's saved value, if the chain ends on a field
    };
    // Nothing is found (an empty reading) when an object or component along the way is absent.
    Reading read(const World& world) const;
    SceneObject* object(const World& world) const;

    const std::string& text() const { return text_; }

private:
    struct FieldStep {
        const ComponentKind* kind = nullptr;
        const FieldInfo* field = nullptr;
        std::optional<std::size_t> index;
    };
    std::string text_;
    std::string objectPath_;
    std::vector<FieldStep> steps_;
};

// What one record step asks for.
struct RecordRequest {
    std::string label;
    std::vector<ValueReference> fields;  // values of component fields
    std::vector<ValueReference> objects; // position and activity
    std::vector<std::string> tags;       // how many active objects carry each tag
    std::vector<std::string> kinds;      // how many components of each kind are on active objects
    std::vector<ValueReference> texts;   // text and colour of screen elements
    bool timeScale = false;
    bool inView = false; // people and leaders the main camera frames
    bool allPrefs = false;
    std::vector<std::string> prefs;

    // Throws ScriptError.
    static RecordRequest parse(const Json& request);
};

// Trace lines keep their keys in the order written: frame and time first.
using TraceLine = nlohmann::ordered_json;

// One trace line: frame, game time, what was asked, and the log lines since the last record.
// Floats are rounded to 4 decimals so the same run gives the same bytes.
TraceLine recordState(World& world, const Prefs* prefs, const RecordRequest& request);

// Rounds every float in a JSON value to 4 decimals (and -0 to 0).
TraceLine stableNumbers(const TraceLine& value);

// Where trace lines go: a file or standard output, one JSON value a line, each flushed at once so
// a driver reading the file sees it as soon as it is written. Text that is not UTF-8 is written
// with replacement characters; control characters are escaped.
class TraceWriter {
public:
    // "" writes nowhere, "-" to standard output; false when the file cannot be written.
    bool open(const std::string& target);
    bool isOpen() const { return out_ != nullptr; }
    void write(const TraceLine& line);

private:
    std::unique_ptr<std::ostream> file_;
    std::ostream* out_ = nullptr;
};

} // namespace throng
