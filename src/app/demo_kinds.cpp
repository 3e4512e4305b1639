#include "app/demo_kinds.h"

#include "platform/core/codecs.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace throng {

namespace {

// Counts the clicks of the demo's button into a label, drops a confetti copy per click, greets
// the name typed into the field, and a moment after the first click cheers: the demo shows a
// bound click, a template copy, a text edit and a timed call.
struct ClickCounter : Component {
    static constexpr const char* kindName = "ClickCounter";
    // Screen elements
    Ref<Text> label;
    Ref<Text> greeting;
    // Tuning
    Ref<SceneObject> confetti; // template dropped under `confettiParent` on each click
    Ref<SceneObject> confettiParent;
    float cheerDelay = 0.5f; // s after the first click
    Color cheerColor{0.9f, 0.6f, 0.1f, 1.0f};
    // State
    int clicks = 0;

    static void describe(KindBuilder<ClickCounter>& k) {
        k.field("label", &ClickCounter::label);
        k.field("greeting", &ClickCounter::greeting);
        k.field("confetti", &ClickCounter::confetti);
        k.field("confettiParent", &ClickCounter::confettiParent);
        k.field("cheerDelay", &ClickCounter::cheerDelay);
        k.field("cheerColor", &ClickCounter::cheerColor);
        k.field("clicks", &ClickCounter::clicks);
        k.operation("count", &ClickCounter::count);
        k.operation("cheer", &ClickCounter::cheer);
        k.operation("greet", &ClickCounter::greet);
    }

    void onStart() override { showClicks(); }

    void count() {
        ++clicks;
        showClicks();
        if (SceneObject* pattern = confetti.get())
            world().clone(*pattern, glm::vec3(float(clicks), 0, 0), glm::quat(1, 0, 0, 0),
                          confettiParent.get());
        if (clicks == 1) invoke("cheer", cheerDelay);
    }

    void cheer() {
        if (Text* l = label.get()) l->color = cheerColor;
        log().info("cheer at frame " + std::to_string(time().frameCount()));
    }

    void greet(std::string name) {
        if (Text* g = greeting.get()) g->text = name.empty() ? "" : "Hello, " + name + "!";
    }

private:
    void showClicks() {
        if (Text* l = label.get()) l->text = "Clicks: " + std::to_string(clicks);
    }
};

} // namespace

void registerDemoKinds() {
    registerKinds<ClickCounter>();
}

} // namespace throng
