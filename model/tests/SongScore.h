// Notes shaped as a sung score is: phrases of eight to fourteen notes of mixed lengths, most
// sung legato and every third detached by a sixteenth (a breath, a stop), phrases apart by rests
// of an eighth to a dotted quarter, and a syllable of its own on each note. No rest is long
// enough for a voice to fall silent (at 120 bpm the longest is 0.75 s), so that what an edit
// reaches runs on to the end, as in a song tiled from real scores. For the tests and benchmarks
// of edits of many notes, where one legato phrase of equal lyrics would hide work that grows
// with the runs, rests and lyrics of a real score.
#pragma once

#include "model/Blicks.h"
#include "model/Note.h"

#include <memory>
#include <vector>

namespace song_score
{
struct Phrasing
{
    std::vector<int> lengthsInEighths, notesPerPhrase, restsInEighths;
};

// Notes of phrases cut and parted as the phrasing says, the lengths, phrase sizes and rests taken
// in turn: most sung legato, every third detached by a sixteenth, a syllable of its own on each.
inline std::vector<std::unique_ptr<Note>> phrased (int count, const Phrasing& phrasing, int64_t startBlick = 0)
{
    constexpr int64_t sixteenth = Blicks::perQuarter / 4, eighth = Blicks::perQuarter / 2;
    static const char* const syllables[] = { "ka", "mi", "to", "re", "su", "na", "yo", "hi", "lu", "so", "e" };

    std::vector<std::unique_ptr<Note>> result;
    result.reserve ((size_t) count);
    auto onset = startBlick;
    for (int i = 0, phrase = 0, inPhrase = 0; i < count; ++i)
    {
        const auto length = phrasing.lengthsInEighths[(size_t) i % phrasing.lengthsInEighths.size()] * eighth;
        auto note = std::make_unique<Note>();
        note->onset = onset;
        note->duration = i % 3 == 2 ? length - sixteenth : length;
        note->pitch = 57 + (i * 7) % 12;
        note->lyrics = syllables[i % std::size (syllables)];
        result.push_back (std::move (note));
        onset += length;
        if (++inPhrase == phrasing.notesPerPhrase[(size_t) phrase % phrasing.notesPerPhrase.size()])
        {
            onset += phrasing.restsInEighths[(size_t) phrase % phrasing.restsInEighths.size()] * eighth;
            ++phrase;
            inPhrase = 0;
        }
    }
    return result;
}

inline std::vector<std::unique_ptr<Note>> notes (int count, int64_t startBlick = 0)
{
    return phrased (count, { { 1, 1, 2, 1, 1, 1, 3, 1, 2, 2, 1, 1, 4 }, { 8, 9, 10, 11, 12, 13, 14 }, { 1, 2, 3, 1, 2 } }, startBlick);
}
} // namespace song_score
