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

    if (! action->isNoOp())
        action->perform();
}

void NestedObject::newUndoRecord()
{
    if (parent != nullptr)
        parent->newUndoRecord();
}

ObjectPath NestedObject::getPath() const
{
    if (auto* topLevel = dynamic_cast<const TopLevelObject*> (this))
    {
        ObjectPath path;
        path.prependLevel (topLevel->getId(), 0);
        return path;
    }

    if (parent == nullptr)
    {
        ObjectPath path;
        path.isGlobal = false;
        path.isDetached = true;
        return path;
    }

    auto path = parent->getPath();
    path.prependLevel (parent->getChildIndex (this), parent->getChildKind (this));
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
    auto path = getPath();
    if (path.isDetached)
        return;

    MessageRelaySingleton::relay (std::move (path), std::move (event), async);
}

bool NestedObject::ActionBase::perform()
{
    if (pendingInitialPerform)
    {
        pendingInitialPerform = false;
        return true;
    }
    return redo();
}
