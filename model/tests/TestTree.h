// A small document tree for the object-model tests: a top-level root owning a list of leaves
// (kind 1), each leaf holding one undoable value and owning sub-leaves (kind 0).
#pragma once

#include "model/NestedObject.h"
#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"

#include <memory>
#include <vector>

namespace test_tree
{
// Copying a leaf takes its value but not its sub-leaves, so a leaf rebuilt by an undo starts with
// an empty child list.
class Leaf : public NestedObject
{
public:
    struct EventValueChanged : juce::Message
    {
        int value;
        explicit EventValueChanged (int v) : value (v) {}
    };

    class ActionSetValue : public ActionBase
    {
    public:
        // The numbers are taken as given, not read from the leaf, so a test can build an action
        // that matches no real change.
        ActionSetValue (const Leaf& leaf, int before, int after, bool noOp = false)
            : ActionBase (leaf), oldValue (before), newValue (after), declaredNoOp (noOp) {}

        bool undo() override { return apply (oldValue); }
        bool redo() override { return apply (newValue); }
        bool isNoOp() const override { return declaredNoOp; }

    private:
        bool apply (int v) const
        {
            // The target is looked up again on every call because the leaf may have been removed
            // or replaced by a copy since the action was built. Without a target nothing changes
            // and the undo or redo reports failure.
            auto* leaf = resolveTarget<Leaf>();
            if (leaf == nullptr)
                return false;
            // Passing false keeps the replay from submitting another action while one is being
            // undone or redone.
            leaf->setValue (v, false);
            return true;
        }

        int oldValue, newValue;
        bool declaredNoOp;
    };

    Leaf() = default;
    Leaf (const Leaf& other) : NestedObject (other), value (other.value) {}

    void setValue (int v, bool undoable)
    {
        // The old value has to be read before the assignment, since the action needs both.
        const auto before = value;
        value = v;
        // The event goes out even when v equals the old value, and before the action is submitted.
        sendEvent (std::make_unique<EventValueChanged> (v));
        if (undoable)
            submitAction (std::make_unique<ActionSetValue> (*this, before, v));
    }

    int32_t getChildIndex (const NestedObject* child) const override
    {
        // Children are matched by address, not by value; a null or foreign pointer ends in -1.
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].get() == child)
                return (int32_t) i;
        return -1;
    }
    int32_t getChildKind (const NestedObject* child) const override { return getChildIndex (child) >= 0 ? 0 : -1; }
    NestedObject* getChild (int32_t index, int32_t kind) const override
    {
        // The sign test comes before the cast, as a negative index would turn into a huge size_t.
        return kind == 0 && index >= 0 && (size_t) index < children.size() ? children[(size_t) index].get() : nullptr;
    }

    Leaf& addChild()
    {
        children.push_back (std::make_unique<Leaf>());
        // The returned reference survives later additions, because a growing vector moves the
        // owning pointers and not the leaves.
        children.back()->setParent (this);
        return *children.back();
    }

    int value = 0;
    std::vector<std::unique_ptr<Leaf>> children;
};

class Root : public TopLevelObject
{
public:
    struct EventAddRemoveLeaf : juce::Message
    {
        int index;
        bool isRemoval;
        EventAddRemoveLeaf (int i, bool r) : index (i), isRemoval (r) {}
    };

    class ActionAddRemoveLeaf : public AddRemoveActionBase
    {
    public:
        // The leaf is copied here, so for a removal the action must be built while the leaf still
        // exists.
        ActionAddRemoveLeaf (const Root& root, int i, bool removal, const Leaf& leaf)
            : AddRemoveActionBase (root, i, removal), copy (leaf) {}

        bool doAdd() override
        {
            auto* root = resolveTarget<Root>();
            if (root == nullptr)
                return false;
            // A fresh leaf is made from the stored copy, which stays with the action for further
            // undo and redo rounds.
            root->addLeaf (std::make_unique<Leaf> (copy), index, false);
            return true;
        }
        bool doRemove() override
        {
            auto* root = resolveTarget<Root>();
            if (root == nullptr)
                return false;
            root->removeLeaf (index, false);
            return true;
        }

    private:
        Leaf copy;
    };

    Root() = default;
    Root (const Root& other) : TopLevelObject (other) {} // a new, empty document with a new id

    int32_t getChildIndex (const NestedObject* child) const override
    {
        for (size_t i = 0; i < leaves.size(); ++i)
            if (leaves[i].get() == child)
                return (int32_t) i;
        return -1;
    }
    int32_t getChildKind (const NestedObject* child) const override { return getChildIndex (child) >= 0 ? 1 : -1; }
    NestedObject* getChild (int32_t index, int32_t kind) const override
    {
        return kind == 1 && index >= 0 && (size_t) index < leaves.size() ? leaves[(size_t) index].get() : nullptr;
    }

    Leaf& addLeaf (std::unique_ptr<Leaf> leaf, int index, bool undoable)
    {
        // The parent is set before the insertion and the event. index must lie between 0 and
        // leaves.size(); the size itself appends.
        leaf->setParent (this);
        auto& added = **leaves.insert (leaves.begin() + index, std::move (leaf));
        sendEvent (std::make_unique<EventAddRemoveLeaf> (index, false));
        if (undoable)
            submitAction (std::make_unique<ActionAddRemoveLeaf> (*this, index, false, added));
        return added;
    }

    Leaf& appendLeaf() { return addLeaf (std::make_unique<Leaf>(), (int) leaves.size(), false); }

    void removeLeaf (int index, bool undoable)
    {
        // Submitting comes before the erase because the action copies the leaf, which the erase
        // destroys. index must name an existing leaf.
        if (undoable)
            submitAction (std::make_unique<ActionAddRemoveLeaf> (*this, index, true, *leaves[(size_t) index]));
        leaves.erase (leaves.begin() + index);
        sendEvent (std::make_unique<EventAddRemoveLeaf> (index, true));
    }

    std::vector<std::unique_ptr<Leaf>> leaves;
};

// Records every model event it hears as (listener name, event) pairs into a shared log.
template <typename Event>
struct RecordingListener : TopLevelMessageListener
{
    // The log is held by reference, so it must outlive the listener; several listeners may share
    // it to show the order in which they were called.
    RecordingListener (int priority, std::vector<std::string>& sharedLog, std::string listenerName)
        : TopLevelMessageListener (priority), log (sharedLog), name (std::move (listenerName)) {}

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        // Messages of other types are ignored, so a test counts one kind of event.
        if (dynamic_cast<const Event*> (&event) != nullptr)
        {
            log.push_back (name);
            // Paths are kept per listener, so with a shared log their indices need not match those
            // of the log.
            paths.push_back (path);
        }
    }

    std::vector<std::string>& log;
    std::string name;
    std::vector<ObjectPath> paths;
};
} // namespace test_tree
