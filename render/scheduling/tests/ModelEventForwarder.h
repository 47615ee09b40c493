#pragma once
// Hands one project's model events to its render manager, as the application model does, for the
// render tests and benchmarks that run without an application model. Message thread only.

#include "model/NoteEventGatherer.h"
#include "model/Project.h"
#include "model/TopLevelMessageListener.h"
#include "render/scheduling/ProjectManager.h"

struct ModelEventForwarder : TopLevelMessageListener
{
    ModelEventForwarder (Project& p, LRS::ProjectManager& m) : TopLevelMessageListener (0), project (p), manager (m) {}
    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() == 0 || path.getIndex (-1) != project.getId())
            return;
        path.descend (1);
        if (! noteEvents.gather (project, path, event))
            manager.handleModelEvent (path, event);
    }
    Project& project;
    LRS::ProjectManager& manager;
    // The notes of a change reach the manager as one summary per group, sent through the group.
    NoteEventGatherer noteEvents;
};
