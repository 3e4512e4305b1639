#pragma once
// The colliders of a world on a uniform grid over the ground plane (x, z), for sphere-overlap
// queries and capsule casts. A collider is registered in every cell its bounds cover and moves
// between cells only when its bounds cross a cell edge, so a per-frame move is usually just a
// write. Heights are left to the exact tests. Results come in the order the colliders were added
// in. Ids of removed colliders are handed out again, so a long session's churn of clones keeps
// the tables at the size of the most colliders alive at once.

#include "platform/physics/shapes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace throng::physics {

using ColliderId = std::uint32_t;
using LayerMask = std::uint32_t;
// Colliders that share a non-zero group can be skipped together by a query (a crowd's people,
// whom its own contact checks pass over); 0 is no group.
using Group = std::uint32_t;

inline constexpr int kLayerCount = 32;
inline constexpr LayerMask kAllLayers = 0xFFFFFFFFu;
inline constexpr LayerMask layerBit(int layer) {
    return LayerMask{1} << layer;
}

struct GridSettings {
    glm::vec2 min{-128.0f, -128.0f}; // (x, z) corner of the area the cells cover; colliders beyond
    glm::vec2 max{128.0f, 128.0f};   // it still work, piled into the edge cells
    float cellSize = 2.0f;           // units; about the largest common query diameter
};

// Two addresses of the caller's own kept with a collider's entry (for the physics service, the
// collider and its object), so that a query's candidates lead to them without another table.
struct Owner {
    void* collider = nullptr;
    void* object = nullptr;
};

struct CastHit {
    ColliderId collider = 0;
    float distance = 0.0f; // along the cast; 0 for a collider overlapped at the start
};

class BroadPhase {
public:
    // An area or cell size the grid cannot hold (more than about a million cells) gets larger cells.
    explicit BroadPhase(const GridSettings& settings = {});

    // Takes the id of a removed collider when there is one, else the next new one.
    ColliderId add(const Shape& shape, int layer = 0);
    void remove(ColliderId id);
    // Moves or reshapes a collider; cheap while its bounds stay within the same cells. The sphere
    // and capsule forms are the per-frame paths for people and are inlined below.
    void setShape(ColliderId id, const Shape& shape);
    void setShape(ColliderId id, const Sphere& sphere);
    void setShape(ColliderId id, const Capsule& capsule);
    void setLayer(ColliderId id, int layer); // 0..31
    void setGroup(ColliderId id, Group group);
    // A disabled collider keeps its id, shape and layer and is found by no query.
    void setEnabled(ColliderId id, bool enabled);

    // Added and not removed.
    bool contains(ColliderId id) const { return id < entries_.size() && entries_[id].live; }
    bool isEnabled(ColliderId id) const;
    const Shape& shape(ColliderId id) const;
    int layer(ColliderId id) const;
    Group group(ColliderId id) const { return id < entries_.size() ? entries_[id].group : 0; }
    void setOwner(ColliderId id, const Owner& owner) { entries_[id].owner = owner; }
    const Owner& owner(ColliderId id) const { return entries_[id].owner; }
    // Whether the collider is a sphere, from the entry a query has just read.
    bool isSphere(ColliderId id) const { return entries_[id].isSphere; }
    std::size_t size() const { return liveCount_; }
    // Ids ever handed out, live or free: the size of the per-id tables.
    std::size_t idCount() const { return entries_.size(); }
    // True when `a` was added before `b` (the order results come in).
    bool addedBefore(ColliderId a, ColliderId b) const { return entries_[a].added < entries_[b].added; }
    // Asks the caches for what a move of the collider writes, ahead of the move.
    void prefetchEntry(ColliderId id) const {
        __builtin_prefetch(&entries_[id], 1);
        __builtin_prefetch(&shapes_[id], 1);
    }
    // Puts ids in the order their colliders were added.
    void sortByAdding(std::vector<ColliderId>& ids) const;
    // Bytes held for colliders and cells (capacity, not size), for memory budgets.
    std::size_t memoryBytes() const;
    const GridSettings& settings() const { return settings_; }

