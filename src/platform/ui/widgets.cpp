/*
 * Describes the scene fields of the screen elements and carries out what buttons and text fields
 * do when used. A click or an edit runs the operations bound in the scene first, then the
 * listeners added by code. Typing and backspace change `text` and pass through changed, which
 * updates the views and fires the events, while setText updates the views silently. Since handlers
 * may destroy the very component that called them, each such path checks that it still exists
 * before going on.
 */
#include "platform/ui/widgets.h"

#include "platform/core/codecs.h"
#include "platform/ui/screen_input.h"

#include <array>

namespace throng {

// The argument only selects the overload. The names follow the order of the enumerators, so a
// change to one list needs the same change in the other.
std::span<const char* const> enumNames(TextAlignment) {
    static constexpr std::array<const char*, 9> names{"UpperLeft",  "UpperCenter",  "UpperRight",
                                                      "MiddleLeft", "MiddleCenter", "MiddleRight",
                                                      "LowerLeft",  "LowerCenter",  "LowerRight"};
    return names;
}

std::span<const char* const> enumNames(FillMethod) {
    static constexpr std::array<const char*, 4> names{"None", "Horizontal", "Vertical", "Radial"};
    return names;
}

void Text::describe(KindBuilder<Text>& k) {
    k.field("text", &Text::text);
    k.field("color", &Text::color);
    k.field("fontSize", &Text::fontSize);
    k.field("alignment", &Text::alignment);
    k.field("richText", &Text::richText);
    k.field("blocksPointer", &Text::blocksPointer);
    k.field("opaque", &Text::opaque);
}

void Image::describe(KindBuilder<Image>& k) {
    k.field("sprite", &Image::sprite);
    k.field("color", &Image::color);
    k.field("fillAmount", &Image::fillAmount);
    k.field("fillMethod", &Image::fillMethod);
    k.field("preserveAspect", &Image::preserveAspect);
    k.field("blocksPointer", &Image::blocksPointer);
}

// Checks the value the scene gave, so 1.5 is logged and becomes 1; later writes to the field do
// not pass through here.
void Image::onCreate() {
    if (fillAmount < 0 || fillAmount > 1) {
        log().error("Image " + object().path() + ": fillAmount " + std::to_string(fillAmount) +
                    " is outside 0..1; clamped");
        fillAmount = glm::clamp(fillAmount, 0.0f, 1.0f);
    }
}

void RawImage::describe(KindBuilder<RawImage>& k) {
    k.field("texture", &RawImage::texture);
    k.field("color", &RawImage::color);
    k.field("blocksPointer", &RawImage::blocksPointer);
}

void Button::describe(KindBuilder<Button>& k) {
    k.field("interactable", &Button::interactable);
    k.field("onClick", &Button::onClick);
    k.operation("click", &Button::click);
}

void Button::onCreate() {
    world().service<ScreenInput>();
}

void callBindings(const std::vector<OperationBinding>& bindings, const std::string* text) {
    // Copied: a bound operation may change the list (a row rebuilt under its own button).
    const std::vector<OperationBinding> calls = bindings;
    for (const OperationBinding& b : calls) {
        Component* target = b.target.get();
        if (!target) continue; // its target was destroyed since the scene was loaded
        // Edited text takes the place of the argument stored in the binding; a click passes null
        // and so uses the stored one.
        if (text)
            target->call(b.operation, *text);
        else
            target->call(b.operation, b.argument);
    }
}

void Button::click() {
    Ref<Button> self(this);
    callBindings(onClick, nullptr);
    // A bound operation may have destroyed this button, and clickListeners with it.
    if (!self) return;
    // Run from a copy, so a listener may add or clear listeners, or destroy the button, without
    // upsetting the loop. Listeners added meanwhile run from the next click on.
    const auto listeners = clickListeners;
    for (const auto& listener : listeners)
        listener();
}

void TextInput::describe(KindBuilder<TextInput>& k) {
    k.field("text", &TextInput::text);
    k.field("characterLimit", &TextInput::characterLimit);
    k.needed("textView", &TextInput::textView);
    k.field("placeholder", &TextInput::placeholder);
    k.field("interactable", &TextInput::interactable);
    k.field("onValueChanged", &TextInput::onValueChanged);
    k.field("onEndEdit", &TextInput::onEndEdit);
}

void TextInput::onCreate() {
    world().service<ScreenInput>();
    if (characterLimit < 0) {
        log().error("TextInput " + object().path() + ": characterLimit " + std::to_string(characterLimit) +
                    " is negative; 0 (no limit) used");
        characterLimit = 0;
    }
    // Applies the limit to the scene's text and fills the views without firing a change.
    setText(text);
}

void TextInput::onDeactivate() {
    // A hidden field stops taking keys; it does not count as a finished edit.
    if (auto* input = world().findService<ScreenInput>()) input->dropFocus(this);
}

bool TextInput::isFocused() const {
    auto* input = world().findService<ScreenInput>();
    return input && input->focused() == this;
}

void TextInput::focus() {
    world().service<ScreenInput>().focus(this);
}

namespace {
// Byte length of the first `characters` code points.
std::size_t prefixBytes(std::string_view text, std::size_t characters) {
    // UTF-8 continuation bytes look like 10xxxxxx, so any other byte starts a character. Stopping
    // at the start after the last wanted one keeps characters whole: for "aéb" and 2 characters
    // the result is 3 bytes.
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == characters) break;
            ++seen;
        }
    }
    return i;
}
} // namespace

