/*
 * Plays a parsed script against the game's world without a window and turns the outcome into an
 * exit code. run() loads the script, opens the world and hands the steps one by one to runStep.
 * Frames run only through advance, which steps the world, counts the frame and waits for the
 * backend. The frame count and its limit are shared, so a step that spans several frames can be
 * cut short by the limit or by a quit request. A ScriptError from loading or from a step ends in
 * run() as one line on the report and exit code 1.
 */
#include "app/headless_runner.h"

#include "app/script.h"
#include "app/start.h"
#include "platform/ads/test_ad_network.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/layout.h"
#include "platform/ui/screen_input.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>

namespace throng {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: (359.5, 640.2) reads "(360, 640)".
std::string pointText(glm::vec2 p) {
    return "(" + std::to_string(int(std::lround(p.x))) + ", " + std::to_string(int(std::lround(p.y))) + ")";
}

// True when the two are the same object or one is an ancestor of the other. Both directions are
// walked because the hit test may answer with a child of the target or with a parent. Siblings do
// not match.
bool sameBranch(const SceneObject* a, const SceneObject* b) {
    for (const SceneObject* o = a; o; o = o->parent())
        if (o == b) return true;
    for (const SceneObject* o = b; o; o = o->parent())
        if (o == a) return true;
    return false;
}

class HeadlessRun {
public:
    HeadlessRun(const StartOptions& options, std::ostream& report) : options_(options), report_(report) {}

    int run() {
        std::vector<ScriptStep> steps;
        // The script is read before the world opens, so a mistake in a step is reported with no
        // scene loaded and no trace file touched.
        if (!options_.script.empty()) {
            try {
                steps = loadScript(options_.script, options_.frameSeconds);
            } catch (const ScriptError& e) {
                return fail(options_.script.string() + ": " + e.what());
            }
        }
        if (std::string problem = openWorld(options_, game_); !problem.empty()) return fail(problem);

        // With --frames the count limits the script too. Without it a script runs to its last step
        // however long that takes.
        frameLimit_ = options_.frames.value_or(steps.empty() ? defaultHeadlessFrames
                                                             : std::numeric_limits<std::int64_t>::max());
        try {
            for (const ScriptStep& step : steps) {
                // Checked before each step, so with --frames 10 the steps "wait 10" and "record"
                // end without the record being taken.
                if (stopped()) {
                    report_ << "throng: stopped after " << framesRun_ << " frames, before " << step.what
                            << "\n";
                    break;
                }
                runStep(step);
            }
        } catch (const ScriptError& e) {
            return fail(options_.script.string() + ": " + e.what());
        }
        // With --frames the run goes on after the script: 30 scripted frames under --frames 100
        // are followed by 70 more. After a quit request advance returns without running any.
        if (options_.frames)
            advance(frameLimit_ - framesRun_);
        else if (steps.empty())
            advance(defaultHeadlessFrames);

        report_ << "throng: ran " << framesRun_ << " frames (" << world_.time.unscaledTime() << " s), "
                << records_ << " trace records\n";
        return 0;
    }

private:
    int fail(const std::string& message) {
        report_ << "throng: " << message << "\n";
        return 1;
    }

    bool stopped() const { return framesRun_ >= frameLimit_ || world_.app.quitRequested(); }

    // While a full-screen ad is up the ad network holds the frames and plays the ad out.
    void advance(std::int64_t frames) {
        for (std::int64_t i = 0; i < frames && !stopped(); ++i) {
            world_.step(options_.frameSeconds);
            ++framesRun_;
            // Answers to this frame's requests arrive in the next, the same on every run.
            if (HttpBackendClient* client = game_.backend ? game_.backend->client() : nullptr)
                if (!client->settle(kBackendPatience))
                    report_ << "throng: the backend did not answer within " << kBackendPatience.count()
                            << " ms; frames go on\n";
        }
    }

    // From this step on: how shown ads end, or how loads answer.
    void setAdMode(const std::string& mode) {
        // Each mode sets all three fields, so nothing of an earlier mode lingers. The fill rate
        // chosen at start-up is replaced as well.
        TestAdSettings& s = game_.ads->settings;
        s.answerLoads = mode != "neverLoaded";
        s.fillRate = mode == "loadFailed" ? 0 : 1;
        s.outcome = mode == "closedEarly" ? AdShowOutcome::ClosedEarly : AdShowOutcome::Watched;
    }

