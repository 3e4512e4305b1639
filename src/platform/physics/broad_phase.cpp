/*
 * Lists colliders in the cells of a uniform ground grid and answers overlap and sweep queries from
 * those lists. Under one id, a collider has an entry (bounding sphere, layer bit, group, covered
 * cells) and its exact shape in a parallel table. Edits keep entry, shape and cell items in step:
 * an enabled collider is listed in every cell of its entry's range, a disabled one in none, and
 * the open journal notes the id. Queries turn their volume into a cell range, meet each listed
 * collider once, filter by layer and then by geometry. Hits come back sorted by the adding count,
 * except from the gathering forms.
 */
#include "platform/physics/broad_phase.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <span>

namespace throng::physics {

namespace {

// Bounds the grid at about 1024 x 1024 cells, which also keeps cell indices well within the 16
// bits a CellRange gives them.
constexpr int kMaxCellsPerAxis = 1024;

// Without asserts the mask wraps a bad layer into range, so the shift stays defined: 33 becomes
// layer 1 and -1 becomes layer 31.
LayerMask layerBitsOf(int layer) {
    assert(layer >= 0 && layer < kLayerCount && "collider layers are 0..31");
    return layerBit(layer & (kLayerCount - 1));
}

// Gives shape() something to refer to when an id lies beyond the tables.
const Shape kNoShape = Sphere{glm::vec3(0.0f), 0.0f};

} // namespace

// With the default settings the extent is 256 x 256 and the cell 2 units, giving 128 x 128 = 16384
// cells and 256 words of occupancy bits.
BroadPhase::BroadPhase(const GridSettings& settings) : settings_(settings) {
    // An empty or inverted area still gets one unit along each axis, so there is at least one
    // cell.
    const glm::vec2 extent = glm::max(settings_.max - settings_.min, glm::vec2(1.0f));
    float cellSize = std::max(settings_.cellSize, 0.01f);
    // A NaN size gets through the max above, which returns its first argument when the comparison
    // fails, so this catches NaN as well as infinity.
    if (!std::isfinite(cellSize)) cellSize = 2.0f;
    // A wide area coarsens the cells instead of adding more: an extent of 10240 with a cell size
    // of 2 ends up with cells of 10 units.
    cellSize = std::max(cellSize, std::max(extent.x, extent.y) / float(kMaxCellsPerAxis));
    // The adjusted values are written back so that settings() reports the grid actually in use.
    settings_.max = settings_.min + extent;
    settings_.cellSize = cellSize;
    origin_ = settings_.min;
    inverseCellSize_ = 1.0f / cellSize;
    columns_ = std::max(1, int(std::ceil(extent.x * inverseCellSize_)));
    rows_ = std::max(1, int(std::ceil(extent.y * inverseCellSize_)));
    lastColumn_ = float(columns_ - 1);
    lastRow_ = float(rows_ - 1);
    cells_.resize(std::size_t(columns_) * std::size_t(rows_));
    // Rounded up to whole words: 65 cells need two.
    occupied_.resize((cells_.size() + 63) / 64);
}

// The entry's group must be set before this runs, because addTo copies it into each cell item. The
// whole range goes along so that each item can be marked as first column or first row.
void BroadPhase::insertIntoCells(ColliderId id, const CellRange& range) {
    for (int row = range.firstRow; row <= range.lastRow; ++row)
        for (int column = range.firstColumn; column <= range.lastColumn; ++column)
            addTo(column, row, id, range);
}

BroadPhase::Cell& BroadPhase::Cell::operator=(const Cell& other) {
    // Copying onto itself would otherwise clear the size and then find nothing left to copy.
    if (this == &other) return *this;
    setRoom(other.size_);
    size_ = 0;
    for (const CellItem& item : other)
        push_back(item);
    return *this;
}

// On the heap the items stand as [others | main group], and each insertion must keep that split.
// In place there is no split and items are simply appended.
void BroadPhase::Cell::push_back(const CellItem& item) {
    if (size_ == capacity_) setRoom(std::size_t(capacity_) * 2);
    if (!onHeap() || item.group == heap_.mainGroup) {
        items()[size_++] = item;
        return;
    }
    // Another group's: the first item of the main group, if any, moves to the end to make room.
    CellItem* const first = heap_.items;
    // With 2 others among 5 items, the main item at index 2 moves to index 5 and the new one takes
    // index 2, leaving 3 others among 6. When there are no main items, the new one simply goes at
    // the end.
    if (heap_.others < size_) first[size_] = first[heap_.others];
    first[heap_.others++] = item;
    ++size_;
    // Once the others exceed half, a different group may have become the most common, so the vote
    // is taken again.
    if (heap_.others * 2 > size_) arrange();
}

bool BroadPhase::Cell::remove(ColliderId id) {
    CellItem* const first = items();
    CellItem* const found =
        std::find_if(first, first + size_, [id](const CellItem& item) { return item.id() == id; });
    if (found == first + size_) return false;
    if (onHeap() && found < first + heap_.others) {
        // The last of the others takes its place, and the last item the place of that one.
        *found = first[--heap_.others];
        // With 2 others among 5 items, taking out index 0 moves index 1 into it and index 4 into
        // index 1. Both parts stay contiguous without shifting the rest.
        first[heap_.others] = first[--size_];
    } else
        *found = first[--size_];
    // Removing main items can leave the others in the majority.
    if (onHeap() && heap_.others * 2 > size_) arrange();
    return true;
}

// Changes only the copy of the group held in this cell; the caller updates the entry. The item may
// now stand on the wrong side of the split, hence the rearranging.
void BroadPhase::Cell::setGroup(ColliderId id, Group group) {
    CellItem* const first = items();
    for (CellItem* item = first; item < first + size_; ++item)
        if (item->id() == id) item->group = group;
    arrange();
}

// The ids are compared without their edge bits, so the item is found although its marks differ.
// The group in `marked` is ignored.
void BroadPhase::Cell::setEdges(const CellItem& marked) {
    CellItem* const first = items();
    for (CellItem* item = first; item < first + size_; ++item)
        if (item->id() == marked.id()) item->idAndEdges = marked.idAndEdges;
}

void BroadPhase::Cell::arrange() {
    if (!onHeap()) return;
    CellItem* const first = heap_.items;
    // The group most of them share, when one does (a count that goes up for the candidate and
    // down for the others leaves it standing).
    Group main = 0;
    // Groups 7, 7, 4, 7 take the lead through 1, 2, 1, 2 and leave 7 as the main group. Without a
    // majority the survivor is just one of the groups present, which costs speed but not
    // correctness, since the others are still counted exactly.
    std::uint32_t lead = 0;
    for (const CellItem* item = first; item < first + size_; ++item) {
        if (lead == 0) main = item->group;
        if (item->group == main)
            ++lead;
        else
            --lead;
    }
    // The order of items within each part is not kept, so nothing may rely on positions in a cell
    // across this call.
    CellItem* const others =
        std::partition(first, first + size_, [main](const CellItem& item) { return item.group != main; });
    heap_.mainGroup = main;
    heap_.others = std::uint32_t(others - first);
}

// Moves the items to storage of the wanted size, which may mean from the cell to the heap, between
// heap blocks, or back into the cell.
void BroadPhase::Cell::setRoom(std::size_t room) {
    const auto wanted = std::uint32_t(std::max<std::size_t>({room, size_, kInPlace}));
    if (wanted == capacity_) return;
    // The in-place items and the heap pointer share a union. Items coming back from the heap wait
    // here, since writing them straight into the cell would overwrite the pointer still to be
    // freed.
    CellItem kept[kInPlace];
    CellItem* from = items();
    CellItem* moved = nullptr;
    if (wanted > kInPlace) {
        moved = new CellItem[wanted];
    } else {
        moved = kept;
    }
    std::copy(from, from + size_, moved);
    // Must come before capacity_ changes, because release() decides by the old capacity whether
    // there is a heap block to free.
    release();
    capacity_ = wanted;
    if (onHeap()) {
        heap_.items = moved;
        // The main group and the count of others hold no usable values when the items have just
        // left the cell, so they are worked out here before anything reads them.
        arrange();
    } else
        std::copy(kept, kept + size_, inPlace_);
}

// A cell keeps room for the most colliders it ever held, and over a long session crowds pass
// through every cell. Room well beyond what a cell holds now is given back, so the cells' memory
// follows where people are, not where they have been.
void BroadPhase::releaseSpare(Cell& items) {
    // Shrinks at a quarter full and to twice the size, so a collider going back and forth does not
    // reallocate each time: 6 items in room for 24 get room for 12. One item in room for 6 goes
    // back into the cell itself.
    if (items.capacity() > Cell::kInPlace && items.size() * 4 <= items.capacity())
        items.setRoom(items.size() * 2);
}

void BroadPhase::eraseFromCells(ColliderId id, const CellRange& range) {
    // Contains no cell, so the move below takes the collider out of its whole old range and adds
    // it nowhere.
    const CellRange noCells{1, 1, 0, 0}; // first after last
    moveBetweenCells(id, range, noCells);
}

// Touches only the cells that differ. Going from columns 3..4 to 4..5 in the same row, the item
// leaves column 3, enters column 5, and in column 4 is marked anew as standing in the first
// column.
void BroadPhase::moveBetweenCells(ColliderId id, const CellRange& from, const CellRange& to) {
    for (int row = from.firstRow; row <= from.lastRow; ++row)
        for (int column = from.firstColumn; column <= from.lastColumn; ++column) {
            if (to.contains(column, row)) continue;
            const std::size_t index = cellIndex(column, row);
            Cell& items = cells_[index];
            const bool found = items.remove(id);
            assert(found && "a registered collider is missing from one of its cells");
            if (!found) continue;
            releaseSpare(items);
            // Queries skip a cell by this bit alone, so it has to follow the cell's emptiness;
            // addTo sets it again.
            if (items.empty()) occupied_[index / 64] &= ~(std::uint64_t{1} << (index % 64));
        }
    // The marks depend only on the first column and first row, so a range that grows or shrinks at
    // its far end leaves the shared cells unwritten.
    const bool edgesMove = to.firstColumn != from.firstColumn || to.firstRow != from.firstRow;
    for (int row = to.firstRow; row <= to.lastRow; ++row)
        for (int column = to.firstColumn; column <= to.lastColumn; ++column) {
            if (!from.contains(column, row))
                addTo(column, row, id, to);
            else if (edgesMove && ((column == from.firstColumn) != (column == to.firstColumn) ||
                                   (row == from.firstRow) != (row == to.firstRow)))
                cell(column, row).setEdges(itemOf(id, 0, to, column, row));
        }
}

ColliderId BroadPhase::add(const Shape& shape, int layer) {
    ColliderId id = ColliderId(entries_.size());
    // The top two bits of a cell item carry the edge marks, which leaves 30 for the id.
    assert((!freeIds_.empty() || id <= CellItem::kIdBits) && "a grid holds at most 2^30 colliders");
    if (freeIds_.empty()) {
        entries_.emplace_back();
        shapes_.emplace_back();
        // While journal_ is 0 this wraps to the largest value, which still differs from it.
        changedIn_.push_back(journal_ - 1); // listed in no journal yet
    } else {
        id = freeIds_.back();
        freeIds_.pop_back();
    }
    Entry& entry = entries_[id];
    // A reused id must not inherit the group or owner of the collider that had it before.
    entry = {};
    entry.added = addedCount_++;
    entry.bound = boundingSphereOf(shape);
    entry.layerBits = layerBitsOf(layer);
    entry.cells = cellRangeOf(boundsOf(shape));
    entry.isSphere = std::holds_alternative<Sphere>(shape);
    entry.live = true;
    entry.enabled = true;
    shapes_[id] = shape;
    // Comes after the entry is filled in, since the cell items copy its group.
    insertIntoCells(id, entry.cells);
    ++liveCount_;
    noteChange(id);
    return id;
}

void BroadPhase::remove(ColliderId id) {
    assert(contains(id) && "removing a collider that was never added or is already removed");
    // A second removal would put the id on the free list twice and later hand it to two colliders.
    if (!contains(id)) return;
    noteChange(id);
    Entry& entry = entries_[id];
    // A disabled collider has already left its cells.
    if (entry.enabled) eraseFromCells(id, entry.cells);
    entry.live = false;
    entry.enabled = false;
    entry.owner = {};
    --liveCount_;
    // Until the id is handed out again, shape(), layer() and group() still answer with the removed
    // collider's values.
    freeIds_.push_back(id);
}

// Sorts by the adding count rather than by id, because a reused low id may belong to the newest
// collider.
void BroadPhase::sortByAdding(std::vector<ColliderId>& ids) const {
    if (ids.size() < 2) return;
    // A query's few hits: an insertion sort in place costs less than setting up the keyed sort.
    constexpr std::size_t kFew = 8;
    if (ids.size() <= kFew) {
        for (std::size_t i = 1; i < ids.size(); ++i) {
            const ColliderId id = ids[i];
            const std::uint64_t place = entries_[id].added;
            std::size_t at = i;
            for (; at > 0 && entries_[ids[at - 1]].added > place; --at)
                ids[at] = ids[at - 1];
            ids[at] = id;
        }
        return;
    }
    // Each id beside its place in the order, so the sort compares what it holds instead of
    // looking both places up again at every comparison.
    std::vector<Keyed>& keyed = sortScratch_;
    keyed.clear();
    for (const ColliderId id : ids)
        keyed.push_back({entries_[id].added, id});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.added < b.added; });
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = keyed[i].id;
}

