/*
 * Turns written references into live scene lookups and gathers what they find into single JSON
 * lines. References are checked against KindCatalog while parsing, so a misspelt kind or field
 * fails with a ScriptError before the scene is touched; reading walks the stored steps through the
 * world and answers an absent object with an empty result instead of an error.
 * RecordRequest::parse builds on those references, recordState runs the parsed request against the
 * world, and stableNumbers rounds the finished line. TraceWriter has to be opened first, as write
 * drops its lines until then.
 */
#include "app/trace.h"

#include "game/framing.h"
#include "platform/core/json_text.h"
#include "platform/prefs/prefs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>

namespace throng {

namespace {

std::string inQuotes(std::string_view text) {
    return "\"" + clipped(text) + "\"";
}

// Keeps empty parts: "a..b" gives three and an empty text gives one empty part, so a stray dot
// surfaces in the caller's checks. The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// A reference can land on an object or on a component; both lead to the object here. Null stays
// null, since dynamic_cast passes it through.
SceneObject* objectOf(Entity* entity) {
    if (auto* object = dynamic_cast<SceneObject*>(entity)) return object;
    if (auto* component = dynamic_cast<Component*>(entity)) return &component->object();
    return nullptr;
}

// Kinds are compared by address, so the kind passed in has to be the same instance the components
// report. Removed components can still be in the list and are passed over.
Component* componentOn(const SceneObject& object, const ComponentKind& kind) {
    for (const auto& c : object.components())
        if (&c->kind() == &kind && !c->removed()) return c.get();
    return nullptr;
}

// Depth first in scene order, skipping inactive objects, as the game's own lookups do.
Component* firstInScene(const std::vector<SceneObject*>& objects, const ComponentKind& kind) {
    for (SceneObject* o : objects) {
        // Skipping here also leaves out the whole subtree, because the children are reached only
        // through this loop.
        if (!o->activeInHierarchy()) continue;
        if (Component* c = componentOn(*o, kind)) return c;
        if (Component* c = firstInScene(o->children(), kind)) return c;
    }
    return nullptr;
}

// Parents are visited before their children. The same visitor is handed down by reference, so a
// counter it captures adds up over the whole tree.
template <class Visit>
void forEachActive(const std::vector<SceneObject*>& objects, Visit&& visit) {
    for (SceneObject* o : objects) {
        if (!o->activeInHierarchy()) continue;
        visit(*o);
        forEachActive(o->children(), visit);
    }
}

std::vector<std::string> stringList(const Json& value, const std::string& key) {
    if (!value.is_array())
        throw ScriptError("record." + key + ": expected a list of strings, found " + clipped(value.dump()));
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string())
            throw ScriptError("record." + key + ": expected a list of strings, found " +
                              clipped(value.dump()));
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<ValueReference> referenceList(const Json& value, const std::string& key) {
    std::vector<ValueReference> out;
    for (const auto& text : stringList(value, key)) {
        // Adds the request key in front of the reference's own message, so the script's writer can
        // tell which list holds the bad entry.
        try {
            out.push_back(ValueReference::parse(text));
        } catch (const ScriptError& e) {
            throw ScriptError("record." + key + ": " + e.what());
        }
    }
    return out;
}

} // namespace

ValueReference ValueReference::parse(const std::string& text) {
    ValueReference ref;
    ref.text_ = text;
    std::string_view chain = text;
    // A leading '/' or '@' marks an object path, which runs to the first colon. Without a colon
    // the whole text is the path and no steps are stored. Dots within the path are harmless, as
    // only the part after the colon is split.
    if (!text.empty() && (text.front() == '/' || text.front() == '@')) {
        const auto colon = text.find(':');
        ref.objectPath_ = text.substr(0, colon);
        if (colon == std::string::npos) return ref;
        chain = std::string_view(text).substr(colon + 1);
    }
    // Kind and field alternate, so the count must be even: "GameManagers.players[0].Agent.amount"
    // gives four parts and two steps. An empty chain gives one part and is refused too.
    const auto parts = split(chain, '.');
    if (parts.size() % 2 != 0)
        throw ScriptError(inQuotes(text) +
                          ": expected an object path, Kind.field, or both as \"/Path:Kind.field\"");
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        FieldStep step;
        step.kind = KindCatalog::find(parts[i]);
        if (!step.kind)
            throw ScriptError(inQuotes(text) + ": unknown component kind \"" + std::string(parts[i]) + "\"");
        std::string_view fieldName = parts[i + 1];
        if (const auto open = fieldName.find('['); open != std::string_view::npos) {
            // For "players[0]" the bracket is at 7 and the size is 10, which leaves one character,
            // "0". For a bare "players[" the length wraps around to a huge value, substr cuts it
            // at the end, and the empty result is refused below.
            const std::string_view digits = fieldName.substr(open + 1, fieldName.size() - open - 2);
            std::size_t index = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // from_chars moves past all the digits even when the number does not fit, so this test
            // catches bad syntax only and overflow gets its own message next.
            if (fieldName.back() != ']' || digits.empty() || end != digits.data() + digits.size())
                throw ScriptError(inQuotes(text) + ": " + inQuotes(fieldName) + " is not field[index]");
            if (ec != std::errc())
                throw ScriptError(inQuotes(text) + ": the index in " + inQuotes(fieldName) + " is too large");
            step.index = index;
            fieldName = fieldName.substr(0, open);
        }
        step.field = step.kind->field(fieldName);
        if (!step.field) {
            std::string known;
            for (const auto& f : step.kind->fields)
                known += (known.empty() ? "" : ", ") + f.name;
            throw ScriptError(inQuotes(text) + ": " + step.kind->name + " has no field \"" +
                              std::string(fieldName) + "\" (fields: " + known + ")");
        }
        const bool last = i + 2 == parts.size();
        const std::string named = step.kind->name + "." + step.field->name;
        // Only the last step may end on a plain value; an earlier one has to lead to the entity on
        // which the next kind is looked up.
        if (!last && !step.field->referenceAt)
            throw ScriptError(inQuotes(text) + ": " + named +
                              " holds no reference, so nothing can follow it");
        // A list in the middle of a chain needs an index to say which entry to follow. As the last
        // step it may stand alone and is then read whole.
        if (!last && !step.index && step.field->typeName.starts_with("list of"))
            throw ScriptError(inQuotes(text) + ": " + named + " is a list: pick one with " +
                              step.field->name + "[i]");
        ref.steps_.push_back(step);
    }
    return ref;
}

