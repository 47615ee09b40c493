/*
 * Turns the process arguments into one line and that line into options and file arguments.
 * joinArguments() adds the quotes that parse() needs to keep an argument with blanks in one piece.
 * parse() adds to what the object already holds, and getScalingFactor() reads the stored result.
 */
#include "app/CommandLineOptions.h"

#include "formats/NumberText.h"

namespace
{
const char* const scalingOption = "--with-scaling";

bool isOptionToken (const juce::String& token)
{
    return token.startsWithChar ('-');
}

bool isPlainNumber (const juce::String& token)
{
    // Takes "2" and "1.5"; refuses "1.2.3" for its second point and "2.qlp" for its letters.
    // Without a point both searches give -1 and agree.
    return token.containsAnyOf ("0123456789") && token.containsOnly ("0123456789.") && token.indexOfChar ('.') == token.lastIndexOfChar ('.');
}
} // namespace

juce::String CommandLineOptions::joinArguments (const juce::StringArray& arguments)
{
    juce::StringArray quoted;
    for (const auto& argument : arguments)
    {
        const auto first = argument.trimStart()[0];
        // my song.qlp gains quotes, while text that already starts with a quote stays as it is.
        quoted.add (argument.containsChar (' ') && first != '"' && first != '\'' ? argument.quoted() : argument);
    }
    return quoted.joinIntoString (" ").trim();
}

void CommandLineOptions::parse (const juce::String& commandLine)
{
    auto tokens = juce::StringArray::fromTokens (commandLine, " ", "\"'");
    tokens.removeEmptyStrings();
    for (auto& token : tokens)
        token = token.trimCharactersAtEnd ("\"'").trimCharactersAtStart ("\"'");

    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        if (! isOptionToken (token))
        {
            fileArguments.add (token);
            continue;
        }
        const auto hasValue = i + 1 < tokens.size() && ! isOptionToken (tokens[i + 1]);
        if (token != scalingOption)
        {
            // Advancing the index consumes the value, so it is not read again as a file argument.
            options.setValue (token, hasValue ? juce::var (tokens[++i]) : juce::var (true));
            continue;
        }
        // The scale factor reaches the whole interface: only a number in range is taken.
        auto factor = defaultScaling;
        if (hasValue && isPlainNumber (tokens[i + 1]))
        {
            // The number is consumed even when out of range: "--with-scaling 9" logs a warning,
            // keeps 1.25 and does not leave "9" behind as a file.
            const auto given = NumberText::toDouble (tokens[++i]);
            if (given >= minimumScaling && given <= maximumScaling)
                factor = given;
            else
                juce::Logger::writeToLog ("WARNING: " + juce::String (scalingOption) + " takes a factor from " + juce::String (minimumScaling)
                                          + " to " + juce::String (maximumScaling) + "; " + tokens[i] + " is ignored.");
        }
        else if (hasValue)
            juce::Logger::writeToLog ("WARNING: " + juce::String (scalingOption) + " is followed by no number; " + tokens[i + 1]
                                      + " is taken as a file.");
        options.setValue (token, juce::String (factor));
    }
}

double CommandLineOptions::getScalingFactor() const
{
    // 0 cannot be mistaken for a given factor, since parse() stores nothing below 0.5.
    return options.getDoubleValue (scalingOption, 0.0);
}
