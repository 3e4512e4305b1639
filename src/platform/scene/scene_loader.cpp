/*
 * Turns scene JSON into objects in a World, or into a one-line error naming the file and the
 * place. Text passes size, nesting and syntax checks, then is built twice: first in a scratch
 * World, then in the caller's, so a file with a mistake is refused before the real world is
 * touched. A build makes the objects and their components first and queues the field values as
 * jobs; the jobs run once every object exists, so a reference may point to something listed later.
 * Helpers throw LoadFailure from any depth, and build() turns it into the result's error.
 */
#include "platform/scene/scene_loader.h"

#include "platform/core/codecs.h"
#include "platform/core/json_text.h"
#include "platform/core/world.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace throng {

namespace {

// Parsed with key order kept: components are attached in the order the file lists them.
using SceneJson = nlohmann::ordered_json;

// Stops a build; the message already names the file and the object.
struct LoadFailure {
    std::string message;
};

// Passed to the codecs for plain object properties such as tag or position, which are read while
// the tree is still half built and so cannot look up other objects. Its FieldError is turned into
// a LoadFailure by applyProperties.
struct NoReferences final : ReferenceResolver {
    SceneObject* resolveObject(std::string_view) override {
        throw FieldError("references are not allowed here");
    }
};

std::string shown(const SceneJson& j) {
    // Containers are described, not dumped: they may be large.
    if (j.is_object()) return j.empty() ? "{}" : "an object {...}";
    if (j.is_array()) return j.empty() ? "[]" : "a list [...]";
    // Only scalars get this far, so the dump is one number, string, boolean or null, cut to 40.
    return clipped(j.dump(), 40);
}

// A name from the file, quoted in a message.
std::string inQuotes(std::string_view name) {
    return "\"" + clipped(name) + "\"";
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + clipped(n);
    return out;
}

// Levenshtein distance (insert, delete, replace, each costing 1) held in a single row: after pass
// i, row[j] is the distance between the first i characters of a and the first j of b. For "Txt"
// against "Text" the row starts 0 1 2 3 4, becomes 1 0 1 2 3 after 'T', 2 1 1 1 2 after 'x', and
// ends in 1: one inserted letter.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The previous row's value one column to the left. It must be saved before row[0] is
        // overwritten, as the replace step is counted from it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Kept because the next column needs this old value as its diagonal, and the line
            // below overwrites it.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean \"Text\"?" when a known name is a typo away.
std::string suggestion(std::string_view wrong, const std::vector<std::string>& known,
                       std::string_view sigil = "") {
    const std::string* best = nullptr;
    // Starting at 3 with a strict comparison means only names at most 2 edits away are offered.
    // Among equally close names the first in `known` wins.
    std::size_t bestDistance = 3;
    for (const auto& k : known)
        if (std::size_t d = editDistance(wrong, k); d < bestDistance) best = &k, bestDistance = d;
    return best ? "; did you mean \"" + std::string(sigil) + *best + "\"?" : "";
}

// `where` makes the message's prefix; it runs only when there is something to say.
template <class Where>
void checkKeys(const SceneJson& entry, std::initializer_list<std::string_view> allowed, const Where& where) {
    // `entry` must already be known to be a JSON object, since key() throws on list elements; both
    // builders' entries and the document are checked before they come here. The first unknown key
    // in file order stops the load.
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) != allowed.end()) continue;
        std::vector<std::string> names(allowed.begin(), allowed.end());
        throw LoadFailure{where() + "unknown key " + inQuotes(it.key()) + suggestion(it.key(), names) +
                          " (keys: " + joined(names) + ")"};
    }
}

// The templates a part was copied from, innermost first: references to a template's own parts
// ("@Walker/Body") made inside it point to the copy being built, as cloning would remap them.
struct InstanceContext {
    std::string templateName;
    // Null while the copy is being built, then set by buildInstance. Field jobs run after all
    // building is done, so they find it filled in.
    SceneObject* copyRoot = nullptr;
    // Shared ownership, because queued jobs still use the chain long after the buildInstance call
    // that made it has returned.
    std::shared_ptr<const InstanceContext> outer;
};
using ContextPtr = std::shared_ptr<const InstanceContext>;