ValueReference::Reading ValueReference::read(const World& world) const {
    Entity* at = nullptr;
    // With no object path, at stays null and the first step searches from the scene roots instead.
    if (!objectPath_.empty() && !(at = world.find(objectPath_))) return {};
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        // Only the first step can meet a null at, since the loop returns as soon as a reference
        // leads nowhere. Later steps look on the object reached, whether or not it is active; only
        // the search from the roots skips inactive ones.
        const FieldStep& step = steps_[i];
        Component* component =
            at ? componentOn(*objectOf(at), *step.kind) : firstInScene(world.roots(), *step.kind);
        if (!component) return {};
        const void* self = step.kind->self(component);
        const FieldInfo& field = *step.field;
        const bool last = i + 1 == steps_.size();
        // The last step is read as a saved value here, unless it picks an entry from a field of
        // references. That case drops to referenceAt below and ends the loop with an entity.
        if (last && !(step.index && field.referenceAt)) {
            Reading reading;
            reading.value = field.save(self);
            if (step.index) {
                // An index past the end, or one on a value that is not a list, gives an empty
                // reading.
                if (!reading.value->is_array() || *step.index >= reading.value->size()) return {};
                reading.value = Json((*reading.value)[*step.index]);
            } else if (field.referenceAt && !field.typeName.starts_with("list of")) {
                // A single reference fills both value and entity, so the same text works under
                // "fields" and under "objects". A whole list has no one entity to give.
                reading.entity = field.referenceAt(self, 0);
            }
            return reading;
        }
        at = field.referenceAt(self, step.index.value_or(0));
        if (!at) return {};
    }
    Reading reading;
    reading.entity = at;
    // Reached by a bare object path or by an indexed reference. The bare path leaves value unset,
    // and recordState then writes the entity's reference text itself.
    if (at && !steps_.empty()) reading.value = Json(referenceText(at));
    return reading;
}

