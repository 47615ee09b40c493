/*
 * Walks the parent links upwards to address an object, find its root and pass on its actions and
 * events. Actions climb one parent at a time through virtual calls, while events go straight to
 * the relay with a path built here.
 */
#include "model/NestedObject.h"

#include "model/MessageRelaySingleton.h"
#include "model/TopLevelObject.h"

int32_t NestedObject::getChildIndex (const NestedObject*) const { return 0; }
int32_t NestedObject::getChildKind (const NestedObject*) const { return 0; }
NestedObject* NestedObject::getChild (int32_t, int32_t) const { return nullptr; }

void NestedObject::submitAction (std::unique_ptr<ActionBase> action)
{
    if (parent != nullptr)
    {
        parent->submitAction (std::move (action));
        return;
    }

    // Without a parent the action is destroyed on return, so no undo is kept.
    if (! action->isNoOp())
        action->perform();
}

void NestedObject::newUndoRecord()
{
    if (parent != nullptr)
        parent->newUndoRecord();
}

// Level 0 is this object's place in its parent, the last level the top-level object's id; a
// path that meets no top-level object is detached. Counted first, so that each list is made once.
ObjectPath NestedObject::getPath() const
{
    // A grandchild of a top-level object has three levels: its own place, its parent's place and
    // the id.
    size_t levels = 0;
    for (auto* object = this;; object = object->parent)
    {
        if (object->asTopLevelObject() != nullptr)
        {
            ++levels;
            break;
        }
        // A root that is not top-level adds no level.
        if (object->parent == nullptr)
            break;
        ++levels;
    }

    ObjectPath path;
    path.indices.resize (levels);
    path.kinds.resize (levels);
    size_t level = 0;
    for (auto* object = this;; object = object->parent)
    {
        if (auto* topLevel = object->asTopLevelObject())
        {
            path.indices[level] = topLevel->getId();
            path.kinds[level] = 0;
            break;
        }
        if (object->parent == nullptr)
        {
            path.isGlobal = false;
            path.isDetached = true;
            break;
        }
        path.indices[level] = object->parent->getChildIndex (object);
        path.kinds[level] = object->parent->getChildKind (object);
        ++level;
    }
    return path;
}

NestedObject* NestedObject::getRoot()
{
    auto* object = this;
    while (object->getParent() != nullptr)
        object = object->getParent();
    return object;
}

void NestedObject::sendEvent (std::unique_ptr<juce::Message> event, bool async) const
{
    // Taken now, so an async event carries the place the object had when it was sent. A detached
    // object's event is freed on return.
    auto path = getPath();
    if (path.isDetached)
        return;

    MessageRelaySingleton::relay (std::move (path), std::move (event), async);
}

bool NestedObject::ActionBase::perform()
{
    if (pendingInitialPerform)
    {
        // A juce::UndoManager drops an action whose perform returns false.
        pendingInitialPerform = false;
        return true;
    }
    return redo();
}
