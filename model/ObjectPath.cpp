/*
 * Turns level numbers into vector positions, trims paths at either end and follows them down to
 * live objects. Because the deepest level is stored first, a walk from the root reads the back of
 * the vectors and drops it with descend after each step, while ancestors are obtained by cutting
 * the front.
 */
#include "model/ObjectPath.h"

#include "model/TopLevelObject.h"

int ObjectPath::toVectorIndex (int level) const noexcept
{
    const auto size = getNumLevels();
    // In a path of three levels, -1 becomes 2, the root, and -4 becomes -1, which the range check
    // turns away.
    const auto i = level < 0 ? size + level : level;
    return (i >= 0 && i < size) ? i : -1;
}

int32_t ObjectPath::getIndex (int level) const noexcept
{
    const auto i = toVectorIndex (level);
    return i < 0 ? -1 : indices[(size_t) i];
}

int32_t ObjectPath::getKind (int level) const noexcept
{
    const auto i = toVectorIndex (level);
    return i < 0 ? -1 : kinds[(size_t) i];
}

void ObjectPath::descend (int n)
{
    // Clamped so that a negative or too large n cannot resize the vectors below zero.
    const auto count = (size_t) juce::jlimit (0, getNumLevels(), n);
    indices.resize (indices.size() - count);
    kinds.resize (kinds.size() - count);
    isGlobal = false;
}

void ObjectPath::keepTopmost (int n)
{
    if (n <= 0 || n >= getNumLevels())
        return;

    const auto drop = (std::ptrdiff_t) (getNumLevels() - n);
    indices.erase (indices.begin(), indices.begin() + drop);
    kinds.erase (kinds.begin(), kinds.begin() + drop);
}

juce::String ObjectPath::toString() const
{
    juce::StringArray levels;
    for (auto i = getNumLevels(); --i >= 0;)
        levels.add (juce::String (indices[(size_t) i]) + "(" + juce::String (kinds[(size_t) i]) + ")");

    return juce::String (isGlobal ? "Global: " : "Local: ") + levels.joinIntoString (" / ");
}

bool ObjectPath::operator== (const ObjectPath& other) const noexcept
{
    return indices == other.indices && kinds == other.kinds && isGlobal == other.isGlobal;
}

void ObjectPath::prependLevel (int32_t index, int32_t kind)
{
    indices.insert (indices.begin(), index);
    kinds.insert (kinds.begin(), kind);
}

NestedObject* ObjectPath::resolve (ObjectPath path)
{
    if (! path.isGlobal || path.getNumLevels() == 0)
        return nullptr;

    // The topmost index is the registered id and not a child index, so it is read before descend
    // removes it.
    auto* root = TopLevelObject::findById (path.getIndex (-1));
    path.descend (1);

    if (root == nullptr)
        return nullptr;

    return resolveFrom (root, std::move (path));
}

NestedObject* ObjectPath::resolveFrom (NestedObject* start, ObjectPath path)
{
    auto* current = start;

    while (current != nullptr && path.getNumLevels() > 0)
    {
        auto* child = current->getChild (path.getIndex (-1), path.getKind (-1));
        // A missing child ends the walk at its parent, so the result may be an ancestor of the
        // addressed object.
        if (child == nullptr)
            break;

        current = child;
        path.descend (1);
    }
    return current;
}