// Null when nothing was found, and also when the chain ends on a field that holds no reference,
// even if that field has a value.
SceneObject* ValueReference::object(const World& world) const {
    return objectOf(read(world).entity);
}

RecordRequest RecordRequest::parse(const Json& request) {
    if (!request.is_object())
        throw ScriptError("record: expected an object of what to record, found " + clipped(request.dump()));
    RecordRequest out;
    for (auto it = request.begin(); it != request.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        if (key == "label") {
            if (!value.is_string())
                throw ScriptError("record.label: expected a string, found " + clipped(value.dump()));
            out.label = value.get<std::string>();
        } else if (key == "fields") {
            out.fields = referenceList(value, key);
        } else if (key == "objects") {
            out.objects = referenceList(value, key);
        } else if (key == "texts") {
            out.texts = referenceList(value, key);
        } else if (key == "tags") {
            out.tags = stringList(value, key);
        } else if (key == "kinds") {
            out.kinds = stringList(value, key);
            // Checked now because recordState compares kinds by name, where a misspelt one would
            // just count as 0.
            for (const auto& kind : out.kinds)
                if (!KindCatalog::find(kind))
                    throw ScriptError("record.kinds: unknown component kind \"" + kind + "\"");
        } else if (key == "timeScale") {
            if (!value.is_boolean())
                throw ScriptError("record.timeScale: expected true or false, found " + clipped(value.dump()));
            out.timeScale = value.get<bool>();
        } else if (key == "inView") {
            if (!value.is_boolean())
                throw ScriptError("record.inView: expected true or false, found " + clipped(value.dump()));
            out.inView = value.get<bool>();
        } else if (key == "prefs") {
            // true records all preferences, a list only the named ones, and false none.
            if (value.is_boolean())
                out.allPrefs = value.get<bool>();
            else
                out.prefs = stringList(value, key);
        } else {
            // Refusing unknown keys keeps a typo from silently recording nothing.
            throw ScriptError(
                "record: unknown key \"" + key +
                "\" (keys: label, fields, objects, tags, kinds, texts, timeScale, inView, prefs)");
        }
    }
    return out;
}

