#pragma once

namespace throng {

class World;
struct Screen;

// A service the world owns. Some take part in the frame: the screen interface turns pointer
// events into clicks at frame start; navigation and physics move things in the movement step.
class Service {
public:
    virtual ~Service() = default;
    virtual void frameStart(World&) {}
    virtual void move(World&) {}
    // Lower runs first within a phase.
    virtual int order() const { return 0; }

    // A service that puts something in front of the game (a full-screen ad) holds it: while this
    // answers true, a frame runs only heldFrame, and the game's time and objects stand still.
    virtual bool holdsGame() const { return false; }
    virtual void heldFrame(World&, double /*frameSeconds*/) {}

    // The logical screen changed shape (World::resizeScreen); `before` is the old one.
    virtual void screenResized(World&, const Screen& /*before*/) {}
};

} // namespace throng
