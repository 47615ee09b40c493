// An arrangement model under a document root of its own, with a project whose events, and the
// model's own, reach the model and the views as the application routes them. Views under test
// register their handlers here.
#pragma once

#include "model/TopLevelObject.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"

#include <functional>

namespace arrangement_test
{
class ArrangementRoot : public TopLevelObject
{
public:
    int32_t getChildIndex (const NestedObject* child) const override { return child == &model ? 0 : -1; }
    int32_t getChildKind (const NestedObject* child) const override { return child == &model ? 0 : -1; }
    NestedObject* getChild (int32_t index, int32_t kind) const override { return index == 0 && kind == 0 ? &model : nullptr; }

    mutable ArrangementViewModel model { this };
};

struct ViewHandlers
{
    std::function<void (const ObjectPath&, const juce::Message&)> project, viewModel, selection;
};

// Project events go to the model first, then to the views; the model's events by their child.
class ArrangementEventRouter : public TopLevelMessageListener
{
public:
    ArrangementEventRouter (Project& p, ArrangementRoot& r) : TopLevelMessageListener (1), project (p), root (r) {}

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() == 0)
            return;
        const auto top = path.getIndex (-1);
        if (top == project.getId())
        {
            path.descend (1);
            root.model.handleMessageProject (path, event);
            if (handlers.project)
                handlers.project (path, event);
        }
        else if (top == root.getId() && path.getNumLevels() >= 3)
        {
            path.descend (2); // the root and the model
            const auto child = path.getKind (-1);
            path.descend (1);
            const auto& handler = child == ArrangementViewModel::selectionKind ? handlers.selection : handlers.viewModel;
            if (handler)
                handler (path, event);
        }
    }

    ViewHandlers handlers;

private:
    Project& project;
    ArrangementRoot& root;
};
} // namespace arrangement_test
