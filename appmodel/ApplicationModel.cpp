#include "appmodel/ApplicationModel.h"

ApplicationModel::ApplicationModel() : TopLevelMessageListener (2) {}

ApplicationModel::~ApplicationModel()
{
    if (project != nullptr)
        project->setUndoManager (nullptr);
}

void ApplicationModel::adoptProject (std::unique_ptr<TopLevelObject> newProject)
{
    undoManager.clearUndoHistory();
    if (project != nullptr)
        project->setUndoManager (nullptr);

    project = std::move (newProject);
    if (project != nullptr)
        project->setUndoManager (&undoManager);

    sendEvent (std::make_unique<EventProjectChanged>(), true);
}

void ApplicationModel::postStatusBarMessage (const juce::String& text, bool async)
{
    sendEvent (std::make_unique<EventStatusBarMessage> (text), async);
}

// JUCE's ListenerList registers its stack iterator in the list for the length of the call and
// unregisters it on return; GCC 12 sees only the store of a local's address once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
void ApplicationModel::handleMessage (ObjectPath path, const juce::Message& event)
{
    listeners.call ([&] (Listener& l) { l.modelEventReceived (path, event); });
}
#pragma GCC diagnostic pop