    // Every enabled collider on `layers` that overlaps `sphere` (touching counts). Clears `hits` first.
    void overlapSphere(const Sphere& sphere, std::vector<ColliderId>& hits,
                       LayerMask layers = kAllLayers) const;
    // Every enabled collider on `layers` that `cast` touches while it moves up to maxDistance along
    // `direction` (any length), including those it overlaps before moving. Clears `hits` first.
    void capsuleCast(const Capsule& cast, const glm::vec3& direction, float maxDistance,
                     std::vector<CastHit>& hits, LayerMask layers = kAllLayers) const;
    // Every enabled collider on `layers` whose bounding sphere meets `sphere` (exact for spheres);
    // a coarse pass for callers that test the shapes themselves. Clears `hits` first.
    void overlapSphereBounds(const Sphere& sphere, std::vector<ColliderId>& hits,
                             LayerMask layers = kAllLayers) const;
    // The same colliders as overlapSphereBounds in no particular order, for callers that sort
    // what is left after their own test; those in `ignoredGroup` (when not 0) are left out unread.
    // Clears `hits` first; the appending form adds to what `hits` holds. Reads the grid only, so
    // several threads may gather at once while nobody changes it.
    void gatherSphereBounds(const Sphere& sphere, std::vector<ColliderId>& hits,
                            LayerMask layers = kAllLayers, Group ignoredGroup = 0) const;
    void appendSphereBounds(const Sphere& sphere, std::vector<ColliderId>& hits,
                            LayerMask layers = kAllLayers, Group ignoredGroup = 0) const;
    // Whether gatherSphereBounds with these arguments would list `id` now.
    bool meetsSphereBounds(ColliderId id, const Sphere& sphere, LayerMask layers = kAllLayers,
                           Group ignoredGroup = 0) const;
    // Every enabled collider on `layers` whose aligned bounds meet `bounds`; a coarse pass for
    // callers with their own exact test (a body gathering the boxes near its path).
    void overlapBounds(const Bounds& bounds, std::vector<ColliderId>& hits,
                       LayerMask layers = kAllLayers) const;

    // --- The change journal: while it is open, every collider whose entry changes (added,
    // removed, moved or reshaped, switched, given another layer or group) is listed once, so a
    // candidate list gathered when it opened can be brought up to date by looking at just those.
    // Opening starts a new journal and returns its number; a list gathered under another number
    // is out of date as a whole.
    std::uint32_t openJournal();
    void closeJournal() { journalOpen_ = false; }
    bool journalIsOpen(std::uint32_t journal) const { return journalOpen_ && journal == journal_; }
    const std::vector<ColliderId>& changedColliders() const { return changed_; }
    bool changedInJournal(ColliderId id) const { return changedIn_[id] == journal_; }

private:
    // Inclusive cell columns (x) and rows (z).
    struct CellRange {
        std::uint16_t firstColumn = 0;
        std::uint16_t firstRow = 0;
        std::uint16_t lastColumn = 0;
        std::uint16_t lastRow = 0;

        bool contains(int column, int row) const {
            return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
        }
        bool operator==(const CellRange&) const = default;
    };

    // What a query reads of every candidate, on one cache line: what the test needs, what the
    // hits are sorted by and where the caller's own records of it are. The full shape lives in
    // shapes_.
    struct alignas(64) Entry {
        Sphere bound; // encloses the shape; exact for spheres
        LayerMask layerBits = 0;
        CellRange cells;
        bool isSphere = false;
        bool live = false;
        bool enabled = false;
        Group group = 0;
        std::uint64_t added = 0; // place in the order of adding, as ids are reused
        Owner owner;
    };