// For a disabled collider only the range is stored; enabling it later lists it in the cells it
// covers by then. The old range must be read before it is overwritten.
void BroadPhase::changeCells(ColliderId id, Entry& entry, const CellRange& cells) {
    if (entry.enabled) moveBetweenCells(id, entry.cells, cells);
    entry.cells = cells;
}

void BroadPhase::setShape(ColliderId id, const Shape& shape) {
    assert(contains(id) && "reshaping a collider that was never added or is already removed");
    if (!contains(id)) return;
    noteChange(id);
    Entry& entry = entries_[id];
    shapes_[id] = shape;
    entry.bound = boundingSphereOf(shape);
    entry.isSphere = std::holds_alternative<Sphere>(shape);
    const CellRange cells = cellRangeOf(boundsOf(shape));
    // An unchanged range means the cell lists need no write, as they hold no positions.
    if (!(cells == entry.cells)) changeCells(id, entry, cells);
}

// The layer is kept only in the entry, where queries read it, so no cell needs updating.
void BroadPhase::setLayer(ColliderId id, int layer) {
    assert(contains(id) && "changing the layer of a collider that was never added or is already removed");
    if (!contains(id)) return;
    noteChange(id);
    entries_[id].layerBits = layerBitsOf(layer);
}

void BroadPhase::setGroup(ColliderId id, Group group) {
    assert(contains(id) && "grouping a collider that was never added or is already removed");
    if (!contains(id) || entries_[id].group == group) return;
    noteChange(id);
    entries_[id].group = group;
    const Entry& entry = entries_[id];
    // Enabling copies the group from the entry, so a disabled collider needs nothing more.
    if (!entry.enabled) return;
    for (int row = entry.cells.firstRow; row <= entry.cells.lastRow; ++row)
        for (int column = entry.cells.firstColumn; column <= entry.cells.lastColumn; ++column)
            cell(column, row).setGroup(id, group);
}

