// The application model of one main window: it adopts the open project, files the project's
// undoable changes in its own undo history, and hears every model event first (priority 2)
// to forward it to the application's components. Message thread only.
#pragma once

#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"

#include <memory>

class ApplicationModel : public TopLevelObject, public TopLevelMessageListener
{
public:
    // Receivers of the model events the application model forwards.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void modelEventReceived (const ObjectPath& path, const juce::Message& event) = 0;
    };

    // The interface state of the window (appmodel/ApplicationUIModel.h).
    class UIModel;

    struct EventProjectChanged : juce::Message
    {
    };

    // kind 0 is a plain message; any other kind shows its age, from timeStamp (ms since 1970).
    struct EventStatusBarMessage : juce::Message
    {
        explicit EventStatusBarMessage (juce::String t, int32_t k = 0, int64_t stamp = juce::Time::currentTimeMillis())
            : text (std::move (t)), kind (k), timeStamp (stamp) {}
        juce::String text;
        int32_t kind;
        int64_t timeStamp;
    };

    ApplicationModel();
    ~ApplicationModel() override;

    // Makes the project the open one: the undo history starts empty and every undoable change
    // of the project is filed there from now on.
    void adoptProject (std::unique_ptr<TopLevelObject> project);
    TopLevelObject* getProject() const noexcept { return project.get(); }

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    void postStatusBarMessage (const juce::String& text, bool async);

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    void handleMessage (ObjectPath path, const juce::Message& event) override;

private:
    static constexpr int maxUndoUnits = 30000;
    static constexpr int minUndoTransactions = 30;

    juce::UndoManager undoManager { maxUndoUnits, minUndoTransactions };
    std::unique_ptr<TopLevelObject> project;
    juce::ListenerList<Listener> listeners;
};
