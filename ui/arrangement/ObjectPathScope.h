// Finding whether a model event comes from inside an object, and its path relative to that
// object: how the arrangement's views sort the events the window routes to them.
#pragma once

#include "model/NestedObject.h"
#include "model/ObjectPath.h"

namespace ObjectPathScope
{
// True when the path lies at or below the object; the path then becomes relative to it.
inline bool descendInto (ObjectPath& path, const NestedObject& ancestor)
{
    const auto ancestorPath = ancestor.getPath();
    const auto levels = ancestorPath.getNumLevels();
    if (! path.isGlobal || ! ancestorPath.isGlobal || path.getNumLevels() < levels)
        return false;
    for (int i = 1; i <= levels; ++i)
        if (path.getIndex (-i) != ancestorPath.getIndex (-i) || path.getKind (-i) != ancestorPath.getKind (-i))
            return false;
    path.descend (levels);
    return true;
}
} // namespace ObjectPathScope
