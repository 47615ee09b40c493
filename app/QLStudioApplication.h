// The application class. Constructing it sets up process-wide facilities that must exist
// before anything else runs (the log, the trace filter); initialise hooks the fatal signals,
// reads the command line, installs the look and feel, the application font and the interface
// scale; shutdown releases the interface's singletons.
#pragma once

#include "app/CommandLineOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationTheme;

class QLStudioApplication : public juce::JUCEApplication
{
public:
    QLStudioApplication();
    ~QLStudioApplication() override;

    const juce::String getApplicationName() override { return "Quillora Studio Pro"; }
    const juce::String getApplicationVersion() override { return "1.9.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    // The framework's string loses the quoting of arguments; this one is rebuilt from the
    // process arguments.
    static juce::String getCommandLineString();
    const CommandLineOptions& getCommandLine() const noexcept { return commandLine; }
    // "--with-scaling" when given, else the settings' interface scale.
    static double chooseInterfaceScale (const CommandLineOptions& options, double settingsScale);

private:
    CommandLineOptions commandLine;
    std::unique_ptr<ApplicationTheme> theme;
};
