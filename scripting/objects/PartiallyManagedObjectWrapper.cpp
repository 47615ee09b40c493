/*
 * Shares a native object among script values through two handles: one counts the shares, the other
 * is only watched and tells whether the object still lives.
 */
#include "scripting/objects/PartiallyManagedObjectWrapper.h"

PartiallyManagedObjectWrapper::PartiallyManagedObjectWrapper (PartiallyManagedObject& object)
{
    if (object.lifetimeHandle == nullptr)
    {
        object.ownershipHandle = std::make_shared<PartiallyManagedObject::OwnershipTracker> (&object);
        object.lifetimeHandle = std::make_shared<PartiallyManagedObject::OwnershipTracker> (&object);
    }
    tracker = object.ownershipHandle;
    deletionWatch = object.lifetimeHandle;
}

// The expiry test must come first, since the tracker's pointer dangles once the object is gone.
PartiallyManagedObjectWrapper::~PartiallyManagedObjectWrapper()
{
    // The object's own handle and this wrapper: the last script value of it is going.
    if (! deletionWatch.expired() && tracker.use_count() == 2 && tracker->object->isMemoryManaged())
        delete tracker->object;
}

PartiallyManagedObject* PartiallyManagedObjectWrapper::get() const noexcept
{
    return deletionWatch.expired() ? nullptr : tracker->object;
}
