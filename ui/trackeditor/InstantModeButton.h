// The busy indicator of the track editor's title row: a turning ring whose arc grows with the
// progress of the running instant-mode jobs; nothing while none runs. Clicking does nothing.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;

class InstantModeButton : public juce::Button,
                          private juce::Timer
{
public:
    struct Progress
    {
        int numJobs = 0;
        double progress = 0.0; // mean of the running jobs, 0 to 1
    };
    // Where the jobs' progress comes from; without one no job runs. The ring turns only while
    // a source is set, so an idle editor does not wake for it.
    using ProgressSource = std::function<Progress()>;

    explicit InstantModeButton (ApplicationModel* applicationModel);
    ~InstantModeButton() override;

    void setProgressSource (ProgressSource source);
    bool isTurning() const noexcept { return isTimerRunning(); }
    static int getPreferredWidth() { return 20; }

    int getFrameCounter() const noexcept { return frameCounter; }
    double getSmoothedProgress() const noexcept { return smoothedProgress; }
    void timerCallback() override;

protected:
    void clicked() override {}
    void paintButton (juce::Graphics& g, bool highlighted, bool pressed) override;

private:
    ApplicationModel* applicationModel;
    int32_t frameCounter = 0;
    double smoothedProgress = 0.0;
    ProgressSource progressSource;
};
