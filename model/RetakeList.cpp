/*
 * Keeps the takes in a vector shared with copies of the list, and edits them through
 * takesToChange, which first parts the list from its sharers. The undoable edits record an action
 * and send an event. The actions find the list again and call the same public methods with
 * undoable false, so undo and redo send the events but record nothing new. Takes are found by id,
 * by linear search, and stay in the order they were added. The static functions at the end combine
 * several lists into one view sorted by id.
 */
#include "model/RetakeList.h"

#include "model/CopyOnWrite.h"

#include <algorithm>

namespace
{
int64_t now()
{
    return juce::Time::currentTimeMillis();
}

// A take built from an id alone was last used when the application was built: long ago.
int64_t buildTime()
{
    // Computed once, so takes built from an id alone all get the same time.
    static const int64_t time = juce::Time::getCompilationDate().toMilliseconds();
    return time;
}
} // namespace

//==============================================================================
class RetakeList::ActionAddRemoveTake final : public AddRemoveActionBase
{
public:
    // The base class's index carries the take's id here, not its place in the vector; doRemove
    // hands it to removeTake, which expects an id. The take is held by value because the list's
    // own copy is gone after a removal.
    ActionAddRemoveTake (const RetakeList& list, bool removal, const Take& t) : AddRemoveActionBase (list, t.id, removal), take (t) {}

    bool doAdd() override
    {
        auto* list = resolveTarget<RetakeList>();
        // The take goes to the end of the vector, so a removal undone does not restore its old
        // place, only its id and settings.
        return list != nullptr && list->addTake (take, false) != nullptr;
    }

    bool doRemove() override
    {
        auto* list = resolveTarget<RetakeList>();
        if (list == nullptr)
            return false;
        list->removeTake (index, false);
        return true;
    }

private:
    Take take;
};

// Holds the whole take before and after a change. Both carry the same id, by which modifyTake
// finds the stored take again.
class RetakeList::ActionTakeModification final : public NestedObject::ActionBase
{
public:
    ActionTakeModification (const RetakeList& list, const Take& b, const Take& a) : ActionBase (list), before (b), after (a) {}

    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }
    // Equality leaves out lastUsed, so a change that would only renew that time counts as none.
    bool isNoOp() const override { return before == after; }

private:
    bool apply (const Take& take) const
    {
        auto* list = resolveTarget<RetakeList>();
        if (list == nullptr)
            return false;
        list->modifyTake (take, false);
        return true;
    }

    Take before, after;
};

// Holds only the two ids, so the takes they name must be back in the list before undo or redo
// runs; removeTake orders its actions to suit.
class RetakeList::ActionSwitchTake final : public NestedObject::ActionBase
{
public:
    ActionSwitchTake (const RetakeList& list, int32_t o, int32_t n) : ActionBase (list), oldId (o), newId (n) {}

    bool undo() override { return apply (oldId); }
    bool redo() override { return apply (newId); }
    bool isNoOp() const override { return oldId == newId; }

private:
    bool apply (int32_t id) const
    {
        auto* list = resolveTarget<RetakeList>();
        if (list == nullptr)
            return false;
        list->switchTake (id, false);
        return true;
    }

    int32_t oldId, newId;
};

//==============================================================================
RetakeList::Take::Take (int32_t takeId) : id (takeId), lastUsed (buildTime()) {}

bool RetakeList::Take::operator== (const Take& other) const noexcept
{
    return id == other.id && expr == other.expr && liked == other.liked && seed == other.seed;
}

namespace
{
// The static holds a reference of its own, so no list is ever the sole owner of this vector. A
// list must part from it before writing, or take 0 would change in the other lists that share it.
const std::shared_ptr<std::vector<RetakeList::Take>>& onlyTakeZero()
{
    static const auto list = std::make_shared<std::vector<RetakeList::Take>> (1, RetakeList::Take (0));
    return list;
}
} // namespace

RetakeList::RetakeList() : takes (onlyTakeZero()) {}

// Copies the pointer, not the takes; the two lists part when one of them is changed.
RetakeList::RetakeList (const RetakeList& other) : NestedObject (other), takes (other.takes), activeTakeId (other.activeTakeId) {}

