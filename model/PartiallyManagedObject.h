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

    class Share;

    PartiallyManagedObject() = default;
    PartiallyManagedObject (const PartiallyManagedObject&) noexcept {}
    PartiallyManagedObject& operator= (const PartiallyManagedObject&) noexcept { return *this; }

    virtual ~PartiallyManagedObject()
    {
        lifetimeHandle.reset();
        ownershipHandle.reset();
    }

    virtual bool isMemoryManaged() const = 0;

    // Expires when this object is destroyed: for holders that point at it without owning it.
    std::weak_ptr<OwnershipTracker> watchLifetime()
    {
        makeHandles();
        return lifetimeHandle;
    }

    void makeHandles()
    {
        if (lifetimeHandle == nullptr)
        {
            ownershipHandle = std::make_shared<OwnershipTracker> (this);
            lifetimeHandle = std::make_shared<OwnershipTracker> (this);
        }
    }

    std::shared_ptr<OwnershipTracker> ownershipHandle;
    std::shared_ptr<OwnershipTracker> lifetimeHandle;
};

// A holder's share in an object: a script value of it, or a document object that points at an
// object only a script owns. The object is reached only while it lives, and the last share of an
// object without owner (isMemoryManaged) deletes it. Message thread only.
class PartiallyManagedObject::Share
{
public:
    Share() = default;
    explicit Share (PartiallyManagedObject& object);
    Share (const Share& other) = default;
    Share& operator= (const Share& other);
    ~Share() { release(); }

    // The object, or null once it was destroyed (or for an empty share).
    PartiallyManagedObject* get() const noexcept { return deletionWatch.expired() ? nullptr : tracker->object; }
    void release();

private:
    std::shared_ptr<OwnershipTracker> tracker;
    std::weak_ptr<OwnershipTracker> deletionWatch;
};

inline PartiallyManagedObject::Share::Share (PartiallyManagedObject& object)
{
    object.makeHandles();
    tracker = object.ownershipHandle;
    deletionWatch = object.lifetimeHandle;
}

inline PartiallyManagedObject::Share& PartiallyManagedObject::Share::operator= (const Share& other)
{
    if (this != &other)
    {
        release();
        tracker = other.tracker;
        deletionWatch = other.deletionWatch;
    }
    return *this;
}

inline void PartiallyManagedObject::Share::release()
{
    auto held = std::move (tracker);
    const bool alive = ! deletionWatch.expired();
    deletionWatch.reset();
    // The object's own handle and this share: the last holder of an unowned object is going.
    if (held != nullptr && alive && held.use_count() == 2 && held->object->isMemoryManaged())
        delete held->object;
}
