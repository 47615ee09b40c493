// The value of a script object's "__ptr__": a share in the native object, reached only while
// the object lives. The last share of an object the script owns (one without parent) deletes
// it. Message thread only.
#pragma once

#include "model/PartiallyManagedObject.h"

#include <juce_core/juce_core.h>

class PartiallyManagedObjectWrapper : public juce::ReferenceCountedObject
{
public:
    explicit PartiallyManagedObjectWrapper (PartiallyManagedObject& object) : share (object) {}

    // The object, or null once it was destroyed.
    PartiallyManagedObject* get() const noexcept { return share.get(); }

private:
    PartiallyManagedObject::Share share;
};
