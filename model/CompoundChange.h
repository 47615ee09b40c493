// A change of the document that listeners must see whole: several steps (an import, a merge, an
// undo of several actions) or the delivery of one event. While one is open on a thread, objects
// taken out of the document stay alive and reactions that rebuild views wait; both settle, in
// that order reversed, when the outermost change on the thread ends. Used on the thread that
// changes the document (the message thread).
#pragma once

#include <functional>
#include <memory>

class NestedObject;

class CompoundChange
{
public:
    CompoundChange();
    ~CompoundChange();

    // Runs `reaction` once the outermost open change has ended, after the reactions queued
    // before it; at once when no change is open.
    static void whenWhole (std::function<void()> reaction);

    // Keeps an object taken out of the document alive until the outermost open change has ended
    // and its reactions have run, so that listeners that still point at it read a live object;
    // destroys it at once when no change is open.
    static void retire (std::unique_ptr<NestedObject> removed);

    static bool isOpen();

private:
    CompoundChange (const CompoundChange&) = delete;
    CompoundChange& operator= (const CompoundChange&) = delete;
};
