#include "app/MainComponent.h"
#include "app/QLStudioApplication.h"
#include "app/StderrLogger.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationUIModel.h"
#include "model/DebugTrace.h"

#include <gtest/gtest.h>

namespace
{
struct OrderProbe : ApplicationModel::Listener
{
    explicit OrderProbe (const MainComponent& c) : component (c) {}
    void modelEventReceived (const ObjectPath&, const juce::Message&) override { componentHeardFirst = component.getNumEventsHeard() > 0; }
    const MainComponent& component;
    bool componentHeardFirst = true;
};

struct CapturingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

TEST (MainComponent, HearsEventsAfterTheApplicationModel)
{
    MainComponent component; // registered first, served second
    ApplicationModel model;
    OrderProbe probe (component);
    model.addListener (&probe);

    model.postStatusBarMessage ("hello", false);
    EXPECT_FALSE (probe.componentHeardFirst);
    EXPECT_EQ (component.getNumEventsHeard(), 1);
    model.removeListener (&probe);
}

TEST (QLStudioApplication, SilencesTheTraceAtStartUp)
{
    CapturingLogger logger;
    DebugTrace::setOutput (DebugTrace::currentLogger);
    {
        const QLStudioApplication application;
        EXPECT_EQ (juce::Logger::getCurrentLogger(), &StderrLogger::getInstance());
        juce::Logger::setCurrentLogger (&logger);
        DebugTrace selection ("TrackInnerSelectionState", 0, true);
        DebugTrace detailed ("Other", 1, true);
        EXPECT_TRUE (logger.lines.isEmpty());
        DebugTrace plain ("Other", 0, false);
        plain.trace ("shown");
        EXPECT_EQ (logger.lines.size(), 1);
    }
    DebugTrace::setOutput (DebugTrace::standardOutput);
    DebugTrace::exclude ({});
    DebugTrace::setLevel (2);
    juce::Logger::setCurrentLogger (nullptr);
}

TEST (MainComponent, TheFocusedWindowsApplicationModelReceivesInput)
{
    ApplicationModel model;
    ApplicationModel::UIModel ui (&model);
    MainComponent window (&ui);
    EXPECT_EQ (window.getApplicationModel(), &model);

    juce::Component panel, editor, stray;
    window.addAndMakeVisible (panel);
    panel.addAndMakeVisible (editor);
    EXPECT_EQ (findApplicationModelAbove (&editor), &model);
    EXPECT_EQ (findApplicationModelAbove (&window), &model);
    EXPECT_EQ (findApplicationModelAbove (&stray), nullptr);
    EXPECT_EQ (findApplicationModelAbove (nullptr), nullptr);
    EXPECT_EQ (MainComponent().getApplicationModel(), nullptr);

    juce::Component::unfocusAllComponents();
    EXPECT_EQ (getFocusedApplicationModel(), nullptr);

    // The focus is published for the MIDI thread, which must not walk the components itself.
    window.globalFocusChanged (&editor);
    EXPECT_EQ (ApplicationModel::getFocusedModel(), &model);
    window.globalFocusChanged (&stray);
    EXPECT_EQ (ApplicationModel::getFocusedModel(), nullptr);
}