// Builds one document into one world and is used for a single build(). It is also the
// ReferenceResolver handed to the field loaders, so loading a field can call back into
// resolveObject, which reads the context of the job in progress.
class SceneBuilder final : public ReferenceResolver {
public:
    // The file name and the document are kept by reference, and the jobs and template index point
    // into the document, so both must outlive the builder.
    SceneBuilder(World& world, std::string_view fileName, const SceneJson& document)
        : world_(world), fileName_(fileName), document_(document) {}

    // Only LoadFailure is caught; other exceptions go on to the caller. On failure the object
    // lists stay empty, although objects already made are still in the world, which is why the
    // caller does a dry run first.
    SceneLoadResult build() {
        SceneLoadResult result;
        try {
            // Runs before anything is built so that a template may copy another one listed further
            // down.
            indexTemplates();
            if (auto it = document_.find("templates"); it != document_.end())
                for (const auto& entry : *it) {
                    // The chain starts with the template's own name, so a template that holds a
                    // copy of itself is caught at that first nested entry. indexTemplates has
                    // already made sure the name is a string.
                    instanceChain_ = {entry.value("name", "")};
                    templates_.push_back(buildEntry(entry, nullptr, true, nullptr, 1));
                }
            // The last template's name is still in the chain here. Left in, a scene object copying
            // that template would be reported as a template containing itself.
            instanceChain_.clear();
            if (auto it = document_.find("objects"); it != document_.end()) {
                if (!it->is_array())
                    throw LoadFailure{prefix("") + "\"objects\" must be a list of objects, found " +
                                      shown(*it)};
                for (const auto& entry : *it)
                    objects_.push_back(buildEntry(entry, nullptr, false, nullptr, 1));
            }
            // Jobs run in the order they were queued. A template's own values come before the
            // overrides of its copy, so where both set a field the override is written last and
            // stays.
            for (const auto& job : jobs_)
                loadFields(job);
            // Waits for all jobs, because one component can get values from several of them and is
            // only complete after the last.
            checkValues();
        } catch (const LoadFailure& failure) {
            result.error = clipped(failure.message, 400);
            return result;
        }
        result.objects = objects_;
        result.templates = templates_;
        return result;
    }

    // Finds the object a path names: "/Hud/Score" is the child Score of the top-level object Hud,
    // and "@Walker/Body" a part of the template Walker or of a copy of it. A path that leads
    // nowhere throws FieldError, to which loadFields adds the file, object and field.
    SceneObject* resolveObject(std::string_view reference) override {
        if (reference.empty() || (reference.front() != '/' && reference.front() != '@'))
            throw FieldError("\"" + std::string(reference) +
                             "\" is not a path: start it with / (scene) or @ (template)");
        const bool inTemplates = reference.front() == '@';
        std::string_view rest = reference.substr(1);
        const auto slash = rest.find('/');
        const std::string_view first = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

        SceneObject* root = nullptr;
        // Copies around the field come first, innermost outwards. Inside a scene copy of Walker
        // renamed Bob, "@Walker/Body" therefore gives Bob's own Body; outside any copy of Walker
        // it falls through to the template itself.
        if (inTemplates)
            for (const InstanceContext* c = context_.get(); c && !root; c = c->outer.get())
                if (c->templateName == first) root = c->copyRoot;
        if (!root) root = findAmong(inTemplates ? templates_ : objects_, first);
        if (!root)
            throw FieldError(inQuotes(reference) + " names nothing: " +
                             (inTemplates ? "no template " : "no top-level object ") + inQuotes(first));
        // Walk step by step so the message can say where the path stops.
        SceneObject* at = root;
        std::string reached = std::string(1, reference.front()) + std::string(first);
        while (!rest.empty()) {
            const auto next = rest.find('/');
            const std::string_view segment = rest.substr(0, next);
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
            // Doubled slashes are skipped: "/Hud//Score" reads like "/Hud/Score".
            if (segment.empty()) continue;
            SceneObject* child = findAmong(at->children(), segment);
            if (!child)
                throw FieldError(inQuotes(reference) + " names nothing: " + clipped(reached) +
                                 " has no child " + inQuotes(segment));
            at = child;
            reached += "/" + std::string(segment);
        }
        return at;
    }

private:
    // One component's field values, waiting for all objects to exist. `values` points into the
    // parsed document, and `context` is null when the values were not written inside a template
    // that is being copied.
    struct FieldJob {
        SceneObject* object;
        Component* component;
        const SceneJson* values;
        ContextPtr context;
    };

