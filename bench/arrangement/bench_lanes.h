// For the arrangement's benchmarks: the arrangement model under a document root of its own, as
// the application model holds it, and lanes showing a project through it, themed as the studio is.
#pragma once

#include "appmodel/ArrangementViewModel.h"
#include "model/Project.h"
#include "model/TopLevelObject.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/toolkit/ApplicationTheme.h"

class BenchRoot : public TopLevelObject
{
public:
    int32_t getChildIndex (const NestedObject* child) const override { return child == &model ? 0 : -1; }
    int32_t getChildKind (const NestedObject* child) const override { return child == &model ? 0 : -1; }
    NestedObject* getChild (int32_t index, int32_t kind) const override { return index == 0 && kind == 0 ? &model : nullptr; }

    mutable ArrangementViewModel model { this };
};

struct BenchLanes
{
    BenchLanes() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    ~BenchLanes()
    {
        lanes.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void makeLanes (int width, int height)
    {
        lanes.reset();
        lanes = std::make_unique<TrackArrangeArea> (root.model);
        lanes->setBounds (0, 0, width, height);
        lanes->handleMessageViewModel ({}, CoordinateSystem::EventUpdate (root.model.getCoordinateSystem(), false));
    }

    ApplicationTheme theme;
    std::unique_ptr<Project> project = std::make_unique<Project>();
    BenchRoot root;
    std::unique_ptr<TrackArrangeArea> lanes;
};
