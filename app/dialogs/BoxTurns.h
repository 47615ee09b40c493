// Boxes that take turns: while turns are taken (the start-up of a window), a box asked for while
// an earlier one is up waits until that one has been answered, so that boxes appear one after
// another, each owned by the window rather than stacked on a box about to go. Message thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>

class BoxTurns
{
public:
    // Puts its box on screen; calls the function it is given once that box has been answered.
    using Show = std::function<void (std::function<void()> answered)>;

    void startTakingTurns();
    // Boxes asked for once those waiting now have been answered are shown at once.
    void finishTurns();
    bool isTakingTurns() const noexcept { return takingTurns; }
    // The turns were finished and the last box that waited has been answered. Whatever waits for
    // the start-up's boxes waits for this: a moment with no box up is no sign, as the next box
    // may be on its way (asked for by the answer of the one before, or posted to show).
    bool haveTurnsEnded() const noexcept { return ended; }
    // Shows the box now, or after the boxes before it.
    void show (Show box);
    int getNumWaiting() const noexcept { return (int) waiting.size(); }

private:
    void showNext();
    void endTurns();

    bool takingTurns = false, finishing = false, boxUp = false, ended = false;
    std::deque<Show> waiting;
    std::shared_ptr<BoxTurns*> self = std::make_shared<BoxTurns*> (this); // watched by the boxes' answers
};
