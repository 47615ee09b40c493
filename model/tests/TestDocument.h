// A top-level document holding one object of the class under test at (index 0, kind 0), with
// an undo manager and a log of the model events it hears.
#pragma once

#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"

#include <functional>
#include <memory>
#include <vector>

namespace test_document
{
template <typename Child>
class Holder : public TopLevelObject
{
public:
    template <typename... Args>
    explicit Holder (Args&&... args) : child (std::forward<Args> (args)...)
    {
        child.setParent (this);
        setUndoManager (&undoManager);
    }

    int32_t getChildIndex (const NestedObject* c) const override { return c == &child ? 0 : -1; }
    int32_t getChildKind (const NestedObject* c) const override { return c == &child ? 0 : -1; }
    NestedObject* getChild (int32_t index, int32_t kind) const override
    {
        return index == 0 && kind == 0 ? const_cast<Child*> (&child) : nullptr;
    }

    juce::UndoManager undoManager { 30000, 30 };
    Child child;
};

// Records what a test needs of every event of one type (events themselves cannot be copied).
template <typename Event, typename Record = bool>
struct EventLog : TopLevelMessageListener
{
    explicit EventLog (std::function<Record (const Event&)> projection = [] (const Event&) { return Record {}; })
        : TopLevelMessageListener (2), project (std::move (projection)) {}

    void handleMessage (ObjectPath path, const juce::Message& message) override
    {
        if (auto* event = dynamic_cast<const Event*> (&message))
        {
            records.push_back (project (*event));
            paths.push_back (std::move (path));
        }
    }

    std::function<Record (const Event&)> project;
    std::vector<Record> records;
    std::vector<ObjectPath> paths;
};
} // namespace test_document
