// Base of every node of a document tree: a parent link, child addressing by (index, kind), and
// the upward routes of events (to the relay) and undoable actions (to the root's undo manager).
// Document objects are changed on the message thread only.
#pragma once

#include "model/ObjectPath.h"
#include "model/PartiallyManagedObject.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class TopLevelObject;

class NestedObject : public PartiallyManagedObject
{
public:
    class ActionBase;

    NestedObject() = default;
    explicit NestedObject (NestedObject* parentObject) noexcept : parent (parentObject) {}

    // A copy starts unattached; assignment keeps this object's place in its tree.
    NestedObject (const NestedObject& other) noexcept : PartiallyManagedObject (other) {}
    NestedObject& operator= (const NestedObject&) noexcept { return *this; }

    ~NestedObject() override = default;

    bool isMemoryManaged() const override { return parent == nullptr; }
    virtual void setParent (NestedObject* newParent) { parent = newParent; }
    virtual NestedObject* getParent() const { return parent; }
    virtual int32_t getChildIndex (const NestedObject* child) const;
    virtual int32_t getChildKind (const NestedObject* child) const;
    virtual NestedObject* getChild (int32_t index, int32_t kind) const;
    virtual void submitAction (std::unique_ptr<ActionBase> action);
    virtual void newUndoRecord();

    ObjectPath getPath() const;
    NestedObject* getRoot();
    // This object as the root of a document tree, or null: asked at every level of the path of
    // every event and action, where a cast would walk the class hierarchy each time.
    virtual const TopLevelObject* asTopLevelObject() const noexcept { return nullptr; }

    // Posts a model event about this object: delivered at once on this thread, or later on the
    // message thread when async. Events of objects outside any top-level tree are dropped.
    void sendEvent (std::unique_ptr<juce::Message> event, bool async = false) const;

protected:
    NestedObject* parent = nullptr;
};

// Undoable action addressed by path. The change is applied by the operation that submits the
// action, so the first perform only clears the pending flag; later performs are redos.
class NestedObject::ActionBase : public juce::UndoableAction
{
public:
    explicit ActionBase (const NestedObject& targetObject) : target (targetObject.getPath()) {}

    bool perform() final;
    virtual bool isNoOp() const { return false; }
    virtual bool redo() { return true; }

    const ObjectPath& getTarget() const noexcept { return target; }

protected:
    explicit ActionBase (ObjectPath targetPath) : target (std::move (targetPath)) {}

    // The target resolved to the class the action was made for, or null.
    template <typename Target>
    Target* resolveTarget() const
    {
        return dynamic_cast<Target*> (ObjectPath::resolve (target));
    }

    ObjectPath target;
    bool pendingInitialPerform = true;
};

// An action that inserted or removed one child at `index`; undo and redo call the owner's own
// add and remove operations, not undoable.
class AddRemoveActionBase : public NestedObject::ActionBase
{
public:
    AddRemoveActionBase (const NestedObject& owner, int32_t childIndex, bool removal)
        : ActionBase (owner), index (childIndex), isRemoval (removal) {}

    bool undo() override { return isRemoval ? doAdd() : doRemove(); }
    bool redo() override { return isRemoval ? doRemove() : doAdd(); }

    virtual bool doAdd() = 0;
    virtual bool doRemove() = 0;

protected:
    int32_t index;
    bool isRemoval;
};
