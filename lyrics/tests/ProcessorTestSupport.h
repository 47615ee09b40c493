// A lyrics processor wired as the application model will wire it: under a top-level object of
// its own, fed the events of one project, with its updates collected. Message thread.
#pragma once

#include "lyrics/LyricsProcessor.h"
#include "lyrics/tests/LyricsTestData.h"
#include "model/Project.h"
#include "model/NoteEventGatherer.h"
#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"
#include "model/Track.h"
#include "model/tests/AllocationCounter.h"
#include "model/tests/NoteGroupTestSupport.h"
#include "tools/testing/MessageLoop.h"

namespace lyrics_test
{
constexpr int64_t quarter = 705600000;

struct Update
{
    int track, group;
    std::vector<int> changed;
};

// Answers every voice as multilingual with the group's pair.
struct MultilingualVoices : LyricsVoiceCatalogue
{
    void resolveLanguage (const DBInfo&, juce::String&, juce::String&) const override {}
    bool supportsPerNoteLanguage (const DBInfo&) const override { return true; }
};

// The processor is held by reference and called again in the destructor, so it must outlive the
// harness.
struct ProcessorHarness : TopLevelMessageListener
{
    explicit ProcessorHarness (LyricsProcessor& p) : TopLevelMessageListener (0), processor (p) { processor.setParent (&root); }
    // The destructor body runs before the members are destroyed, so the processor lets go of root
    // while root still exists.
    ~ProcessorHarness() { processor.setParent (nullptr); }

    // Events whose path holds the project's id at index -1 come from the model and go on to the
    // processor; of the rest, only lyrics updates are kept.
    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        // An empty path has no level for getIndex to read.
        if (path.getNumLevels() == 0)
            return;
        if (project != nullptr && path.getIndex (-1) == project->getId())
        {
            path.descend (1);
            // An event the gatherer takes stops here and isn't passed to the processor by this
            // call.
            if (noteEvents.gather (*project, path, event))
                return;
            // Opened after gathering, so that only allocations made inside processEvent are
            // counted.
            const AllocationCounter::Active counting (processorAllocations);
            processor.processEvent (path, event);
        }
        else if (const auto* update = dynamic_cast<const LyricsProcessor::EventLyricsUpdate*> (&event))
        {
            updates.push_back ({ update->track, update->group, { update->changedNotes.begin(), update->changedNotes.end() } });
        }
    }

    void setProject (Project* p)
    {
        project = p;
        processor.setProject (p);
    }

    // Also true when there are no notes, so it says nothing about whether any conversion took
    // place.
    bool allConverted() const
    {
        for (const auto& track : processor.getResults().tracks)
            for (const auto& group : track->groups)
                for (const auto& note : group->notes)
                    if (note.pending)
                        return false;
        return true;
    }

    bool awaitConverted() { return ql::testing::runMessageLoopUntil ([this] { return allConverted(); }, ql::testing::heavyWorkTimeoutMs); }

    // The group must exist, as the result is dereferenced unchecked.
    const LyricsProcessor::GroupResult& group (int t, int g) const { return *processor.getResults().getGroup (t, g); }
    // Adds one entry per note, so an index here is the note's index in the group.
    juce::StringArray phonemes (int t, int g) const
    {
        juce::StringArray all;
        for (const auto& note : group (t, g).notes)
            all.add (note.phonemes);
        return all;
    }

    LyricsProcessor& processor;
    TopLevelObject root;
    Project* project = nullptr;
    NoteEventGatherer noteEvents;
    AllocationCounter processorAllocations; // made by the processor answering events
    std::vector<Update> updates;
};

// gapAfter is the index of the note to be followed by a rest of one quarter. With three lyrics and
// gapAfter 0 the notes start at 0, 2 and 3 quarters; the default -1 matches no index. The track is
// filled before it joins the project, which then owns it.
inline Track& addTrack (Project& project, const char* language, const char* phoneset, std::initializer_list<const char*> lyrics, int64_t gapAfter = -1)
{
    auto track = std::make_unique<Track>();
    track->mainRef.database.name = "voice";
    track->mainRef.database.language = language;
    track->mainRef.database.phoneset = phoneset;
    int64_t at = 0;
    int i = 0;
    for (auto* lyric : lyrics)
    {
        track->mainGroup.addNote (note_group_test::makeNote (at, quarter, juce::CharPointer_UTF8 (lyric)), -1, false);
        at += quarter + (i++ == gapAfter ? quarter : 0);
    }
    return *project.getTrack (project.addTrack (std::move (track), -1, false));
}

inline void editLyric (NoteGroup& group, int index, const char* lyric)
{
    // The lyric is changed and announced between beginNoteEdit and finishNoteEdit, so keep the
    // four calls in this order.
    group.beginNoteEdit (index);
    group.getNote (index)->lyrics = juce::CharPointer_UTF8 (lyric);
    group.getNote (index)->sendLyricsEditEvent();
    group.finishNoteEdit (index, -1, false);
}
} // namespace lyrics_test
