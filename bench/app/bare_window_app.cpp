// The reference for the studio's start-up time: the framework's bare window application, which
// writes the same kind of line as the studio once its window is on screen.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("Bare window", juce::Colours::darkgrey, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (1280, 720);
        window->setVisible (true);
        juce::MessageManager::callAsync ([] { std::fprintf (stderr, "STATUS: Bare window has launched.\n"); });
    }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApplication)
