#include "model/CompoundChange.h"

#include "model/NestedObject.h"

#include <deque>
#include <vector>

namespace
{
struct OpenChanges
{
    int depth = 0;
    bool settling = false;
    std::deque<std::function<void()>> reactions;
    std::vector<std::unique_ptr<NestedObject>> retired;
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
} // namespace

CompoundChange::CompoundChange()
{
    ++openChanges().depth;
}

CompoundChange::~CompoundChange()
{
    auto& changes = openChanges();
    if (--changes.depth == 0 && ! changes.settling)
        settle (changes);
}

bool CompoundChange::isOpen()
{
    return openChanges().depth > 0;
}

void CompoundChange::whenWhole (std::function<void()> reaction)
{
    auto& changes = openChanges();
    if (changes.depth == 0 && ! changes.settling)
    {
        reaction();
        return;
    }
    changes.reactions.push_back (std::move (reaction));
}

void CompoundChange::retire (std::unique_ptr<NestedObject> removed)
{
    auto& changes = openChanges();
    if (removed != nullptr && (changes.depth > 0 || changes.settling))
        changes.retired.push_back (std::move (removed));
}
