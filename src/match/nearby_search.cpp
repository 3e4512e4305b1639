#include "match/nearby_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace throng {

namespace {

constexpr int kMaxCellsPerAxis = 256;  // a stray far-off candidate makes the cells larger, not more
constexpr std::size_t kFetchAhead = 8; // candidates whose slots are fetched before their turn

bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

SceneObject* firstThenNearer(const std::vector<Ref<SceneObject>>& candidates, const SceneObject& man,
                             float reach) {
    SceneObject* result = nullptr;
    float reference = 0;
    for (const Ref<SceneObject>& candidate : candidates) {
        SceneObject* o = candidate.get();
        if (!o || o == &man) continue;
        const float d = glm::distance(man.position(), o->position());
        if (!(d < reach)) continue;
        if (!result)
            result = o, reference = d;
        else if (d < reference)
            result = o;
    }
    return result;
}

int NearbyIndex::cellOf(float value, float origin, int last) const {
    const float cell = std::floor((value - origin) * inverseCellSize_);
    // Clamped before the conversion, so values far outside (and NaN) land in an edge cell.
    return int(std::min(std::max(cell, 0.0f), float(last)));
}

NearbyIndex::Watched NearbyIndex::watch(const SceneObject* o, std::uint64_t parentStamp) {
    if (!o) return {nullptr, nullptr, glm::vec3(0.0f), 0};
    return {o, o->parent(), o->localPosition, parentStamp};
}

bool NearbyIndex::unmoved(const Watched& filed, const SceneObject& o, std::uint64_t parentStamp) {
    // Bytes, as the transform stamps compare them: a place that is not a number equals itself.
    return filed.parent == o.parent() && filed.parentStamp == parentStamp &&
           std::memcmp(&filed.localPosition, &o.localPosition, sizeof(o.localPosition)) == 0;
}

void NearbyIndex::rebuild(const std::vector<Ref<SceneObject>>& candidates, float cellSize) {
    watched_.clear();
    filed_.clear();
    handles_ = candidates;
    table_ = nullptr;
    bool oneTable = true;
    // A candidate at a point that is not finite is never within reach of anything: it is left out.
    std::vector<glm::vec2>& at = points_;
    at.clear();
    glm::vec2 low(0.0f);
    glm::vec2 high(0.0f);
    // The candidates mostly share one parent (walkers under the people's root): its chain's
    // stamp is taken once per run of siblings.
    const SceneObject* parent = nullptr;
    std::uint64_t parentStamp = 0;
    // The handles first, each object's transform fetched as soon as it is known, then the places.
    std::vector<SceneObject*>& objects = objects_;
    objects.resize(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i + kFetchAhead < candidates.size()) candidates[i + kFetchAhead].fetch();
        objects[i] = candidates[i].get();
        if (objects[i]) __builtin_prefetch(&objects[i]->localPosition);
    }
    for (std::uint32_t i = 0; i < candidates.size(); ++i) {
        SceneObject* o = objects[i];
        if (o && o->parent() != parent)
            parent = o->parent(), parentStamp = parent ? parent->transformStamp() : 0;
        watched_.push_back(watch(o, o ? parentStamp : 0));
        if (!o) continue;
        // A live handle's object is in the handle's table.
        if (!table_) table_ = candidates[i].table();
        oneTable = oneTable && candidates[i].table() == table_;
        const glm::vec3 p = o->position();
        if (!isFinite(p)) continue;
        const glm::vec2 flat(p.x, p.z);
        low = filed_.empty() ? flat : glm::min(low, flat);
        high = filed_.empty() ? flat : glm::max(high, flat);
        filed_.push_back({i, o});
        at.push_back(flat);
    }
    const float size = std::max(cellSize, 0.01f);
    const glm::vec2 extent = high - low;
    const float widest = std::max(extent.x, extent.y);
    inverseCellSize_ = 1.0f / std::max(size, widest / float(kMaxCellsPerAxis - 1));
    origin_ = low;
    columns_ = std::min(kMaxCellsPerAxis, int(extent.x * inverseCellSize_) + 1);
    rows_ = std::min(kMaxCellsPerAxis, int(extent.y * inverseCellSize_) + 1);