std::uint32_t BroadPhase::openJournal() {
    // The new number outdates every mark in changedIn_ at once, without a pass over the table.
    ++journal_;
    journalOpen_ = true;
    changed_.clear();
    return journal_;
}

void BroadPhase::setEnabled(ColliderId id, bool enabled) {
    assert(contains(id) && "enabling a collider that was never added or is already removed");
    if (!contains(id)) return;
    Entry& entry = entries_[id];
    // Enabling twice would list the collider twice in each cell, and a later removal would take
    // out only one of the two.
    if (entry.enabled == enabled) return;
    noteChange(id);
    entry.enabled = enabled;
    if (enabled)
        insertIntoCells(id, entry.cells);
    else
        eraseFromCells(id, entry.cells);
}

std::size_t BroadPhase::memoryBytes() const {
    std::size_t bytes =
        sizeof(*this) + cells_.capacity() * sizeof(cells_[0]) + entries_.capacity() * sizeof(Entry) +
        shapes_.capacity() * sizeof(Shape) + freeIds_.capacity() * sizeof(ColliderId) +
        sortScratch_.capacity() * sizeof(Keyed) + changedIn_.capacity() * sizeof(std::uint32_t) +
        occupied_.capacity() * sizeof(std::uint64_t) + changed_.capacity() * sizeof(ColliderId);
    // Items kept in place are already counted within the size of their cell; only heap blocks come
    // on top.
    for (const Cell& items : cells_)
        if (items.capacity() > Cell::kInPlace) bytes += items.capacity() * sizeof(CellItem);
    return bytes;
}

