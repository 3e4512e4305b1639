#include "app/desktop/text_pictures.h"

#include "app/desktop/interface_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace throng {

namespace {

// Unseen this many frames, a text's entry goes (its place in the texture stays taken until the
// texture is filled again from empty).
constexpr std::int64_t kForgetAfterFrames = 120;
// After the texture is emptied to make room, it is not emptied again for this many frames: texts
// that do not fit are drawn glyph by glyph meanwhile rather than emptying it every frame.
constexpr std::int64_t kFullForFrames = 120;

std::uint64_t hashOf(const TextPictures::Text& text) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(std::uint64_t(reinterpret_cast<std::uintptr_t>(text.font)));
    mix(std::bit_cast<std::uint32_t>(text.size));
    for (const TextPictures::Glyph& g : text.glyphs) {
        mix(g.codepoint);
        mix(std::uint32_t(g.x));
        mix(std::uint32_t(g.y));
        mix(g.color);
    }
    return h;
}

} // namespace

TextPictures::~TextPictures() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    delete list_;
}

void TextPictures::beginFrame(float framebufferScale) {
    ++frame_;
    // Whole texels per logical pixel keep a picture's texels on the framebuffer's pixels.
    const float scale = framebufferScale >= 1 && framebufferScale == std::round(framebufferScale) &&
                                texelsPerSide() / int(framebufferScale) >= 64
                            ? framebufferScale
                            : 0.0f;
    if (scale != scale_) {
        clear();
        scale_ = scale;
    }
    if (frame_ % kForgetAfterFrames == 0) dropUnseen();
}

const TextPictures::Picture* TextPictures::find(const Text& text) {
    if (scale_ == 0 || broken_ || text.glyphs.empty()) return nullptr;
    const std::uint64_t key = hashOf(text);
    auto [at, added] = entries_.try_emplace(key);
    Entry& entry = at->second;
    if (!added && !(entry.text == text)) {
        // Another text with the same hash: the one drawn now takes the entry.
        entry = {};
        added = true;
    }
    if (added) {
        entry.text = text;
        entry.lastSeen = frame_;
        measure(entry);
        return nullptr;
    }
    entry.lastSeen = frame_;
    if (entry.pictured) return &entry.picture;
    if (!entry.queued && !entry.glyphByGlyph) {
        entry.queued = true;
        queue_.push_back(key);
    }
    return nullptr;
}

void TextPictures::measure(Entry& entry) const {
    const Text& text = entry.text;
    const float scale = text.size / text.font->FontSize;
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
    for (const Glyph& g : text.glyphs) {
        const ImFontGlyph* glyph = text.font->FindGlyph(g.codepoint);
        if (!glyph || !glyph->Visible) continue;
        min = {std::min(min.x, float(g.x) + glyph->X0 * scale),
               std::min(min.y, float(g.y) + glyph->Y0 * scale)};
        max = {std::max(max.x, float(g.x) + glyph->X1 * scale),
               std::max(max.y, float(g.y) + glyph->Y1 * scale)};
    }
    if (min.x > max.x) {
        entry.glyphByGlyph = true; // draws nothing
        return;
    }
    entry.boxMin = {std::floor(min.x), std::floor(min.y)};
    entry.boxMax = {std::ceil(max.x), std::ceil(max.y)};
    const int side = texelsPerSide() / int(scale_);
    if (entry.boxMax.x - entry.boxMin.x + kGap > float(side) ||
        entry.boxMax.y - entry.boxMin.y + kGap > float(side))
        entry.glyphByGlyph = true;
}

int TextPictures::texelsPerSide() const {
    return maxTextureSize_ > 0 ? std::min(kTextureSize, maxTextureSize_) : kTextureSize;
}