    std::string prefix(const std::string& objectPath) const {
        return std::string(fileName_) + ": " + (objectPath.empty() ? "" : clipped(objectPath, 200) + ": ");
    }

    // Where a new child of `parent` goes, for messages; computed only when one is written.
    static std::string pathUnder(const SceneObject* parent, bool inTemplates) {
        return parent ? parent->path() : inTemplates ? "@" : "/";
    }

    // Every component the file set values on, once it is whole: a value the component cannot
    // work with stops the load here rather than inside a frame.
    void checkValues() {
        for (const auto& job : jobs_)
            if (std::string problem = job.component->fieldProblem(); !problem.empty())
                throw LoadFailure{prefix(job.object->path()) + job.component->kind().name + "." + problem};
    }

    // Maps each template name to its JSON entry without building it. buildInstance builds from
    // these entries, so a copy does not depend on whether the template itself has been built yet.
    void indexTemplates() {
        checkKeys(document_, {"templates", "objects"}, [&] { return prefix(""); });
        auto it = document_.find("templates");
        if (it == document_.end()) return;
        if (!it->is_array())
            throw LoadFailure{prefix("") + "\"templates\" must be a list of objects, found " + shown(*it)};
        for (const auto& entry : *it) {
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
                throw LoadFailure{prefix("") + "templates: each template needs a \"name\" string, found " +
                                  shown(entry)};
            const std::string name = entry["name"].get<std::string>();
            // emplace leaves the first entry in place and reports the duplicate, which is an
            // error: a copy could not tell which of the two was meant.
            if (!templateEntries_.emplace(name, &entry).second)
                throw LoadFailure{prefix("@" + name) + "a second template is named " + inQuotes(name)};
        }
    }

    // An object entry, or a copy of a template when it names one.
    SceneObject* buildEntry(const SceneJson& entry, SceneObject* parent, bool inTemplates,
                            const ContextPtr& context, int depth) {
        // Recursion happens through children (depth + 1) and through template copies, which keep
        // the depth of the entry they replace. The depth check comes before anything is created,
        // so it also bounds the recursion itself.
        if (!entry.is_object())
            throw LoadFailure{prefix(pathUnder(parent, inTemplates)) +
                              "expected an object entry {\"name\": ...}, found " + shown(entry)};
        if (depth > kMaxSceneObjectDepth)
            throw LoadFailure{prefix(placeholderPath(entry, pathUnder(parent, inTemplates))) +
                              "objects nest deeper than " + std::to_string(kMaxSceneObjectDepth) +
                              " levels (template copies included)"};
        // Has to come before the key check below: a copy takes "overrides" and may not list
        // components or children of its own.
        if (entry.contains("template")) return buildInstance(entry, parent, inTemplates, context, depth);
        checkKeys(
            entry,
            {"name", "tag", "layer", "active", "position", "rotation", "scale", "components", "children"},
            [&] { return prefix(placeholderPath(entry, pathUnder(parent, inTemplates))); });
        SceneObject* object = createObject(entry, parent, inTemplates);
        // These values are applied at once rather than queued, since they cannot refer to other
        // objects.
        applyProperties(*object, entry);

        if (auto it = entry.find("components"); it != entry.end()) {
            if (!it->is_object())
                throw LoadFailure{prefix(object->path()) +
                                  "components: expected {\"Kind\": {fields}}, found " + shown(*it)};
            for (auto c = it->begin(); c != it->end(); ++c) {
                const ComponentKind* kind = KindCatalog::find(c.key());
                if (!kind) {
                    std::vector<std::string> known;
                    for (const ComponentKind* k : KindCatalog::all())
                        known.push_back(k->name);
                    throw LoadFailure{prefix(object->path()) + "unknown component kind " + inQuotes(c.key()) +
                                      suggestion(c.key(), known)};
                }
                if (!c.value().is_object())
                    throw LoadFailure{prefix(object->path()) + clipped(c.key()) +
                                      ": expected an object of field values, found " + shown(c.value())};
                // The component is attached now, which fixes the order and lets later overrides
                // find it, but its values wait in a job because they may refer to objects not yet
                // made.
                Component* component = object->addByKindName(c.key());
                jobs_.push_back({object, component, &c.value(), context});
            }
        }
        if (auto it = entry.find("children"); it != entry.end()) {
            if (!it->is_array())
                throw LoadFailure{prefix(object->path()) + "children: expected a list of objects, found " +
                                  shown(*it)};
            for (const auto& child : *it)
                buildEntry(child, object, inTemplates, context, depth + 1);
        }
        return object;
    }