bool BroadPhase::isEnabled(ColliderId id) const {
    return contains(id) && entries_[id].enabled;
}
const Shape& BroadPhase::shape(ColliderId id) const {
    return id < shapes_.size() ? shapes_[id] : kNoShape;
}

int BroadPhase::layer(ColliderId id) const {
    if (id >= entries_.size() || entries_[id].layerBits == 0) return 0;
    // An added collider has a single layer bit, so the trailing zeros give the layer: 8 gives 3. A
    // zero mask would give 32, outside the layers, and is answered above.
    return std::countr_zero(entries_[id].layerBits);
}

// Works in three passes: fetch the cells, fetch their heap items, then visit. The visitor must not
// change the grid, because the loop holds pointers into the cell lists.
template <typename Visit>
void BroadPhase::forEachItem(const CellRange& range, Group ignoredGroup, Visit&& visit) const {
    // At crowd scale the cells miss the caches: every row's cells are asked for before the first
    // is read, so that their misses overlap.
    for (int row = range.firstRow; row <= range.lastRow; ++row) {
        // Two cells share a cache line, so fetching the two ends of a row covers ranges up to
        // three columns wide.
        __builtin_prefetch(&cells_[cellIndex(range.firstColumn, row)]);
        __builtin_prefetch(&cells_[cellIndex(range.lastColumn, row)]);
    }
    for (int row = range.firstRow; row <= range.lastRow; ++row)
        for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
            const std::size_t index = cellIndex(column, row);
            if (occupied(index)) cells_[index].prefetchItems(ignoredGroup);
        }
    for (int row = range.firstRow; row <= range.lastRow; ++row)
        for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
            const std::size_t index = cellIndex(column, row);
            // Decided from the bit, without reading the cell.
            if (!occupied(index)) continue;
            const Cell& items = cells_[index];
            if (ignoredGroup != 0 && items.soleGroup() == ignoredGroup) continue;
            const CellItem* const end = ignoredGroup != 0 ? items.endPassingOver(ignoredGroup) : items.end();
            // The group test is still needed for items kept in place and for cells whose main
            // group is another one. For a collider in columns 3..5 and a query over 4..6, column 4
            // is the range's first and takes it, while column 5 is neither's first and passes it
            // over.
            for (const CellItem& item : std::span(items.begin(), end))
                if ((ignoredGroup == 0 || item.group != ignoredGroup) && item.firstShared(range, column, row))
                    visit(item.id());
        }
}