    CellRange cellRangeOf(const Bounds& bounds) const {
        return {columnOf(bounds.min.x), rowOf(bounds.min.z), columnOf(bounds.max.x), rowOf(bounds.max.z)};
    }
    // Index along one axis, clamped so that anything outside (NaN and infinities included) lands in
    // an edge cell; clamping keeps overlapping ranges overlapping. min and max rather than branches:
    // this runs four times for every move.
    static std::uint16_t clampedCell(float position, float origin, float inverseCellSize, float lastCell) {
        return std::uint16_t(std::min(std::max(0.0f, (position - origin) * inverseCellSize), lastCell));
    }
    std::uint16_t columnOf(float x) const { return clampedCell(x, origin_.x, inverseCellSize_, lastColumn_); }
    std::uint16_t rowOf(float z) const { return clampedCell(z, origin_.y, inverseCellSize_, lastRow_); }
    // A cell lists its colliders with their groups, so a query passes over its ignored group
    // without reading the entries, and with whether the cell is in the collider's first column and
    // first row, so a query takes a collider spanning several cells once without reading its entry.
    struct CellItem {
        static constexpr std::uint32_t kFirstColumn = 1u << 31;
        static constexpr std::uint32_t kFirstRow = 1u << 30;
        static constexpr std::uint32_t kIdBits = kFirstRow - 1;
        std::uint32_t idAndEdges; // the id, with kFirstColumn and kFirstRow
        Group group;
        ColliderId id() const { return idAndEdges & kIdBits; }
        // A collider is taken in the first cell it shares with `range`: the cell is in its own first
        // column or the range's, and in its own first row or the range's.
        bool firstShared(const CellRange& range, int column, int row) const {
            return ((idAndEdges & kFirstColumn) != 0 || column == range.firstColumn) &&
                   ((idAndEdges & kFirstRow) != 0 || row == range.firstRow);
        }
    };
    static CellItem itemOf(ColliderId id, Group group, const CellRange& cells, int column, int row) {
        return {id | (column == cells.firstColumn ? CellItem::kFirstColumn : 0u) |
                    (row == cells.firstRow ? CellItem::kFirstRow : 0u),
                group};
    }
    // A cell keeps its first few items in place and more on the heap, so a query over a thin
    // spread of people reads neighbouring cells side by side instead of following a pointer to
    // each cell's list. A cell whose items live on the heap keeps the group most of them share,
    // with the items of other groups first: a query passing over that group reads just those
    // (inside a packed crowd, most cells hold its people alone, and those at its edges a few
    // others among them); the few items kept in place are read item by item.
    // Aligned so that no cell straddles two cache lines.
    class alignas(32) Cell {
    public:
        static constexpr std::uint32_t kInPlace = 3;
        Cell() = default;
        Cell(const Cell& other) { *this = other; }
        Cell& operator=(const Cell& other);
        ~Cell() { release(); }
        const CellItem* begin() const { return items(); }
        const CellItem* end() const { return items() + size_; }
        std::size_t size() const { return size_; }
        std::size_t capacity() const { return capacity_; }
        bool empty() const { return size_ == 0; }
        // Asks the caches for the items on the heap that a query passing over `group` (0 for
        // none) reads.
        void prefetchItems(Group group) const {
            if (onHeap() && (group != heap_.mainGroup || heap_.others != 0)) __builtin_prefetch(heap_.items);
        }
        // The group of every item when they are on the heap and all share one that is not 0; else 0.
        Group soleGroup() const { return onHeap() && heap_.others == 0 ? heap_.mainGroup : 0; }
        // Where the items that a query passing over `group` (not 0) must read end: all of them
        // but those of the main group, which come last.
        const CellItem* endPassingOver(Group group) const {
            return onHeap() && group == heap_.mainGroup ? heap_.items + heap_.others : end();
        }
        void push_back(const CellItem& item);
        // Takes out the item of `id`, putting the last one in its place; false when it is not here.
        bool remove(ColliderId id);
        void setGroup(ColliderId id, Group group);
        // Marks the item of `id` anew as in its collider's first column and first row or not.
        void setEdges(const CellItem& item);
        // Room for `room` items at the least (never below what it holds, nor below kInPlace).
        void setRoom(std::size_t room);

    private:
        bool onHeap() const { return capacity_ > kInPlace; }
        // On the heap, after items moved there or changed group: takes the group most of them
        // share as the main one and puts the others first.
        void arrange();
        CellItem* items() { return onHeap() ? heap_.items : inPlace_; }
        const CellItem* items() const { return onHeap() ? heap_.items : inPlace_; }
        void release() {
            if (onHeap()) delete[] heap_.items;
        }
        std::uint32_t size_ = 0;
        std::uint32_t capacity_ = kInPlace;
        // The main group and the count of the others fit beside the pointer, so a cell stays as
        // small as without them.
        struct OnHeap {
            CellItem* items;
            Group mainGroup;
            std::uint32_t others; // items first, not of the main group
        };
        union {
            CellItem inPlace_[kInPlace];
            OnHeap heap_;
        };
        static_assert(sizeof(OnHeap) <= sizeof(inPlace_),
                      "the heap's fields share the room of the items in place");
    };
    static_assert(sizeof(Cell) == 32 && sizeof(Entry) == 64, "a cell is half a cache line, an entry one");

