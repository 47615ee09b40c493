// A change of the document that listeners must see whole: several steps (an import, a merge, an
// undo of several actions) or the delivery of one event (every listener hears it before anything
// it set off settles). While one is open on a thread, objects taken out of the document stay
// alive and reactions that rebuild views wait; both settle, in that order reversed, when the
// outermost change on the thread ends. Used on the thread that
// changes the document (the message thread).
#pragma once

#include <functional>
#include <memory>

class NestedObject;

class CompoundChange
{
public:
    class HeldReactions;
    class HandOver;

    CompoundChange();
    ~CompoundChange();

    // Runs `reaction` once the outermost open change (or held stretch) has ended, after the
    // reactions queued before it; at once when none is open.
    static void whenWhole (std::function<void()> reaction);

    // Keeps an object taken out of the document alive until the outermost open change has ended
    // and its reactions have run, so that listeners that still point at it read a live object;
    // destroys it at once when no change is open (after the reactions held so far, if any).
    static void retire (std::unique_ptr<NestedObject> removed);

    // A change or a held stretch is open (and not settling): what listeners hear now they may
    // gather and answer later.
    static bool isOpen();

private:
    CompoundChange (const CompoundChange&) = delete;
    CompoundChange& operator= (const CompoundChange&) = delete;
};

// A stretch of separate changes that listeners answer as one (a script's run, up to where it
// hands control back to the user): their reactions wait until the outermost stretch ends. Unlike
// a change it keeps nothing alive: an object taken out while only stretches are open is destroyed
// at once, right after the reactions held so far have run, so that nothing outside the document
// can still reach it.
class CompoundChange::HeldReactions
{
public:
    HeldReactions();
    ~HeldReactions();

private:
    HeldReactions (const HeldReactions&) = delete;
    HeldReactions& operator= (const HeldReactions&) = delete;
};

// Inside held stretches, a point where the user gets control (a nested message loop): what they
// held settles first, and nothing is held until this ends.
class CompoundChange::HandOver
{
public:
    HandOver();
    ~HandOver();

private:
    HandOver (const HandOver&) = delete;
    HandOver& operator= (const HandOver&) = delete;
    int heldBefore;
};