// Needs no check for disabled colliders, since they are listed in no cell.
template <typename Visit>
void BroadPhase::forEachCandidate(const CellRange& range, LayerMask layers, Group ignoredGroup,
                                  Visit&& visit) const {
    forEachItem(range, ignoredGroup, [&](ColliderId id) {
        const Entry& entry = entries_[id];
        if ((entry.layerBits & layers) != 0) visit(id, entry);
    });
}

void BroadPhase::overlapSphere(const Sphere& sphere, std::vector<ColliderId>& hits, LayerMask layers) const {
    hits.clear();
    // A negative radius is treated as a point.
    const Sphere query{sphere.center, std::max(sphere.radius, 0.0f)};
    const CellRange range = cellRangeOf(boundsOf(query));
    forEachCandidate(range, layers, 0, [&](ColliderId id, const Entry& entry) {
        const float reach = entry.bound.radius + query.radius;
        const glm::vec3 apart = entry.bound.center - query.center;
        // Squared distances avoid a root, and touching counts: radii 1 and 0.5 still meet at 1.5
        // apart, as 2.25 is not above 2.25.
        if (glm::dot(apart, apart) > reach * reach) return;
        // For a sphere the bounding test was already exact, so the shape table is read only for
        // other shapes.
        if (entry.isSphere || overlaps(query, shapes_[id])) hits.push_back(id);
    });
    sortByAdding(hits);
}

void BroadPhase::overlapSphereBounds(const Sphere& sphere, std::vector<ColliderId>& hits,
                                     LayerMask layers) const {
    gatherSphereBounds(sphere, hits, layers);
    sortByAdding(hits);
}

void BroadPhase::gatherSphereBounds(const Sphere& sphere, std::vector<ColliderId>& hits, LayerMask layers,
                                    Group ignoredGroup) const {
    hits.clear();
    appendSphereBounds(sphere, hits, layers, ignoredGroup);
}