    // The collider's bounds now cover `cells`, which differ from those it is listed in.
    void changeCells(ColliderId id, Entry& entry, const CellRange& cells);
    std::size_t cellIndex(int column, int row) const {
        return std::size_t(row) * std::size_t(columns_) + column;
    }
    Cell& cell(int column, int row) { return cells_[cellIndex(column, row)]; }
    const Cell& cell(int column, int row) const { return cells_[cellIndex(column, row)]; }
    // Whether the cell lists anything, from a bit per cell: most of a city's cells are empty, and
    // the bits of a query's cells stay in the caches where the cells themselves do not.
    bool occupied(std::size_t index) const { return (occupied_[index / 64] >> (index % 64)) & 1u; }
    // `cells` are all the cells the collider is listed in.
    void addTo(int column, int row, ColliderId id, const CellRange& cells) {
        const std::size_t index = cellIndex(column, row);
        cells_[index].push_back(itemOf(id, entries_[id].group, cells, column, row));
        occupied_[index / 64] |= std::uint64_t{1} << (index % 64);
    }
    void insertIntoCells(ColliderId id, const CellRange& range);
    void eraseFromCells(ColliderId id, const CellRange& range);
    static void releaseSpare(Cell& items);
    void moveBetweenCells(ColliderId id, const CellRange& from, const CellRange& to);
    // Calls visit(id) once for every collider listed in the cells of `range`, but for those in
    // `ignoredGroup` when it is not 0. A collider spanning several cells is taken only in the first
    // cell it shares with the range, which saves marking visited colliders.
    template <typename Visit>
    void forEachItem(const CellRange& range, Group ignoredGroup, Visit&& visit) const;
    // Calls visit(id, entry) once for every enabled collider on `layers` listed in the cells of
    // `range`, but for those in `ignoredGroup` when it is not 0.
    template <typename Visit>
    void forEachCandidate(const CellRange& range, LayerMask layers, Group ignoredGroup, Visit&& visit) const;
    void noteChange(ColliderId id) {
        if (journalOpen_ && changedIn_[id] != journal_) {
            changedIn_[id] = journal_;
            changed_.push_back(id);
        }
    }

    GridSettings settings_;
    glm::vec2 origin_{0.0f};
    float inverseCellSize_ = 0.5f;
    int columns_ = 1;
    int rows_ = 1;
    float lastColumn_ = 0.0f;
    float lastRow_ = 0.0f;
    std::vector<Cell> cells_;
    std::vector<std::uint64_t> occupied_; // a bit per cell, set while it lists anything
    std::vector<Entry> entries_;
    std::vector<Shape> shapes_;
    std::vector<ColliderId> freeIds_; // removed, to be handed out again
    struct Keyed {
        std::uint64_t added;
        ColliderId id;
    };
    mutable std::vector<Keyed> sortScratch_; // sortByAdding's, kept between calls (one thread)
    std::uint64_t addedCount_ = 0;
    std::size_t liveCount_ = 0;
    std::vector<std::uint32_t> changedIn_; // by id: the journal that last listed it
    std::vector<ColliderId> changed_;      // listed in the open journal
    std::uint32_t journal_ = 0;
    bool journalOpen_ = false;
};

// Inline: this is the per-frame path of every person, and mostly ends at the comparison.
inline void BroadPhase::setShape(ColliderId id, const Sphere& sphere) {
    if (!contains(id)) return setShape(id, Shape{sphere}); // the general path reports the misuse
    noteChange(id);
    Entry& entry = entries_[id];
    shapes_[id] = sphere;
    entry.bound = sphere;
    entry.isSphere = true;
    const CellRange cells{columnOf(sphere.center.x - sphere.radius), rowOf(sphere.center.z - sphere.radius),
                          columnOf(sphere.center.x + sphere.radius), rowOf(sphere.center.z + sphere.radius)};
    if (!(cells == entry.cells)) changeCells(id, entry, cells);
}

inline void BroadPhase::setShape(ColliderId id, const Capsule& capsule) {
    if (!contains(id)) return setShape(id, Shape{capsule}); // the general path reports the misuse
    noteChange(id);
    Entry& entry = entries_[id];
    shapes_[id] = capsule;
    entry.bound = boundingSphereOf(capsule);
    entry.isSphere = false;
    const Bounds bounds = boundsOf(capsule);
    const CellRange cells{columnOf(bounds.min.x), rowOf(bounds.min.z), columnOf(bounds.max.x),
                          rowOf(bounds.max.z)};
    if (!(cells == entry.cells)) changeCells(id, entry, cells);
}

} // namespace throng::physics