    // {"template": "@Walker", "name": ..., "position": ..., "overrides": {"Agent": {...}, "Body:Renderer":
    // {...}}}
    SceneObject* buildInstance(const SceneJson& entry, SceneObject* parent, bool inTemplates,
                               const ContextPtr& context, int depth) {
        const auto where = [&] { return prefix(placeholderPath(entry, pathUnder(parent, inTemplates))); };
        checkKeys(
            entry,
            {"template", "name", "tag", "layer", "active", "position", "rotation", "scale", "overrides"},
            where);
        // Indexing a const JSON object requires the key to exist; buildEntry only comes here when
        // it does.
        const SceneJson& source = entry["template"];
        // A bare "@" is too short, and a slash is refused because only a whole template can be
        // copied, not one of its parts.
        if (!source.is_string() || source.get<std::string>().size() < 2 ||
            source.get<std::string>()[0] != '@' || source.get<std::string>().find('/') != std::string::npos)
            throw LoadFailure{where() + "template: expected a template name \"@Name\", found " +
                              shown(source)};
        const std::string templateName = source.get<std::string>().substr(1);
        auto found = templateEntries_.find(templateName);
        if (found == templateEntries_.end()) {
            std::vector<std::string> known;
            for (const auto& [name, spec] : templateEntries_)
                known.push_back(name);
            throw LoadFailure{where() + "template: no template " + inQuotes("@" + templateName) +
                              suggestion(templateName, known, "@") +
                              (known.empty() ? " (the file has no templates)" : "")};
        }
        // Catches loops through other templates too. If A holds a copy of B and B a copy of A,
        // building A makes the chain A, B and then meets A again, reported as "@A -> @B -> @A".
        // Two copies side by side are fine, as each name is popped once its copy is done.
        if (std::find(instanceChain_.begin(), instanceChain_.end(), templateName) != instanceChain_.end()) {
            std::string chain;
            for (const auto& name : instanceChain_)
                chain += "@" + clipped(name) + " -> ";
            throw LoadFailure{where() + "template: @" + clipped(templateName) +
                              " contains a copy of itself (" + clipped(chain, 200) + "@" +
                              clipped(templateName) + ")"};
        }

        // Made before the copy is built, so that the jobs queued inside it can hold this context,
        // and given its root afterwards.
        auto inner = std::make_shared<InstanceContext>();
        inner->templateName = templateName;
        inner->outer = context;
        instanceChain_.push_back(templateName);
        // The copy is made by building the template's JSON again at this place, not by cloning the
        // built template. `inTemplates` comes from the place, so a copy in the scene is an
        // ordinary object, and its root takes the same depth as the entry it stands for.
        SceneObject* root = buildEntry(*found->second, parent, inTemplates, inner, depth);
        instanceChain_.pop_back();
        inner->copyRoot = root;
        if (entry.contains("name")) {
            if (!entry["name"].is_string())
                throw LoadFailure{where() + "name: expected a string, found " + shown(entry["name"])};
            root->name = entry["name"].get<std::string>();
        }
        // Applied over the template's own properties: a key absent here keeps the template's
        // value, so a template on layer 3 stays there unless this entry gives a layer.
        applyProperties(*root, entry);

        auto overrides = entry.find("overrides");
        if (overrides == entry.end()) return root;
        if (!overrides->is_object())
            throw LoadFailure{prefix(root->path()) +
                              "overrides: expected {\"Kind\" or \"Part/Path:Kind\": {fields}}, found " +
                              shown(*overrides)};
        // Keys read "Kind" for the copy's root or "Part/Path:Kind" for something below it. The
        // last colon divides them, so "Body:Renderer" gives the part Body and the kind Renderer,
        // and a part name may itself hold a colon. Fields an override doesn't list keep the
        // template's value.
        for (auto it = overrides->begin(); it != overrides->end(); ++it) {
            const std::string& key = it.key();
            const auto colon = key.rfind(':');
            const std::string partPath = colon == std::string::npos ? "" : key.substr(0, colon);
            const std::string kindName = colon == std::string::npos ? key : key.substr(colon + 1);
            SceneObject* part = partPath.empty() ? root : root->find(partPath);
            const auto here = [&] { return prefix(root->path()) + "overrides: " + inQuotes(key) + ": "; };
            if (!part)
                throw LoadFailure{here() + "@" + clipped(templateName) + " has no part " +
                                  inQuotes(partPath)};
            Component* component = nullptr;
            // Takes the first component of the kind; a second one of the same kind on this part
            // cannot be reached by an override.
            for (const auto& c : part->components())
                if (c->kind().name == kindName) {
                    component = c.get();
                    break;
                }
            if (!component) {
                std::vector<std::string> kinds;
                for (const auto& c : part->components())
                    kinds.push_back(c->kind().name);
                throw LoadFailure{here() + clipped(part->path()) + " has no " + clipped(kindName) +
                                  " component" + suggestion(kindName, kinds) +
                                  (kinds.empty() ? " (it has none)" : " (it has " + joined(kinds) + ")")};
            }
            if (!it.value().is_object())
                throw LoadFailure{here() + "expected an object of field values, found " + shown(it.value())};
            // Overrides are written where the copy is placed, so their references read from there.
            jobs_.push_back({part, component, &it.value(), context});
        }
        return root;
    }

