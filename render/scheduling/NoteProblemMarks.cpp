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
    keepChange (noteOnset);
    sendChangeMessage();
}

void NoteProblemMarks::keepChange (int64_t noteOnset)
{
    // The older half goes once the log outgrows the marks twice over: each change is kept a
    // while and dropped once, and the log stays within a few times the marks.
    if (const auto limit = std::max<size_t> (1024, 2 * marks.size()); changed.size() >= limit)
    {
        const auto dropped = changed.size() / 2;
        changed.erase (changed.begin(), changed.begin() + (std::ptrdiff_t) dropped);
        firstKept += dropped;
    }
    changed.push_back (noteOnset);
}

std::optional<std::vector<int64_t>> NoteProblemMarks::takeChangesSince (uint64_t& seen) const
{
    const auto now = getNumChanges();
    const auto from = seen;
    seen = now;
    if (from < firstKept)
        return std::nullopt;
    return std::vector<int64_t> (changed.begin() + (std::ptrdiff_t) (std::min (from, now) - firstKept), changed.end());
}
} // namespace LRS