RetakeList::~RetakeList() = default;

// Takes over the takes and the active id without an event or an undo step; the base class is not
// assigned.
RetakeList& RetakeList::operator= (const RetakeList& other)
{
    if (this == &other)
        return *this;

    activeTakeId = other.activeTakeId;
    takes = other.takes;
    return *this;
}

std::vector<RetakeList::Take>& RetakeList::takesToChange()
{
    return toChange (takes);
}

// Gives the first match. loadTake and addTake do not check for an id already present, so a second
// take of the same id would stay hidden behind the first.
std::optional<size_t> RetakeList::positionOf (int32_t id) const
{
    for (size_t i = 0; i < takes->size(); ++i)
        if ((*takes)[i].id == id)
            return i;
    return std::nullopt;
}

const RetakeList::Take* RetakeList::findTake (int32_t id) const
{
    const auto position = positionOf (id);
    return position ? &(*takes)[*position] : nullptr;
}

// Looks the id up before asking for a vector to change, so a missing id costs no copy. The
// position still fits afterwards, since a copy keeps the order.
RetakeList::Take* RetakeList::findTakeToChange (int32_t id)
{
    const auto position = positionOf (id);
    return position ? &takesToChange()[*position] : nullptr;
}

std::vector<RetakeList::Take> RetakeList::getTakesUsedWithin (double seconds) const
{
    // For 1.5 seconds the limit lies 1500 ms back; a take used exactly at the limit is left out.
    const auto since = now() - (int64_t) (seconds * 1000.0);
    std::vector<Take> result;
    for (const auto& take : *takes)
        if (take.lastUsed > since)
            result.push_back (take);
    return result;
}

//==============================================================================
const RetakeList::Take* RetakeList::addTake (const Take& take, bool undoable)
{
    auto& own = takesToChange();
    // The id is not checked: the caller must bring one that is free, as newTake does.
    own.push_back (take);
    // Points into the vector, so it holds only until the list next changes.
    const auto* stored = &own.back();
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveTake> (*this, false, *stored));
    sendEvent (std::make_unique<EventAddRemove>());
    return stored;
}

const RetakeList::Take* RetakeList::newTake (int32_t seed, bool undoable)
{
    // Starting at 0 makes 1 the lowest id given out, even for an empty list. Takes 0, 1 and 4 give
    // 5: gaps are not filled, but the highest id is used again once its take is removed.
    int32_t highest = 0;
    for (const auto& take : *takes)
        highest = std::max (highest, take.id);

    // The new take starts from the active take's expr; liked stays false.
    Take take (highest + 1);
    if (const auto* active = getActiveTake())
        take.expr = active->expr;
    take.seed = seed;
    take.lastUsed = now();
    return addTake (take, undoable);
}

void RetakeList::modifyTake (const Take& take, bool undoable)
{
    auto* stored = findTakeToChange (take.id);
    if (stored == nullptr)
        return;

    // Recorded before the settings are stored, while the stored take still holds the old values
    // that undo needs.
    if (undoable)
        submitAction (std::make_unique<ActionTakeModification> (*this, *stored, take));

    storeSettings (*stored, take);
    sendEvent (std::make_unique<EventTakeModified> (stored, stored->id == activeTakeId));
}

void RetakeList::loadTakeSettings (const Take& take)
{
    if (auto* stored = findTakeToChange (take.id))
        storeSettings (*stored, take);
}

// Copies the settings but not the id, and sets lastUsed to the present instead of the time the
// given take carries. Undoing a change therefore also counts as using the take.
void RetakeList::storeSettings (Take& stored, const Take& take)
{
    stored.expr = take.expr;
    stored.liked = take.liked;
    stored.seed = take.seed;
    stored.lastUsed = now();
}