    // How an object not yet made is named in messages.
    static std::string placeholderPath(const SceneJson& entry, const std::string& parentPath) {
        // The entry's own name if it has one, else the name of the template it copies, else "?".
        // Used where creating the object failed or has not happened, so there is no path() to ask
        // for.
        std::string name = "?";
        if (entry.contains("name") && entry["name"].is_string())
            name = entry["name"].get<std::string>();
        else if (entry.contains("template") && entry["template"].is_string() &&
                 !entry["template"].get<std::string>().empty())
            name = entry["template"].get<std::string>().substr(1);
        // The two roots already end the prefix: "/" and Hud make "/Hud", while "/Hud" and Score
        // need a slash between them.
        if (parentPath == "/" || parentPath == "@") return parentPath + name;
        return parentPath + "/" + name;
    }

    SceneObject* createObject(const SceneJson& entry, SceneObject* parent, bool inTemplates) {
        auto name = entry.find("name");
        if (name == entry.end() || !name->is_string())
            throw LoadFailure{prefix(placeholderPath(entry, pathUnder(parent, inTemplates))) +
                              "an object needs a \"name\" string" +
                              (name == entry.end() ? "" : ", found " + shown(*name))};
        // Counts templates, scene objects and all their copies together, and refuses before
        // creating the one over the limit. Nested copies multiply: if each template holds ten
        // copies of the one before, every level makes a short file about ten times bigger in
        // memory.
        if (++objectsMade_ > kMaxSceneObjects)
            throw LoadFailure{prefix(placeholderPath(entry, pathUnder(parent, inTemplates))) +
                              "the file makes more than " + std::to_string(kMaxSceneObjects) +
                              " objects (template copies included)"};
        return inTemplates ? world_.createTemplate(name->get<std::string>(), parent)
                           : world_.createObject(name->get<std::string>(), parent);
    }