    SceneObject& targetOf(const ScriptStep& step) {
        // Resolved when the step runs, not when the script is parsed, because objects come and go
        // between frames. The parser sets a target for click and type steps only.
        SceneObject* target = step.target->object(world_);
        if (!target) throw ScriptError(step.what + ": \"" + step.target->text() + "\" names no object now");
        return *target;
    }

    // A press and a release at the element's centre, a frame apart, through the same hit test
    // the desktop's mouse goes through.
    void click(const ScriptStep& step) {
        SceneObject& target = targetOf(step);
        const glm::vec2 centre = screenRectOf(target).center();
        // A press that would land elsewhere is reported but still sent, and the run continues with
        // whatever takes it.
        if (SceneObject* hit = hitTest(world_, centre); !hit || !sameBranch(hit, &target))
            report_ << "throng: " << step.what << ": the press at " << pointText(centre) << " lands on "
                    << (hit ? hit->path() : std::string("nothing that takes the pointer")) << ", not "
                    << target.path() << "\n";
        // Queued input reaches the game in the next frame, so press and release each need a frame
        // of their own. If the limit is reached in between, the release stays queued.
        world_.input.pointerDown(centre);
        advance(1);
        world_.input.pointerUp(centre);
        advance(1);
    }

    void runStep(const ScriptStep& step) {
        using A = ScriptStep::Action;
        // Steps that only queue input or change a setting run no frame. Click and KeyPress take
        // two frames, Type takes four.
        switch (step.action) {
        case A::Wait:
            advance(step.frames);
            break;
        case A::PointerDown:
            world_.input.pointerDown(step.position);
            break;
        case A::PointerUp:
            world_.input.pointerUp(step.position);
            break;
        case A::PointerMove:
            world_.input.pointerMove(step.position);
            break;
        case A::Click:
            click(step);
            break;
        case A::Type:
            click(step);
            world_.input.typeText(step.text);
            world_.input.keyDown(Key::Return);
            advance(1);
            world_.input.keyUp(Key::Return);
            advance(1);
            break;
        case A::KeyDown:
            world_.input.keyDown(step.key);
            break;
        case A::KeyUp:
            world_.input.keyUp(step.key);
            break;
        case A::KeyPress:
            world_.input.keyDown(step.key);
            advance(1);
            world_.input.keyUp(step.key);
            advance(1);
            break;
        case A::SetPref:
            // The parser lets through only strings and 32-bit integers, so the conversion in the
            // other branch loses nothing.
            if (step.value.is_string())
                game_.prefs->setString(step.text, step.value.get<std::string>());
            else
                game_.prefs->setInt(step.text, step.value.get<std::int32_t>());
            break;
        case A::Ads:
            setAdMode(step.adMode);
            break;
        case A::Service: {
            std::string error;
            // The parser admits only "stop" and "start", so whatever is not "stop" starts the
            // service.
            const bool done = step.text == "stop" ? game_.backend->stopLocalService(error)
                                                  : game_.backend->startLocalService(error);
            if (!done) throw ScriptError(step.what + ": " + error);
            break;
        }
        case A::Record:
            // Counted with or without an open trace, so the closing line tells how many record
            // steps ran.
            ++records_;
            if (game_.trace.isOpen()) game_.trace.write(recordState(world_, game_.prefs, step.record));
            break;
        }
    }

    static constexpr std::chrono::milliseconds kBackendPatience{15000};

    const StartOptions& options_;
    std::ostream& report_;
    GameWorld game_;
    // Refers into game_, so it has to stay declared after it.
    World& world_ = game_.world;
    std::int64_t frameLimit_ = 0;
    std::int64_t framesRun_ = 0;
    int records_ = 0;
};

} // namespace

// The run object is a temporary, so the world, its backend and the trace are closed before the
// exit code reaches the caller.
int runHeadless(const StartOptions& options, std::ostream& report) {
    return HeadlessRun(options, report).run();
}

} // namespace throng
