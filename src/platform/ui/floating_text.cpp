/*
 * Makes short-lived texts that follow a point in the world on the screen. show() builds a child
 * object with a rect, a label and a FloatingTextItem, and copies the maker's settings into that
 * item. From then on the item works alone: each tick() ages it, then either destroys its object or
 * calls place() to project the anchor, rise and fade.
 */
#include "platform/ui/floating_text.h"

#include "platform/core/codecs.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"

namespace throng {

void FloatingText::describe(KindBuilder<FloatingText>& k) {
    k.field("lifetime", &FloatingText::lifetime);
    k.field("riseSpeed", &FloatingText::riseSpeed);
    k.field("fadeTime", &FloatingText::fadeTime);
    k.field("fontSize", &FloatingText::fontSize);
    k.field("color", &FloatingText::color);
    k.field("verticalOffset", &FloatingText::verticalOffset);
}

SceneObject* FloatingText::show(SceneObject& anchor, std::string text, int size, Color textColor,
                                float offsetUp) {
    SceneObject* item = world().createObject("FloatingText", &object());
    auto* rect = item->add<ScreenRect>();
    rect->anchorMin = rect->anchorMax = glm::vec2(0.0f);
    // The box grows with the font: size 40 gives 320 x 60 px. Sizes below 1 count as 1 here, so
    // the box never collapses.
    rect->sizeDelta = {float(std::max(size, 1)) * 8, float(std::max(size, 1)) * 1.5f};
    auto* label = item->add<Text>();
    label->text = std::move(text);
    label->fontSize = size;
    label->color = textColor;
    label->alignment = TextAlignment::MiddleCenter;
    // An outline on the maker's own object goes round every text it makes.
    if (const Outline* outline = get<Outline>()) {
        auto* copy = item->add<Outline>();
        copy->effectColor = outline->effectColor;
        copy->effectDistance = outline->effectDistance;
        copy->contrasting = outline->contrasting;
    }
    auto* motion = item->add<FloatingTextItem>();
    motion->anchor = &anchor;
    motion->anchorPosition = anchor.position();
    motion->verticalOffset = offsetUp;
    // Copied, so changing the maker later leaves texts already on screen as they are.
    motion->lifetime = lifetime;
    motion->riseSpeed = riseSpeed;
    motion->fadeTime = fadeTime;
    // Places the text at once; otherwise it would keep the rect's default position until its first
    // tick.
    motion->place();
    return item;
}

SceneObject* FloatingText::show(SceneObject& anchor, std::string text) {
    return show(anchor, std::move(text), fontSize, color, verticalOffset);
}

void FloatingTextItem::describe(KindBuilder<FloatingTextItem>& k) {
    k.field("anchor", &FloatingTextItem::anchor);
    k.field("anchorPosition", &FloatingTextItem::anchorPosition);
    k.field("verticalOffset", &FloatingTextItem::verticalOffset);
    k.field("lifetime", &FloatingTextItem::lifetime);
    k.field("riseSpeed", &FloatingTextItem::riseSpeed);
    k.field("fadeTime", &FloatingTextItem::fadeTime);
    k.field("age", &FloatingTextItem::age);
}

void FloatingTextItem::tick() {
    age += time().deltaTime();
    if (age >= lifetime) {
        world().destroy(&object());
        return;
    }
    place();
}

void FloatingTextItem::place() {
    auto* rect = get<ScreenRect>();
    if (!rect) return;
    // Refreshed while the anchor lives, so the text stays over the last place once the anchor is
    // gone.
    if (SceneObject* a = anchor.get()) anchorPosition = a->position();
    Camera* camera = Camera::main(world());
    // Without a main camera z is -1, which takes the same path as a point behind the camera: the
    // text stays but gets alpha 0.
    const glm::vec3 screen =
        camera ? camera->worldToScreenPoint(anchorPosition + glm::vec3(0, verticalOffset, 0))
               : glm::vec3(0.0f, 0.0f, -1.0f);
    const bool visible = screen.z > 0;
    // Anchored at the parent's bottom left, so the position is the screen point relative to it.
    const Rect parent = object().parent() ? screenRectOf(*object().parent()) : Rect{};
    rect->anchoredPosition = glm::vec2(screen) - parent.min();
    // Worked out from age rather than added up each frame, so calling place() twice in a frame
    // does no harm. At 120 px per s, an age of 0.5 s gives 60 px.
    rect->offset = {0.0f, riseSpeed * age};
    const float fadeStart = lifetime - fadeTime;
    // With a lifetime of 1 and a fadeTime of 0.5, alpha holds at 1 until 0.5 s and is 0.5 at 0.75
    // s.
    const float fade = fadeTime > 0 ? glm::clamp((age - fadeStart) / fadeTime, 0.0f, 1.0f) : 0.0f;
    rect->alpha = visible ? 1 - fade : 0;
}

} // namespace throng
