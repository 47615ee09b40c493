// The converted lyrics of a project, as the render system reads them: per group reference one
// entry per note with its phoneme text and a pending flag that stays set while the note's
// lyric is still being converted. Read on the message thread.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class LyricsProcessor
{
public:
    struct NoteResult
    {
        juce::String phonemes; // phoneme names separated by single blanks
        bool pending = false;
    };

    // The results of one group reference, in the order of its group's notes.
    struct GroupResult
    {
        std::vector<NoteResult> notes;
    };

    // One array per track in the project's order, one group result per reference of the track
    // (index 0 the main reference).
    class ResultTable
    {
    public:
        using TrackResults = std::vector<std::unique_ptr<GroupResult>>;

        // Null for an index out of range.
        TrackResults* getTrack (int trackIndex);
        TrackResults& addTrack();

    private:
        std::vector<TrackResults> tracks;
    };
};
