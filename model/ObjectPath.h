// The address of a document object: child index and kind per level, deepest level first, up to
// the id of its top-level object. Undo actions and relayed events carry paths, never pointers.
// A plain value; resolving reads the registry of top-level objects under its lock.
#pragma once

#include <juce_core/juce_core.h>

#include <boost/container/small_vector.hpp>

#include <cstdint>

class NestedObject;

class ObjectPath
{
public:
    // Held in place up to the depth of a note's take list and on the heap below it: a path is
    // made for every event and action and copied for every listener, so an edit of many notes
    // would otherwise allocate for each of them several times over.
    using Levels = boost::container::small_vector<int32_t, 8>;

    Levels indices;
    Levels kinds;
    bool isGlobal = true;
    bool isDetached = false;

    int getNumLevels() const noexcept { return (int) indices.size(); }

    // Level 0 is the deepest; negative levels count from the top (-1 is the root). -1 outside.
    int32_t getIndex (int level) const noexcept;
    int32_t getKind (int level) const noexcept;

    // Removes the n topmost levels; the path is local afterwards whatever n is.
    void descend (int n);
    // Keeps only the n topmost levels (the path of an ancestor); 0 keeps everything.
    void keepTopmost (int n);

    juce::String toString() const;

    bool operator== (const ObjectPath& other) const noexcept;
    bool operator!= (const ObjectPath& other) const noexcept { return ! operator== (other); }

    // The deepest object still present on the path, or null for a path that is not global or
    // whose top-level id is not registered.
    static NestedObject* resolve (ObjectPath path);
    static NestedObject* resolveFrom (NestedObject* start, ObjectPath path);

    // Insertion of one level below the existing ones (used when a path is built upwards).
    void prependLevel (int32_t index, int32_t kind);

private:
    int toVectorIndex (int level) const noexcept;
};
