// What the ruler's mark dialogs do with the typed values: read them as the dialogs promise,
// refuse what no score can hold with the message to show, and change the project's time axis in
// one undo step. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class Project;

namespace TimeAxisMarkEdits
{
struct Refusal
{
    juce::String title, message;
};

// Creating where a mark already stands edits that mark, so the typed value is never dropped.
std::optional<Refusal> setTimeSignature (Project& project, int32_t measure, const juce::String& numeratorText,
                                         const juce::String& denominatorText, bool create);
std::optional<Refusal> setTempo (Project& project, int64_t position, const juce::String& bpmText, bool create);

// The integer at the start of the text (after blanks and a sign), 0 when there is none;
// saturates instead of overflowing.
int64_t leadingInteger (const juce::String& text);
} // namespace TimeAxisMarkEdits
