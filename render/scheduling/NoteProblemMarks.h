// Why the voice cannot sing each note of a group, as the last render of the note found it: what
// the editor marks the notes with. Message thread only; shared, so that a view may hold it as
// long as it likes, and it tells its listeners of every change, which they read back as the
// onsets whose mark changed since they last looked.
#pragma once

#include <juce_events/juce_events.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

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

    // The onsets (in the group, blicks) whose mark changed after the listener's count of changes
    // seen, which moves on to now; none when it has seen them all. Only the latest changes are
    // kept (about twice as many as there are marks): a listener further behind is told nothing
    // (every mark may have changed) and reads them all again.
    std::optional<std::vector<int64_t>> takeChangesSince (uint64_t& seen) const;
    // The count of changes so far: where a listener that has read every mark starts.
    uint64_t getNumChanges() const noexcept { return firstKept + changed.size(); }

private:
    void keepChange (int64_t noteOnset);

    // By onset in the group (blicks): the lyric the reason was found for, and the reason.
    std::map<int64_t, std::pair<juce::String, juce::String>> marks;
    // The onset of each change from the count `firstKept` on.
    std::vector<int64_t> changed;
    uint64_t firstKept = 0;
};
} // namespace LRS
