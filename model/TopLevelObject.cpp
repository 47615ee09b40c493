/*
 * Registers each document root under a numeric id and passes its actions to the undo manager, if
 * it has one. One lock guards both the list and the id counter, so construction, destruction and
 * lookup may come from different threads.
 */
#include "model/TopLevelObject.h"

#include "model/SharedSpinLock.h"
#include "model/UndoHistoryPlaces.h"

#include <algorithm>
#include <vector>

namespace
{
struct Registry
{
    SharedSpinLock lock;
    std::vector<TopLevelObject*> objects;
    int32_t nextId = 0;
};

Registry& getRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

TopLevelObject::TopLevelObject()
{
    registerSelf();
}

TopLevelObject::TopLevelObject (const TopLevelObject& other) : NestedObject (other)
{
    registerSelf();
}

void TopLevelObject::registerSelf()
{
    auto& registry = getRegistry();
    const SharedSpinLock::ScopedWrite sw (registry.lock);
    // Taking the id and joining the list under one write lock keeps two objects built at once from
    // sharing an id.
    id = registry.nextId++;
    registry.objects.push_back (this);
}

TopLevelObject::~TopLevelObject()
{
    auto& registry = getRegistry();
    const SharedSpinLock::ScopedWrite sw (registry.lock);
    auto& objects = registry.objects;
    objects.erase (std::remove (objects.begin(), objects.end(), this), objects.end());
}

TopLevelObject* TopLevelObject::findById (int32_t wantedId)
{
    auto& registry = getRegistry();
    const SharedSpinLock::ScopedRead sr (registry.lock);
    for (auto* object : registry.objects)
        if (object->id == wantedId)
            return object;
    return nullptr;
}

void TopLevelObject::clearRegistry()
{
    auto& registry = getRegistry();
    const SharedSpinLock::ScopedWrite sw (registry.lock);
    // An object that outlives this can still be destroyed, as its erase then finds nothing. It
    // keeps its id: an old object 3 may coexist with a new 3, but findById sees only the new one.
    registry.objects.clear();
    registry.nextId = 0;
}

void TopLevelObject::submitAction (std::unique_ptr<ActionBase> action)
{
    if (action->isNoOp())
        return;

    if (undoManager != nullptr)
    {
        // Each transaction opened here is stamped with its place, which tells a saved state apart.
        const auto placeBefore = UndoHistoryPlaces::getCurrent (*undoManager);
        // The undo manager takes ownership here. The place has to be read before this call, since
        // performing may open the transaction that is stamped afterwards.
        undoManager->perform (action.release());
        UndoHistoryPlaces::stampOpenedTransaction (*undoManager, placeBefore);
    }
    else
        action->perform();
}

void TopLevelObject::newUndoRecord()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}
