#include "app/CustomSplashScreen.h"

#include "appmodel/resources/EmbeddedResources.h"
#include "ui/toolkit/UnaliasingContext.h"
#include "ui/windowsystem/WindowOwnership.h"

CustomSplashScreen::CustomSplashScreen (std::function<void (int)> stepRunner) : runStep (std::move (stepRunner))
{
    setOpaque (true);
    setAlwaysOnTop (true);
    setVisible (true);
    centreWithSize (400, 240);
    addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    enterModalState (true, nullptr, false);
    // Boxes shown while it is up (about the audio device, a file named on the command line) belong
    // to the main window, and are not hidden under it: the splash goes half a second after the
    // last step.
    windowsystem::giveWayToBoxes (*this);

    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (EmbeddedResources::splash_svgData),
                                                                 EmbeddedResources::splash_svgSize)))
        picture = juce::Drawable::createFromSVG (*xml);
    versionTypeface = juce::Typeface::createSystemTypefaceFor (EmbeddedResources::bitstreamvera_ttfData,
                                                               (size_t) EmbeddedResources::bitstreamvera_ttfSize);
    next();
}

void CustomSplashScreen::next()
{
    const auto current = step;
    juce::Component::SafePointer<CustomSplashScreen> self (this);
    runStep (current);
    if (self == nullptr)
        return;
    if (current == numSteps - 1)
    {
        deleteAfterDelay (closingDelaySeconds);
        return;
    }
    ++step;
    if (! waiting)
        scheduleNext (juce::Time::getMillisecondCounter());
}

void CustomSplashScreen::carryOn()
{
    if (! std::exchange (waiting, false))
        return;
    scheduleNext (juce::Time::getMillisecondCounter());
}

// The framework's timers can fire early on a busy machine (a timer started while its thread lags
// counts the lag too), so a step that comes too soon waits out the rest of the interval.
void CustomSplashScreen::scheduleNext (juce::uint32 stepEndedMs)
{
    const auto waitedMs = (int) (juce::Time::getMillisecondCounter() - stepEndedMs);
    juce::Component::SafePointer<CustomSplashScreen> self (this);
    juce::Timer::callAfterDelay (std::max (1, stepIntervalMs - waitedMs), [self, stepEndedMs] {
        if (self == nullptr)
            return;
        if ((int) (juce::Time::getMillisecondCounter() - stepEndedMs) < stepIntervalMs)
            self->scheduleNext (stepEndedMs);
        else
            self->next();
    });
}

void CustomSplashScreen::deleteAfterDelay (double seconds)
{
    startTimer ((int) (seconds * 1000.0));
}

void CustomSplashScreen::timerCallback()
{
    stopTimer();
    exitModalState (0);
    removeFromDesktop();
    delete this;
}

void CustomSplashScreen::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    if (picture != nullptr)
        picture->drawWithin (g, context.getSnappedLocalBounds(), juce::RectanglePlacement::stretchToFit, 1.0f);
    if (versionTypeface != nullptr)
    {
        g.setFont (juce::Font (versionTypeface).withHeight (15.0f));
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawText ("Pro 1.9.0", context.snapRectangle ({ 220.0f, 140.0f, 110.0f, 20.0f }, false), juce::Justification::centredRight, false);
    }
}
