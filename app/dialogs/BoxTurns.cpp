/*
 * Boxes asked for during turns wait in one queue, and the answer to each brings up the next.
 * Finishing only marks the end; the turns are over once the queue has run dry.
 */
#include "app/dialogs/BoxTurns.h"

void BoxTurns::startTakingTurns()
{
    takingTurns = true;
    finishing = false;
    ended = false;
}

void BoxTurns::finishTurns()
{
    finishing = true;
    if (! boxUp)
        endTurns();
}

void BoxTurns::endTurns()
{
    takingTurns = false;
    ended = true;
}

void BoxTurns::show (Show box)
{
    if (! takingTurns)
    {
        box ([] {});
        return;
    }
    waiting.push_back (std::move (box));
    if (! boxUp)
        showNext();
}

void BoxTurns::showNext()
{
    if (waiting.empty())
    {
        boxUp = false;
        if (finishing)
            endTurns();
        return;
    }
    boxUp = true;
    auto next = std::move (waiting.front());
    waiting.pop_front();
    // The answer may end the window and these turns with it.
    next ([watch = std::weak_ptr<BoxTurns*> (self)] {
        // If the turns are gone, the lock fails and a late answer does nothing.
        if (auto alive = watch.lock())
            (*alive)->showNext();
    });
}