void RetakeList::switchTake (int32_t id, bool undoable)
{
    if (id == activeTakeId)
        return;

    // The take being left was in use until now, so its time is renewed as well as that of the take
    // switched to.
    if (auto* active = findTakeToChange (activeTakeId))
        active->lastUsed = now();
    auto* target = findTakeToChange (id);
    if (target == nullptr)
        return;

    // Recorded while activeTakeId still names the old take, which becomes the action's undo side.
    if (undoable)
        submitAction (std::make_unique<ActionSwitchTake> (*this, activeTakeId, id));
    activeTakeId = id;
    sendEvent (std::make_unique<EventTakeModified> (target, true));
    target->lastUsed = now();
}

void RetakeList::removeTake (int32_t id, bool undoable)
{
    // Switches to take 0 before removing, so that the switch is recorded first. Undone in reverse,
    // the take is added again before the list switches back to it; the other way round, the switch
    // would find no such take.
    if (id == activeTakeId)
        switchTake (0, undoable);

    const auto position = positionOf (id);
    if (! position)
        return;
    auto& own = takesToChange();
    // The action copies the take, so it must be made before the erase.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveTake> (*this, true, own[*position]));
    own.erase (own.begin() + (std::ptrdiff_t) *position);
    sendEvent (std::make_unique<EventAddRemove>());
}

void RetakeList::removeTakes (bool keepActive, bool keepLiked, bool undoable)
{
    // The ids are gathered first because removeTake erases from the vector this loop walks. Take 0
    // is always spared. With takes 0, 1 (liked), 2 and 3 (active) and both flags set, only 2 goes.
    std::vector<int32_t> doomed;
    for (const auto& take : *takes)
        if (take.id != 0 && ! (keepActive && take.id == activeTakeId) && ! (keepLiked && take.liked))
            doomed.push_back (take.id);

    for (const auto id : doomed)
        removeTake (id, undoable);
}

//==============================================================================
std::vector<GroupedRetakables::TakeContext> RetakeList::mergeTakeLists (const std::vector<RetakeList*>& lists)
{
    std::vector<GroupedRetakables::TakeContext> merged;
    const auto byId = [] (const GroupedRetakables::TakeContext& c, int32_t id) { return c.take.id < id; };

    for (auto* list : lists)
        for (const auto& take : *list->takes)
        {
            const auto isActive = take.id == list->activeTakeId;
            // The search gives either the entry of this id or the place where it belongs, so
            // inserting there keeps the entries sorted without a final sort.
            auto it = std::lower_bound (merged.begin(), merged.end(), take.id, byId);
            if (it == merged.end() || it->take.id != take.id)
            {
                // The first list to hold an id supplies the entry's take; later lists add only
                // themselves and the flags.
                merged.insert (it, { take, { list }, isActive, take.liked, false });
                continue;
            }

            it->retakeLists.push_back (list);
            it->isActive = it->isActive || isActive;
            it->allLiked = it->allLiked && take.liked;
            // Comparing with the first take is enough: if each later expr equals it, they all
            // agree.
            it->isMixed = it->isMixed || take.expr != it->take.expr;
        }

    for (auto& entry : merged)
    {
        // Both flags already have the values a missing take would give them, so the search can be
        // skipped.
        if (! entry.allLiked && entry.isMixed)
            continue;
        for (auto* list : lists)
            if (list->findTake (entry.take.id) == nullptr)
            {
                // A list without the take can't like it. With take 1 liked in one list and absent
                // from a second, the entry ends as not all liked and mixed.
                entry.allLiked = false;
                entry.isMixed = true;
                break;
            }
    }
    return merged;
}

int32_t RetakeList::getNextTakeId (const std::vector<GroupedRetakables::TakeContext>& merged)
{
    // The entries are sorted, so the last has the highest id: 0, 2 and 5 give 6, an id free in all
    // the merged lists.
    return merged.empty() ? 0 : merged.back().take.id + 1;
}

std::vector<RetakeList*> RetakeList::gatherTakeLists (const std::vector<GroupedRetakables::TakeContext>& merged)
{
    // A list stands in the entry of each take it holds, so repeats are dropped; the order is that
    // of first appearance.
    std::vector<RetakeList*> lists;
    for (const auto& entry : merged)
        for (auto* list : entry.retakeLists)
            if (std::find (lists.begin(), lists.end(), list) == lists.end())
                lists.push_back (list);
    return lists;
}