bool TextPictures::place(Entry& entry) {
    // Shelves in logical pixels of the texture, each as high as its highest picture.
    const int side = texelsPerSide() / int(scale_);
    const int wide = int(entry.boxMax.x - entry.boxMin.x) + kGap;
    const int high = int(entry.boxMax.y - entry.boxMin.y) + kGap;
    if (shelfX_ + wide > side) {
        shelfTop_ += shelfHeight_;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    if (shelfTop_ + high > side) return false;
    entry.at = {float(shelfX_), float(shelfTop_)};
    shelfX_ += wide;
    shelfHeight_ = std::max(shelfHeight_, high);

    // The texture's rows run bottom up, ImGui's y down: the top of the texture is v = 1.
    const float perTexel = scale_ / float(texelsPerSide());
    const ImVec2 size{entry.boxMax.x - entry.boxMin.x, entry.boxMax.y - entry.boxMin.y};
    entry.picture = {ImTextureID(std::intptr_t(texture_)),
                     entry.boxMin,
                     entry.boxMax,
                     {entry.at.x * perTexel, 1 - entry.at.y * perTexel},
                     {(entry.at.x + size.x) * perTexel, 1 - (entry.at.y + size.y) * perTexel}};
    entry.pictured = true;
    return true;
}

bool TextPictures::makeTexture() {
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    const int side = texelsPerSide();
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Pictures are drawn texel on pixel: the nearest texel is the one under the pixel's centre.
    setTextureSampling(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void TextPictures::make(InterfaceRenderer& renderer) {
    if (queue_.empty() || scale_ == 0 || broken_) {
        queue_.clear();
        return;
    }
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    GLfloat clearColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (!texture_ && !makeTexture()) {
        // Without a framebuffer on the texture, every text is drawn glyph by glyph.
        broken_ = true;
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        queue_.clear();
        return;
    }

    std::vector<Entry*> made;
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        const auto at = entries_.find(queue_[i]);
        if (at == entries_.end() || !at->second.queued) continue;
        Entry& entry = at->second;
        if (place(entry)) {
            made.push_back(&entry);
            continue;
        }
        if (frame_ < fullUntil_) {
            entry.queued = false;
            continue;
        }
        // Full: the texture starts again from empty, with this frame's queue first.
        fullUntil_ = frame_ + kFullForFrames;
        dropPictures();
        made.clear();
        for (std::size_t j = 0; j < i; ++j)
            if (const auto again = entries_.find(queue_[j]); again != entries_.end() && again->second.queued)
                if (place(again->second)) made.push_back(&again->second);
        if (place(entry))
            made.push_back(&entry);
        else
            entry.queued = false;
    }
    queue_.clear();

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (needsClear_) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        needsClear_ = false;
    }
    if (!made.empty()) {
        if (!list_) list_ = new ImDrawList(ImGui::GetDrawListSharedData());
        const float side = float(texelsPerSide()) / scale_;
        list_->_ResetForNewFrame();
        list_->PushClipRect({0, 0}, {side, side});
        list_->PushTextureID(ImGui::GetIO().Fonts->TexID);
        for (Entry* entry : made) {
            entry->queued = false;
            const Text& text = entry->text;
            // Whole logical pixels from the picture's corner, so each glyph lands on the texels
            // where it lands on the screen's pixels.
            const ImVec2 origin{entry->at.x - entry->boxMin.x, entry->at.y - entry->boxMin.y};
            for (const Glyph& g : text.glyphs)
                text.font->RenderChar(list_, text.size, {origin.x + float(g.x), origin.y + float(g.y)},
                                      g.color, g.codepoint);
        }
        ImDrawList* lists[] = {list_};
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list_->VtxBuffer.Size;
        data.TotalIdxCount = list_->IdxBuffer.Size;
        data.DisplayPos = {0, 0};
        data.DisplaySize = {side, side};
        data.FramebufferScale = {scale_, scale_};
        // Drawn as onto the screen: over clear texels, the blending leaves the colours
        // premultiplied by their coverage.
        renderer.draw(data);
    }
    renderer.setPremultipliedTexture(texture_);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
}

void TextPictures::clear() {
    entries_.clear();
    queue_.clear();
    dropPictures();
}

void TextPictures::dropPictures() {
    for (auto& [key, entry] : entries_)
        entry.pictured = false;
    shelfTop_ = shelfHeight_ = shelfX_ = 0;
    needsClear_ = true;
}

void TextPictures::dropUnseen() {
    std::erase_if(entries_,
                  [this](const auto& kv) { return kv.second.lastSeen < frame_ - kForgetAfterFrames; });
}

} // namespace throng
