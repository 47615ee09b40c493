// A debugging view of the render scheduler: two demonstration job managers on a scheduler of
// five threads, their chunk flags and jobs drawn row by row. Drag to invalidate a range, click
// right to start or stop a simulated playback, scroll to move the visible range. No command
// opens it. Message thread; the demonstration jobs run on the view's scheduler.
#pragma once

#include "render/scheduling/JobManagerDemo.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LRS
{
// Draws a manager's playback window, chunk flags and jobs: one row of flags, one row per job.
void drawCurrentState (juce::Graphics& g, juce::Rectangle<int> area, JobManager& manager, int xOffset, int rowHeight, int chunkWidth);
} // namespace LRS

class SchedulerDemoComponent : public juce::Component, private juce::Timer, private juce::ScrollBar::Listener
{
public:
    static constexpr int margin = 100, rowHeight = 20;

    SchedulerDemoComponent();
    ~SchedulerDemoComponent() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    LRS::JobManagerDemo& getManager (int index) noexcept { return index == 0 ? managerA : managerB; }
    juce::Range<int> getSelection() const noexcept { return { selectionStart, selectionEnd }; }
    bool isPlaying() const noexcept { return playing; }
    int getPlayhead() const noexcept { return playhead; }

private:
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void setPlaybackStatus (bool shouldPlay);
    int getChunkAreaWidth() const noexcept { return getWidth() - margin; }

    LRS::Scheduler scheduler { 5 };
    LRS::JobManagerDemo managerA { &scheduler, 100.0 };
    LRS::JobManagerDemo managerB { &scheduler, 100.0 };
    juce::ScrollBar scrollBar { false };
    int selectionStart = -1, selectionEnd = -1;
    int tickCounter = 0;
    int playhead = 0;
    bool playing = false;
};
