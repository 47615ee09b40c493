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
    // Shows the box now, or after the boxes before it.
    void show (Show box);
    int getNumWaiting() const noexcept { return (int) waiting.size(); }

private:
    void showNext();

    bool takingTurns = false, finishing = false, boxUp = false;
    std::deque<Show> waiting;
    std::shared_ptr<BoxTurns*> self = std::make_shared<BoxTurns*> (this); // watched by the boxes' answers
};
