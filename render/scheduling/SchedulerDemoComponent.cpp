#include "render/scheduling/SchedulerDemoComponent.h"

#include <iostream>

namespace
{
// Reports a step of the view that took long enough to make the demonstration stutter.
void reportIfSlow (const char* what, double seconds, bool shouldReport = true)
{
    if (shouldReport && seconds > 0.01)
        std::cout << "Info: time elapsed (" << what << ") = " << seconds << std::endl;
}

template <typename Function>
double timed (Function&& function)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    function();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}
} // namespace

namespace LRS
{
void drawCurrentState (juce::Graphics& g, juce::Rectangle<int> area, JobManager& manager, int xOffset, int rowHeight, int chunkWidth)
{
    const auto flags = manager.getRenderedChunks();
    juce::Array<std::shared_ptr<RenderJob>> jobs;
    juce::Range<int> window;
    {
        const SharedSpinLock::ScopedWrite w (manager.getLock()); // collecting prunes the job list
        jobs = manager.collectJobs (true);
        window = manager.getPlaybackRange();
    }

    const auto x0 = area.getX() + xOffset;
    if (manager.isPlaying())
    {
        g.setColour (juce::Colours::magenta.withAlpha (0.2f));
        g.fillRect (x0 + window.getStart() * chunkWidth, area.getY(), std::max (0, window.getLength() * chunkWidth), area.getHeight());
    }

    auto labelArea = [&] (int row) { return juce::Rectangle<int> (area.getX(), area.getY() + row * rowHeight, std::max (xOffset, 0), rowHeight); };
    g.setColour (juce::Colours::lightgrey);
    g.drawText ("dataStatus", labelArea (0), juce::Justification::centred);
    for (size_t i = 0; i < flags.size(); ++i)
    {
        g.setColour (flags[i] ? juce::Colours::lightgrey : juce::Colours::red);
        g.fillRect (x0 + (int) i * chunkWidth, area.getY(), chunkWidth, rowHeight);
    }

    int row = 1;
    for (const auto& job : jobs)
    {
        g.setColour (juce::Colours::lightgrey);
        g.drawText ("Job " + describeKeyKind (job->key) + " (" + describeKeyKind (job->schedulingKey) + ")", labelArea (row), juce::Justification::centred);

        const auto remaining = job->getRemainingRange();
        const auto state = job->getState();
        const auto finishing = state == RenderJob::awaitingInputFinishing || state == RenderJob::readyFinishing;
        g.setColour (finishing ? juce::Colours::pink : state == RenderJob::notStarted ? juce::Colours::darkblue : juce::Colours::lightgrey);
        g.fillRect (x0 + remaining.getStart() * chunkWidth, area.getY() + row * rowHeight,
                    remaining.getLength() * chunkWidth + (finishing ? 10 : 0), rowHeight);
        ++row;
    }
}
} // namespace LRS

SchedulerDemoComponent::SchedulerDemoComponent()
{
    startTimerHz (30);
    setSize (600, 300);
    managerA.setChunkDuration (50);
    managerB.setChunkDuration (25);
    managerA.setStartDelay (500);
    managerB.setStartDelay (500);
    addAndMakeVisible (scrollBar);
    resized();
    scrollBar.addListener (this);
    scrollBar.setCurrentRange (100, 200);
}

SchedulerDemoComponent::~SchedulerDemoComponent()
{
    scrollBar.removeListener (this);
    stopTimer();
}

void SchedulerDemoComponent::resized()
{
    const auto w = getChunkAreaWidth();
    managerA.setLength (w);
    managerB.setLength (w);
    scrollBar.setRangeLimits (0, std::max (w, 0));
    scrollBar.setBounds (margin, 0, w, 20);
}

void SchedulerDemoComponent::paint (juce::Graphics& g)
{
    const auto half = (getHeight() - 20) / 2;
    reportIfSlow ("drawCurrentState", timed ([&] {
        LRS::drawCurrentState (g, { 0, 20, getWidth(), half }, managerA, margin, rowHeight, 1);
        LRS::drawCurrentState (g, { 0, 20 + half, getWidth(), half }, managerB, margin, rowHeight, 1);
    }));

    if (selectionStart >= 0)
    {
        g.setColour (juce::Colours::green.withAlpha (0.5f));
        g.fillRect (margin + selectionStart, 0, selectionEnd - selectionStart, getHeight());
    }
}

void SchedulerDemoComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown())
        return;
    const auto from = event.getMouseDownX() - margin, to = event.x - margin;
    selectionStart = std::min (from, to);
    selectionEnd = std::max (from, to);
    repaint();
}

void SchedulerDemoComponent::setPlaybackStatus (bool shouldPlay)
{
    playing = shouldPlay;
    managerA.setPlaybackStatus (playing, playing ? playhead : -1.0);
    managerB.setPlaybackStatus (playing, playing ? playhead : -1.0);
}

void SchedulerDemoComponent::mouseUp (const juce::MouseEvent& event)
{
    if (selectionStart >= 0)
    {
        managerA.invalidate (selectionStart, std::max (selectionStart, selectionEnd));
        managerB.invalidate (selectionStart, std::max (selectionStart, selectionEnd));
        selectionStart = selectionEnd = -1;
        repaint();
    }
    if (event.mods.isRightButtonDown())
    {
        playhead = event.x - margin;
        setPlaybackStatus (! playing);
    }
}

void SchedulerDemoComponent::timerCallback()
{
    repaint();
    if (tickCounter != 2)
    {
        ++tickCounter;
        return;
    }
    tickCounter = 0;
    if (! playing)
        return;
    ++playhead;
    reportIfSlow ("setPlaybackStatus", timed ([this] { setPlaybackStatus (true); }), playing);
}

void SchedulerDemoComponent::scrollBarMoved (juce::ScrollBar* bar, double)
{
    const auto range = bar->getCurrentRange();
    reportIfSlow ("scrollBarMoved", timed ([&] {
        managerA.setVisibleRange (range.getStart(), range.getEnd());
        managerB.setVisibleRange (range.getStart(), range.getEnd());
    }));
}