TraceLine recordState(World& world, const Prefs* prefs, const RecordRequest& request) {
    TraceLine line;
    line["frame"] = world.time.frameCount();
    line["time"] = world.time.time();
    if (!request.label.empty()) line["label"] = request.label;

    if (!request.fields.empty()) {
        // ordered_json keeps its members in a vector, so adding another key to line can move this
        // object. The reference must not be used after that, which is why each section keeps its
        // own in a narrow scope.
        TraceLine& fields = line["fields"] = TraceLine::object();
        for (const auto& ref : request.fields) {
            const auto reading = ref.read(world);
            // A field's value comes first, then the text of a bare object, then null, so the key
            // appears even when nothing was found.
            if (reading.value)
                fields[ref.text()] = TraceLine(*reading.value);
            else
                fields[ref.text()] = reading.entity ? TraceLine(referenceText(reading.entity)) : TraceLine();
        }
    }
    if (!request.objects.empty()) {
        TraceLine& objects = line["objects"] = TraceLine::object();
        for (const auto& ref : request.objects) {
            SceneObject* o = ref.object(world);
            if (!o) {
                objects[ref.text()] = nullptr;
                continue;
            }
            const glm::vec3 p = o->position();
            objects[ref.text()] = {{"position", {p.x, p.y, p.z}}, {"active", o->activeInHierarchy()}};
        }
    }
    if (!request.tags.empty()) {
        TraceLine& tags = line["tags"] = TraceLine::object();
        for (const auto& tag : request.tags) {
            int count = 0;
            // The comparison adds 0 or 1, and a tag that no active object carries is still written
            // as 0.
            forEachActive(world.roots(), [&](const SceneObject& o) { count += o.tag == tag; });
            tags[tag] = count;
        }
    }
    if (!request.kinds.empty()) {
        TraceLine& kinds = line["kinds"] = TraceLine::object();
        for (const auto& name : request.kinds) {
            int count = 0;
            // Counts components, not objects: two of one kind on the same object add 2.
            forEachActive(world.roots(), [&](const SceneObject& o) {
                for (const auto& c : o.components())
                    count += c->kind().name == name && !c->removed();
            });
            kinds[name] = count;
        }
    }
    if (!request.texts.empty()) {
        const ComponentKind* textKind = KindCatalog::find("Text");
        TraceLine& texts = line["texts"] = TraceLine::object();
        for (const auto& ref : request.texts) {
            SceneObject* o = ref.object(world);
            // Null if the object is absent, if it has no Text component, or if the catalogue knows
            // no such kind.
            Component* text = o && textKind ? componentOn(*o, *textKind) : nullptr;
            if (!text) {
                texts[ref.text()] = nullptr;
                continue;
            }
            const void* self = textKind->self(text);
            TraceLine entry = TraceLine::object();
            for (const char* field : {"text", "color"})
                if (const FieldInfo* f = textKind->field(field)) entry[field] = TraceLine(f->save(self));
            texts[ref.text()] = entry;
        }
    }
    if (request.timeScale) line["timeScale"] = world.time.timeScale;
    if (request.inView) line["inView"] = peopleInView(world);
    if (prefs && (request.allPrefs || !request.prefs.empty())) {
        TraceLine& values = line["prefs"] = TraceLine::object();
        auto put = [&](const std::string& key, const Prefs::Value& v) {
            if (auto* i = std::get_if<std::int32_t>(&v))
                values[key] = *i;
            else
                values[key] = std::get<std::string>(v);
        };
        if (request.allPrefs) {
            for (const auto& [key, value] : prefs->all())
                put(key, value);
        } else {
            // One copy of the preferences serves all the lookups; a name not found in it is
            // written as null.
            const auto all = prefs->all();
            for (const auto& key : request.prefs) {
                auto it =
                    std::find_if(all.begin(), all.end(), [&](const auto& kv) { return kv.first == key; });
                if (it == all.end())
                    values[key] = nullptr;
                else
                    put(key, it->second);
            }
        }
    }
    // Taken on every call, whatever the request asks for, so lines do not pile up into a later
    // record. The "log" key is left out when there are none.
    const auto logLines = world.log.takeSinceMark();
    if (!logLines.empty()) {
        TraceLine& log = line["log"] = TraceLine::array();
        for (const auto& l : logLines)
            log.push_back(l.isError ? "error: " + l.text : l.text);
    }
    return stableNumbers(line);
}

// Only numbers stored as floats change; integers such as the frame count and digits inside strings
// stay as they are.
TraceLine stableNumbers(const TraceLine& value) {
    if (value.is_number_float()) {
        // 0.123456 becomes 1234.56, rounds to 1235 and returns as 0.1235. -0.00001 rounds to -0,
        // which equals 0 and so returns as plain 0.0.
        const double rounded = std::round(value.get<double>() * 1e4) / 1e4;
        return rounded == 0 ? 0.0 : rounded;
    }
    if (value.is_array() || value.is_object()) {
        // Working on a copy keeps the keys and their order; only the values are replaced, level by
        // level.
        TraceLine out = value;
        for (auto& item : out)
            item = stableNumbers(item);
        return out;
    }
    return value;
}

bool TraceWriter::open(const std::string& target) {
    // out_ may point into file_, so both are cleared together. A failed open therefore leaves the
    // writer closed, not on its previous target.
    file_.reset();
    out_ = nullptr;
    if (target.empty()) return true;
    if (target == "-") {
        out_ = &std::cout;
        return true;
    }
    // Binary mode keeps '\n' a single byte on every platform, and trunc drops what an earlier run
    // left in the file.
    file_ = std::make_unique<std::ofstream>(target, std::ios::binary | std::ios::trunc);
    if (!*file_) {
        file_.reset();
        return false;
    }
    // file_ owns the stream and out_ only borrows it, which lets out_ point at std::cout without
    // ever deleting it.
    out_ = file_.get();
    return true;
}

// An indent of -1 puts the value on one line, and line breaks inside strings are escaped, so '\n'
// always ends a record. With the default error handler, dump would throw on text that is not
// UTF-8.
void TraceWriter::write(const TraceLine& line) {
    if (!out_) return;
    *out_ << line.dump(-1, ' ', false, TraceLine::error_handler_t::replace) << '\n';
    out_->flush();
}

} // namespace throng