std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void TextInput::setText(std::string value) {
    if (characterLimit > 0) value.resize(prefixBytes(value, std::size_t(characterLimit)));
    text = std::move(value);
    refreshViews();
}

void TextInput::type(std::string_view utf8) {
    std::string typed(utf8);
    // Done before the room is counted, so dropped characters use up none of the limit.
    std::erase_if(typed, [](char c) { return c == '\n' || c == '\r' || c == '\t'; }); // one line
    if (characterLimit > 0) {
        const std::size_t have = utf8Length(text);
        // `text` can be written directly and may already exceed the limit; the check keeps the
        // unsigned subtraction from wrapping. With a limit of 8 and 6 characters present, 2 more
        // fit.
        const std::size_t room = have >= std::size_t(characterLimit) ? 0 : std::size_t(characterLimit) - have;
        typed.resize(prefixBytes(typed, room));
    }
    // A full field, or input of line breaks alone, fires no change.
    if (typed.empty()) return;
    text += typed;
    changed();
}

void TextInput::backspace() {
    if (text.empty()) return;
    // Steps back from the last byte to the start of its character: "aé" has 3 bytes, cut goes from
    // 2 to 1, and "a" remains.
    std::size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    changed();
}

void TextInput::submit() {
    Ref<TextInput> self(this);
    // Copied so that all handlers get the same final text, even if one edits or destroys the
    // field.
    const std::string value = text;
    callBindings(onEndEdit, &value);
    if (!self) return;
    const auto listeners = endEditListeners;
    for (const auto& listener : listeners)
        listener(value);
}

void TextInput::changed() {
    // Views come first, so handlers already find the new text shown.
    refreshViews();
    Ref<TextInput> self(this);
    const std::string value = text;
    callBindings(onValueChanged, &value);
    if (!self) return;
    const auto listeners = valueChangedListeners;
    for (const auto& listener : listeners)
        listener(value);
}

void TextInput::refreshViews() {
    // Also run on every late tick, which carries direct writes to `text` into the view. The
    // comparisons skip the writes and setActive calls that would change nothing.
    if (Text* view = textView.get(); view && view->text != text) view->text = text;
    if (SceneObject* p = placeholder.get(); p && p->activeSelf() != text.empty()) p->setActive(text.empty());
}

void Outline::describe(KindBuilder<Outline>& k) {
    k.field("effectColor", &Outline::effectColor);
    k.field("effectDistance", &Outline::effectDistance);
    k.field("contrasting", &Outline::contrasting);
}

// A disabled or non-interactable button does not settle the answer; a text field on the same
// object can still take the press.
bool takesPointer(const SceneObject& o) {
    if (const auto* b = o.get<Button>(); b && b->enabled() && b->interactable) return true;
    if (const auto* t = o.get<TextInput>(); t && t->enabled() && t->interactable) return true;
    return false;
}

} // namespace throng