    // Writes the properties the entry gives and leaves the others as they are. It runs on a new
    // object and, for a template copy, once more with the entry that placed it.
    void applyProperties(SceneObject& object, const SceneJson& entry) {
        NoReferences none;
        auto read = [&](const char* key, auto& target) {
            auto it = entry.find(key);
            if (it == entry.end()) return false;
            try {
                FieldCodec<std::remove_reference_t<decltype(target)>>::load(target, Json(*it), none);
            } catch (const FieldError& e) {
                throw LoadFailure{prefix(object.path()) + key + ": " + e.what()};
            }
            return true;
        };
        read("tag", object.tag);
        // The range is checked only if the file gave a layer, as `read` returns false for an
        // absent key.
        if (read("layer", object.layer) && (object.layer < 0 || object.layer > 31))
            throw LoadFailure{prefix(object.path()) + "layer: expected a layer 0..31, found " +
                              std::to_string(object.layer)};
        read("position", object.localPosition);
        read("rotation", object.localRotation);
        read("scale", object.localScale);
        // Read into a local that starts at the present state, so that the change goes through
        // setActive, and only when the file has the key.
        bool active = object.activeSelf();
        if (read("active", active)) object.setActive(active);
    }

    // Loads one job's values in file order. Every error is given the object, kind and field here,
    // so codecs and resolveObject need only say what is wrong with the value.
    void loadFields(const FieldJob& job) {
        const ComponentKind& kind = job.component->kind();
        // Must be set before any field loads: resolveObject takes no context argument and reads
        // this member to decide which copy an "@" path means.
        context_ = job.context;
        for (auto it = job.values->begin(); it != job.values->end(); ++it) {
            const auto where = [&] {
                return prefix(job.object->path()) + kind.name + "." + clipped(it.key()) + ": ";
            };
            const FieldInfo* field = kind.field(it.key());
            if (!field) {
                std::vector<std::string> names;
                for (const auto& f : kind.fields)
                    names.push_back(f.name);
                throw LoadFailure{where() + "unknown field" + suggestion(it.key(), names) +
                                  (names.empty() ? " (" + kind.name + " has no fields)"
                                                 : " (fields: " + joined(names) + ")")};
            }
            if (field->isState) throw LoadFailure{where() + "is run-time state, which a scene cannot set"};
            try {
                field->load(kind.self(job.component), Json(it.value()), *this);
            } catch (const FieldError& e) {
                throw LoadFailure{where() + e.what()};
            } catch (const Json::exception&) {
                // The JSON library's own message speaks of its internal types, so it is replaced
                // by the field's type name and the value found.
                throw LoadFailure{where() + "expected " + field->typeName + ", found " + shown(it.value())};
            }
        }
        context_.reset();
    }

    World& world_;
    std::string_view fileName_;
    const SceneJson& document_;
    std::map<std::string, const SceneJson*, std::less<>> templateEntries_;
    std::vector<SceneObject*> objects_;
    std::vector<SceneObject*> templates_;
    // The order matters: later jobs overwrite fields set by earlier ones.
    std::vector<FieldJob> jobs_;
    std::vector<std::string> instanceChain_; // templates being copied, outermost first
    ContextPtr context_;                     // of the field values being loaded
    std::size_t objectsMade_ = 0;
};

