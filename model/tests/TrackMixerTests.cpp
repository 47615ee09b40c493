/*
 * Checks the edit cycle of a track's mixer: beginEdit opens an edit, the fields are written
 * directly, sendInterimEvents reports progress and finishEdit closes the edit, recording an undo
 * step if asked. Event logs count what listeners hear, and the mixer sits in a document whose undo
 * manager replays the recorded steps.
 */
#include "model/TrackMixer.h"
#include "model/tests/TestDocument.h"

#include <gtest/gtest.h>

using test_document::EventLog;
using MixerDocument = test_document::Holder<TrackMixer>;

TEST (TrackMixer, StartsCentredAudibleAndShown)
{
    const TrackMixer mixer;
    EXPECT_EQ (mixer.gainDecibel, 0.0);
    EXPECT_EQ (mixer.pan, 0.0);
    EXPECT_FALSE (mixer.mute);
    EXPECT_FALSE (mixer.solo);
    EXPECT_TRUE (mixer.display);
}

TEST (TrackMixer, AnUnchangedEditPostsNothingButIsRecordedWhenAsked)
{
    MixerDocument document;
    EventLog<TrackMixer::EventGainPanChange> gain;
    EventLog<TrackMixer::EventMuteSoloChange> muteSolo;

    document.child.beginEdit();
    document.child.finishEdit (false);
    EXPECT_FALSE (document.undoManager.canUndo());

    // The flag alone decides about the undo step here: an edit without changes is still recorded,
    // yet posts no event.
    document.child.beginEdit();
    document.child.finishEdit (true);
    EXPECT_TRUE (document.undoManager.canUndo());
    EXPECT_TRUE (gain.records.empty());
    EXPECT_TRUE (muteSolo.records.empty());
}

TEST (TrackMixer, AGainDragPostsInterimThenFinalEventsAndUndoes)
{
    MixerDocument document;
    auto& mixer = document.child;
    EventLog<TrackMixer::EventGainPanChange, bool> gain ([] (const auto& e) { return e.isFinal; });

    mixer.beginEdit();
    mixer.gainDecibel = 1.0;
    mixer.sendInterimEvents();
    mixer.gainDecibel = 3.5;
    mixer.pan = -0.2;
    mixer.sendInterimEvents();
    mixer.finishEdit (true);
    // The two interim calls give the two false entries, and finishing adds the true one.
    EXPECT_EQ (gain.records, (std::vector<bool> { false, false, true }));
    EXPECT_FALSE (mixer.isEditing());

    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (mixer.gainDecibel, 0.0);
    EXPECT_EQ (mixer.pan, 0.0);
    // Undo reports its change as final, since no drag is in progress.
    EXPECT_EQ (gain.records.back(), true);
    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (mixer.gainDecibel, 3.5);
}

TEST (TrackMixer, MuteAndSoloTogetherPostOneEvent)
{
    MixerDocument document;
    auto& mixer = document.child;
    EventLog<TrackMixer::EventMuteSoloChange> muteSolo;
    EventLog<TrackMixer::EventDisplayStatusChange> display;

    mixer.beginEdit();
    mixer.mute = true;
    mixer.solo = true;
    mixer.display = false;
    mixer.finishEdit (true);
    // Mute and solo share one event, so changing both must not notify listeners twice; display has
    // its own.
    EXPECT_EQ (muteSolo.records.size(), 1u);
    EXPECT_EQ (display.records.size(), 1u);

    const TrackMixer copy (mixer);
    EXPECT_TRUE (copy.mute);
    // A copy takes the settings but belongs to no document.
    EXPECT_EQ (copy.getParent(), nullptr);
}
