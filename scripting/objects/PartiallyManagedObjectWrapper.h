// The value of a script object's "__ptr__": reaches the native object through its ownership
// tracker and trusts it only while the object's lifetime tracker lives. The last wrapper of an
// object the script owns (one without parent) deletes it. Message thread only.
#pragma once

#include "model/PartiallyManagedObject.h"

#include <juce_core/juce_core.h>

class PartiallyManagedObjectWrapper : public juce::ReferenceCountedObject
{
public:
    explicit PartiallyManagedObjectWrapper (PartiallyManagedObject& object);
    ~PartiallyManagedObjectWrapper() override;

    // The object, or null once it was destroyed.
    PartiallyManagedObject* get() const noexcept;

    std::shared_ptr<PartiallyManagedObject::OwnershipTracker> tracker;
    std::weak_ptr<PartiallyManagedObject::OwnershipTracker> deletionWatch;
};