// Scene references a behaviour's code needs and the file left unset: one error line each, naming
// the kind, the object and the field, in file order. Templates are checked as written, so their
// copies made at run time add nothing.
void logUnsetReferences(Log& log, const SceneObject& object) {
    for (const auto& component : object.components()) {
        const ComponentKind& kind = component->kind();
        const void* self = kind.self(component.get());
        // A needed field counts as unset when its reference at index 0 is null. This is only
        // logged and does not fail the load.
        for (const FieldInfo& field : kind.fields)
            if (field.isNeeded && !field.referenceAt(self, 0))
                log.error(kind.name + " on " + object.path() + ": " + field.name +
                          " is not set in the scene; what needs it does nothing");
    }
    for (const SceneObject* child : object.children())
        logUnsetReferences(log, *child);
}

} // namespace

// The checks run in a fixed order: size, then nesting, then parsing, then the shape of the top
// level, each protecting the next. `name` is used only in messages and need not be a real file.
SceneLoadResult loadSceneFromString(World& world, std::string_view text, std::string_view name) {
    if (text.size() > kMaxSceneFileBytes)
        return {std::string(name) + ": the file holds " + std::to_string(text.size()) + " bytes, more than " +
                    std::to_string(kMaxSceneFileBytes) + " (the limit for a scene file)",
                {},
                {}};
    // Deep nesting is refused before parsing: copying and describing values recurse through it.
    if (auto deep = findDeepNesting(text, kMaxSceneNesting))
        return {std::string(name) + ": " + *deep, {}, {}};
    // Must stay alive through both builds below, because each builder keeps pointers into it.
    SceneJson document;
    if (auto failure = parseJsonText(text, document)) return {std::string(name) + ": " + *failure, {}, {}};
    if (!document.is_object())
        return {std::string(name) + ": expected {\"templates\": [...], \"objects\": [...]}, found " +
                    shown(document),
                {},
                {}};

    {
        // A dry run in a world of its own: a load that never ends, so nothing in it is created.
        World scratch;
        scratch.beginLoad();
        SceneLoadResult dryRun = SceneBuilder(scratch, name, document).build();
        // Returning this is fine although scratch is about to be destroyed: a failed result holds
        // only the message and no objects. A successful dry run's pointers are dropped with the
        // block.
        if (!dryRun) return dryRun;
    }
    // Stays open until the function returns, so the build and the check for unset references both
    // happen inside the load.
    World::LoadScope scope = world.loading();
    SceneLoadResult result = SceneBuilder(world, name, document).build();
    if (!result) {
        // The same document has just built in the scratch world, so a failure here depends on the
        // state of the real one. It is logged as well as returned because objects may already have
        // been made in it.
        world.log.error("scene load failed after a clean dry run: " + result.error);
        return result;
    }
    for (const auto* roots : {&result.templates, &result.objects})
        for (const SceneObject* root : *roots)
            logUnsetReferences(world.log, *root);
    return result;
}

// Reads the file whole and hands it on with its path as the name for messages.
SceneLoadResult loadScene(World& world, const std::filesystem::path& file) {
    // With an error_code these filesystem calls report failure instead of throwing. A path that
    // doesn't exist passes both checks and ends at "cannot open the scene file".
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        return {file.string() + ": is a folder, not a scene file", {}, {}};
    // Refuses an oversized file before reading it into memory. If the size cannot be told, the
    // same limit is applied to the text in loadSceneFromString.
    if (const auto size = std::filesystem::file_size(file, error); !error && size > kMaxSceneFileBytes)
        return {file.string() + ": the file holds " + std::to_string(size) + " bytes, more than " +
                    std::to_string(kMaxSceneFileBytes) + " (the limit for a scene file)",
                {},
                {}};
    // Binary mode keeps the bytes as they are on disk, so the length checked later matches the
    // file's size.
    std::ifstream in(file, std::ios::binary);
    if (!in) return {file.string() + ": cannot open the scene file", {}, {}};
    std::stringstream text;
    text << in.rdbuf();
    return loadSceneFromString(world, text.str(), file.string());
}

} // namespace throng
