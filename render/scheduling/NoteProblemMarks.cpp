#include "render/scheduling/NoteProblemMarks.h"

#include "model/Note.h"

namespace LRS
{
juce::String NoteProblemMarks::get (const Note& note) const
{
    const auto found = marks.find (note.onset);
    return found != marks.end() && found->second.first == note.lyrics ? found->second.second : juce::String();
}

void NoteProblemMarks::set (int64_t noteOnset, const juce::String& lyric, const juce::String& reason)
{
    const auto found = marks.find (noteOnset);
    if (reason.isEmpty())
    {
        if (found == marks.end())
            return;
        marks.erase (found);
    }
    else
    {
        const std::pair entry { lyric, reason };
        if (found != marks.end() && found->second == entry)
            return;
        marks[noteOnset] = entry;
    }
    sendChangeMessage();
}
} // namespace LRS
