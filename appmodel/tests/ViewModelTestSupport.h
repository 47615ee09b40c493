// Test support for the view models: a top-level owner for the models under test and a record of
// the model events they post, in order.
#pragma once

#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace view_model_tests
{
struct EventLog : TopLevelMessageListener
{
    EventLog() : TopLevelMessageListener (0) {}

    void handleMessage (ObjectPath, const juce::Message& event) override
    {
        events.push_back (&typeid (event));
        if (inspect)
            inspect (event);
    }

    template <typename Event>
    int count() const
    {
        int n = 0;
        for (const auto* type : events)
            n += *type == typeid (Event) ? 1 : 0;
        return n;
    }

    std::vector<const std::type_info*> events;
    std::function<void (const juce::Message&)> inspect;
};

// The window layout's place for the editor: its one child, so paths into the editor resolve.
struct EditorOwner : TopLevelObject
{
    int32_t getChildIndex (const NestedObject* child) const override { return child == editor ? 0 : -1; }
    int32_t getChildKind (const NestedObject* child) const override { return child == editor ? 1 : -1; }
    NestedObject* getChild (int32_t index, int32_t kind) const override { return index == 0 && kind == 1 ? editor : nullptr; }
    NestedObject* editor = nullptr;
};
} // namespace view_model_tests
