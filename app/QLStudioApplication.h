// The application class. Constructing it sets up process-wide facilities that must exist
// before anything else runs; initialise installs the look and feel and the application font,
// shutdown releases the interface's singletons.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationTheme;

class QLStudioApplication : public juce::JUCEApplication
{
public:
    QLStudioApplication();
    ~QLStudioApplication() override;

    const juce::String getApplicationName() override { return "Quillora Studio"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

private:
    std::unique_ptr<ApplicationTheme> theme;
};
