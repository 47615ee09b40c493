// Base of every document object. Carries the two handles through which the scripting layer
// learns that an object it wraps was destroyed: its wrapper holds the lifetime tracker weakly,
// and only this object holds it strongly. Handles belong to one object and are never copied.
#pragma once

#include <memory>

class PartiallyManagedObject
{
public:
    struct OwnershipTracker
    {
        explicit OwnershipTracker (PartiallyManagedObject* o) noexcept : object (o) {}
        PartiallyManagedObject* object;
    };

    PartiallyManagedObject() = default;
    PartiallyManagedObject (const PartiallyManagedObject&) noexcept {}
    PartiallyManagedObject& operator= (const PartiallyManagedObject&) noexcept { return *this; }

    virtual ~PartiallyManagedObject()
    {
        lifetimeHandle.reset();
        ownershipHandle.reset();
    }

    virtual bool isMemoryManaged() const = 0;

    std::shared_ptr<OwnershipTracker> ownershipHandle;
    std::shared_ptr<OwnershipTracker> lifetimeHandle;
};