// Leaves earlier hits in place and does not look for duplicates, so two overlapping queries into
// one list can name a collider twice.
void BroadPhase::appendSphereBounds(const Sphere& sphere, std::vector<ColliderId>& hits, LayerMask layers,
                                    Group ignoredGroup) const {
    const Sphere query{sphere.center, std::max(sphere.radius, 0.0f)};
    const CellRange range = cellRangeOf(boundsOf(query));
    // At crowd scale every entry misses the caches. The colliders are listed first, each entry
    // asked for as its collider is met; the tests then run over the list, so the misses overlap
    // instead of waiting on one another's branches. A long list is tested in parts, in the same
    // order.
    constexpr std::size_t kListed = 64;
    ColliderId listed[kListed];
    std::size_t count = 0;
    const auto test = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            const Entry& entry = entries_[listed[i]];
            if ((entry.layerBits & layers) == 0) continue;
            const float reach = entry.bound.radius + query.radius;
            const glm::vec3 apart = entry.bound.center - query.center;
            if (glm::dot(apart, apart) <= reach * reach) hits.push_back(listed[i]);
        }
        count = 0;
    };
    forEachItem(range, ignoredGroup, [&](ColliderId id) {
        // The list is emptied before it would overflow, and the call after the loop handles the
        // rest: 150 colliders are tested as 64, 64 and 22.
        if (count == kListed) test();
        __builtin_prefetch(&entries_[id]);
        listed[count++] = id;
    });
    test();
}

// Has to apply the same layer, group, cell and distance tests as appendSphereBounds, or a list
// brought up to date with it would differ from one gathered afresh.
bool BroadPhase::meetsSphereBounds(ColliderId id, const Sphere& sphere, LayerMask layers,
                                   Group ignoredGroup) const {
    if (!contains(id)) return false;
    const Entry& entry = entries_[id];
    if (!entry.enabled || (entry.layerBits & layers) == 0) return false;
    if (ignoredGroup != 0 && entry.group == ignoredGroup) return false;
    const Sphere query{sphere.center, std::max(sphere.radius, 0.0f)};
    // The distance test alone is not enough: a bounding sphere can reach beyond the aligned bounds
    // that chose the collider's cells, and so meet a query that shares no cell with it.
    const CellRange range = cellRangeOf(boundsOf(query));
    // Listed in a cell of the range exactly when the two ranges share a cell.
    if (entry.cells.firstColumn > range.lastColumn || range.firstColumn > entry.cells.lastColumn ||
        entry.cells.firstRow > range.lastRow || range.firstRow > entry.cells.lastRow)
        return false;
    const float reach = entry.bound.radius + query.radius;
    const glm::vec3 apart = entry.bound.center - query.center;
    return glm::dot(apart, apart) <= reach * reach;
}

void BroadPhase::capsuleCast(const Capsule& cast, const glm::vec3& direction, float maxDistance,
                             std::vector<CastHit>& hits, LayerMask layers) const {
    hits.clear();
    const float directionLength = glm::length(direction);
    // With no direction or no distance the cast becomes an overlap test at the start, which also
    // avoids dividing by zero.
    const bool moves = directionLength > 0.0f && maxDistance > 0.0f;
    const glm::vec3 unitDirection = moves ? direction / directionLength : glm::vec3(0.0f);
    const float distance = moves ? maxDistance : 0.0f;

    const Capsule query{cast.start, cast.end, std::max(cast.radius, 0.0f)};
    const Bounds from = boundsOf(query);
    // An endless cast reaches past every cell anyway; a finite stand-in keeps the bounds finite.
    const glm::vec3 travel = unitDirection * std::min(distance, 1e6f);
    // Covers both ends of the path whichever way it goes: x from 0 to 1 travelling -3 gives -3 to
    // 1.
    const Bounds swept{glm::min(from.min, from.min + travel), glm::max(from.max, from.max + travel)};
    const CellRange range = cellRangeOf(swept);
    // The exact test gets the full distance; only the search area uses the capped one.
    forEachCandidate(range, layers, 0, [&](ColliderId id, const Entry&) {
        if (const auto hitDistance = capsuleCastDistance(query, unitDirection, distance, shapes_[id]))
            hits.push_back({id, *hitDistance});
    });
    // Hits are in adding order, not by distance, so a caller after the nearest has to compare
    // distances.
    std::sort(hits.begin(), hits.end(),
              [this](const CastHit& a, const CastHit& b) { return addedBefore(a.collider, b.collider); });
}

void BroadPhase::overlapBounds(const Bounds& bounds, std::vector<ColliderId>& hits, LayerMask layers) const {
    hits.clear();
    forEachCandidate(cellRangeOf(bounds), layers, 0, [&](ColliderId id, const Entry&) {
        // Cells say nothing about height and only roughly where a collider is, so its own bounds
        // are compared on all three axes.
        const Bounds other = boundsOf(shapes_[id]);
        if (glm::all(glm::lessThanEqual(other.min, bounds.max)) &&
            glm::all(glm::lessThanEqual(bounds.min, other.max)))
            hits.push_back(id);
    });
    sortByAdding(hits);
}

} // namespace throng::physics
