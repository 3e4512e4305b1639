#pragma once

namespace throng {

class World;

// A service the world owns. Some take part in the frame: the screen interface turns pointer
// events into clicks at frame start; navigation and physics move things in the movement step.
class Service {
public:
    virtual ~Service() = default;
    virtual void frameStart(World&) {}
    virtual void move(World&) {}
    // Lower runs first within a phase.
    virtual int order() const { return 0; }
};

} // namespace throng
