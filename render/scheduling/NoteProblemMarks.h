// Why the voice cannot sing each note of a group, as the last render of the note found it: what
// the editor marks the notes with. Message thread only; shared, so that a view may hold it as
// long as it likes, and it tells its listeners of every change.
#pragma once

#include <juce_events/juce_events.h>

#include <map>
#include <utility>

class Note;

namespace LRS
{
class NoteProblemMarks : public juce::ChangeBroadcaster
{
public:
    // Empty when the note sings, or has not been rendered since its lyric changed.
    juce::String get (const Note& note) const;
    // An empty reason clears the note's mark.
    void set (int64_t noteOnset, const juce::String& lyric, const juce::String& reason);

private:
    // By onset in the group (blicks): the lyric the reason was found for, and the reason.
    std::map<int64_t, std::pair<juce::String, juce::String>> marks;
};
} // namespace LRS
