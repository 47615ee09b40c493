// The studio's command line: options ("--with-scaling 2", "--current-session") and the file
// arguments. Quoted text stays one token; an option takes the next token as its value unless that
// token is another option. "--with-scaling" takes only a number in its range as its value, so a
// file named right after it stays a file argument.
#pragma once

#include <juce_core/juce_core.h>

class CommandLineOptions
{
public:
    static constexpr double defaultScaling = 1.25;
    static constexpr double minimumScaling = 0.5;
    static constexpr double maximumScaling = 4.0;

    // The process arguments after the program name joined with blanks; an argument with a blank
    // inside that is not already quoted is put in double quotes.
    static juce::String joinArguments (const juce::StringArray& arguments);

    // Fills the options (keyed by the whole token, dashes included; a repeated option keeps its
    // last value) and the file arguments, in order. Problems go to the log as warnings.
    void parse (const juce::String& commandLine);

    bool has (const juce::String& option) const { return options.containsKey (option); }
    // The "--with-scaling" factor; 0 when the option was not given.
    double getScalingFactor() const;

    const juce::PropertySet& getOptions() const noexcept { return options; }
    const juce::StringArray& getFileArguments() const noexcept { return fileArguments; }

private:
    juce::PropertySet options { false };
    juce::StringArray fileArguments;
};