    // A counting sort by cell that keeps the list order within each cell.
    cellStarts_.assign(std::size_t(columns_) * std::size_t(rows_) + 1, 0);
    std::vector<std::uint32_t>& cellOfFiled = cellOfFiled_;
    cellOfFiled.resize(filed_.size());
    for (std::size_t k = 0; k < filed_.size(); ++k) {
        const int cell =
            cellOf(at[k].y, origin_.y, rows_ - 1) * columns_ + cellOf(at[k].x, origin_.x, columns_ - 1);
        cellOfFiled[k] = std::uint32_t(cell);
        ++cellStarts_[std::size_t(cell) + 1];
    }
    for (std::size_t c = 1; c < cellStarts_.size(); ++c)
        cellStarts_[c] += cellStarts_[c - 1];
    sorted_.resize(filed_.size());
    std::vector<std::uint32_t> next(cellStarts_.begin(), cellStarts_.end() - 1);
    for (std::size_t k = 0; k < filed_.size(); ++k)
        sorted_[next[cellOfFiled[k]]++] = filed_[k];
    filed_.swap(sorted_);
    if (!oneTable) table_ = nullptr;
    releasesAtRebuild_ = table_ ? table_->releases() : 0;
}

bool NearbyIndex::current(const std::vector<Ref<SceneObject>>& candidates) const {
    if (candidates.size() != watched_.size()) return false;
    // A handle of another table resolved to nothing at the rebuild (a live one would have left
    // no table_), and one that resolves to nothing never resolves to anything again.
    const bool resolvedAsFiled = table_ && table_->releases() == releasesAtRebuild_;
    // Nothing moves while this looks, so a shared parent's stamp is taken once per run.
    const SceneObject* parent = nullptr;
    std::uint64_t parentStamp = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // The index holds pointers and places only, so an object made where a filed one was
        // serves as well when it stands as that one stood.
        const SceneObject* o = watched_[i].object;
        if (!resolvedAsFiled || !candidates[i].sameHandle(handles_[i])) {
            if (i + kFetchAhead < candidates.size()) candidates[i + kFetchAhead].fetch();
            if (candidates[i].get() != o) return false;
        } else if (i + kFetchAhead < candidates.size()) {
            // Still there: nothing is freed while no slot is.
            if (const SceneObject* ahead = watched_[i + kFetchAhead].object)
                __builtin_prefetch(&ahead->localPosition);
        }
        if (!o) continue;
        if (o->parent() != parent) parent = o->parent(), parentStamp = parent ? parent->transformStamp() : 0;
        if (!unmoved(watched_[i], *o, parentStamp)) return false;
    }
    return true;
}

SceneObject* NearbyIndex::firstThenNearer(const SceneObject& man, float reach) const {
    const glm::vec3 from = man.position();
    // Nothing is within a reach that is not positive, or of a point that is not finite.
    if (!(reach > 0) || !isFinite(from) || filed_.empty()) return nullptr;
    // A little wider than the reach, so that rounding in the cell arithmetic never drops a
    // candidate the distance test takes; the test itself is the linear rule's, on the same values.
    const float wide = reach * 1.001f + 0.01f;
    const int firstColumn = cellOf(from.x - wide, origin_.x, columns_ - 1);
    const int lastColumn = cellOf(from.x + wide, origin_.x, columns_ - 1);
    const int firstRow = cellOf(from.z - wide, origin_.y, rows_ - 1);
    const int lastRow = cellOf(from.z + wide, origin_.y, rows_ - 1);
    found_.clear();
    for (int row = firstRow; row <= lastRow; ++row) {
        const std::size_t rowStart = std::size_t(row) * std::size_t(columns_);
        const std::uint32_t begin = cellStarts_[rowStart + std::size_t(firstColumn)];
        const std::uint32_t end = cellStarts_[rowStart + std::size_t(lastColumn) + 1];
        for (std::uint32_t k = begin; k < end; ++k) {
            const Filed& filed = filed_[k];
            if (filed.object == &man) continue;
            const float d = glm::distance(from, filed.object->position());
            if (d < reach) found_.push_back({filed.order, filed.object, d});
        }
    }
    // In list order, as the linear rule meets them.
    std::sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
    SceneObject* result = nullptr;
    float reference = 0;
    for (const Found& f : found_) {
        if (!result)
            result = f.object, reference = f.distance;
        else if (f.distance < reference)
            result = f.object;
    }
    return result;
}

} // namespace throng
