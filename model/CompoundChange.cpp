#include "model/CompoundChange.h"

#include "model/NestedObject.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace
{
struct OpenChanges
{
    int depth = 0;     // compound changes
    int heldDepth = 0; // held stretches
    bool settling = false;
    std::deque<std::function<void()>> reactions;
    std::vector<std::unique_ptr<NestedObject>> retired;

    bool holdsReactions() const { return depth > 0 || heldDepth > 0 || settling; }
};

OpenChanges& openChanges()
{
    thread_local OpenChanges changes;
    return changes;
}

// Reactions may change the document again and queue more; the removed objects go last, once
// nothing can still reach them.
void settle (OpenChanges& changes)
{
    changes.settling = true;
    while (! changes.reactions.empty() || ! changes.retired.empty())
    {
        while (! changes.reactions.empty())
        {
            auto reaction = std::move (changes.reactions.front());
            changes.reactions.pop_front();
            reaction();
        }
        // Dependants are taken out before what they depend on, and go first.
        auto retired = std::move (changes.retired);
        changes.retired.clear();
        for (auto& object : retired)
            object.reset();
    }
    changes.settling = false;
}

// The outermost change has ended: inside a held stretch only what it took out forces the
// reactions held so far to run (before those objects go); otherwise the reactions wait on.
void settleAfterChange (OpenChanges& changes)
{
    if (changes.depth == 0 && ! changes.settling && (changes.heldDepth == 0 || ! changes.retired.empty()))
        settle (changes);
}
} // namespace

CompoundChange::CompoundChange()
{
    ++openChanges().depth;
}

CompoundChange::~CompoundChange()
{
    auto& changes = openChanges();
    --changes.depth;
    settleAfterChange (changes);
}

// A reaction run by a removal inside a held stretch answers at once what it held.
bool CompoundChange::isOpen()
{
    const auto& changes = openChanges();
    return (changes.depth > 0 || changes.heldDepth > 0) && ! changes.settling;
}

void CompoundChange::whenWhole (std::function<void()> reaction)
{
    auto& changes = openChanges();
    if (! changes.holdsReactions())
    {
        reaction();
        return;
    }
    changes.reactions.push_back (std::move (reaction));
}

void CompoundChange::retire (std::unique_ptr<NestedObject> removed)
{
    auto& changes = openChanges();
    if (removed == nullptr)
        return;
    if (changes.depth > 0 || changes.settling)
    {
        changes.retired.push_back (std::move (removed));
        return;
    }
    if (changes.heldDepth > 0)
    {
        changes.retired.push_back (std::move (removed));
        settle (changes);
    }
}

CompoundChange::HeldReactions::HeldReactions()
{
    ++openChanges().heldDepth;
}

CompoundChange::HeldReactions::~HeldReactions()
{
    auto& changes = openChanges();
    if (--changes.heldDepth == 0 && changes.depth == 0 && ! changes.settling)
        settle (changes);
}

CompoundChange::HandOver::HandOver() : heldBefore (openChanges().heldDepth)
{
    auto& changes = openChanges();
    changes.heldDepth = 0;
    if (changes.depth == 0 && ! changes.settling)
        settle (changes);
}

CompoundChange::HandOver::~HandOver()
{
    openChanges().heldDepth += heldBefore;
}
