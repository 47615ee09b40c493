/*
 * Plays keys into a recording controller at chosen playhead times and compares the notes that land
 * in the track's main group with a short text. A take starts with a recording status event handed
 * straight to the controller; each key then moves the playhead before its MIDI message is
 * delivered, and a further status event ends the take. Playback, controller and tests all work on
 * one stored project, so anything left in its group carries over between takes within a test.
 */
#include "render/scheduling/RecordingController.h"
#include "render/scheduling/PlaybackModel.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include "model/NoteGroup.h"
#include "model/ProjectBounds.h"

#include <gtest/gtest.h>

namespace RecordingControllerTests
{
struct RecordingTest : testing::Test
{
    // The stored project comes with a note, which is removed so that each test starts from an
    // empty group.
    RecordingTest()
    {
        group.removeNote (0, false);
        playback.setSource (&stored.manager->getAudioSource());
        controller.setTarget (&stored.project.getTrack (0)->mainRef);
        controller.onRecordingFinished = [this] (const juce::Array<Note*>& notes) { finishedTakes.add (notes.size()); };
    }

    // Runs before the members are destroyed, so playback stops while its audio source and the
    // controller still exist.
    ~RecordingTest() override { playback.stop(); }

    void startRecording()
    {
        playback.record (false);
        controller.handlePlaybackEvent (PlaybackModel::EventStatusChanged (PlaybackModel::recording));
    }

    // The playhead is where the test says; a moved event follows it as the timer's would.
    void at (double seconds)
    {
        playback.seek (false, false, seconds);
        controller.handlePlaybackEvent (PlaybackModel::EventPlayheadMoved (seconds, false));
    }

    // The playhead moves first because the message is given no time of its own: the recorded onset
    // and end come from the playhead.
    void key (double seconds, int note, bool down)
    {
        at (seconds);
        // The velocity must stay above zero, since a note-on with velocity 0 counts as a note-off
        // in MIDI.
        controller.handleMidiMessage (down ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) : juce::MidiMessage::noteOff (1, note));
    }

    int64_t blicks (double seconds) const { return stored.project.getTimeAxis().getBlickFromSeconds (seconds); }

    void addNote (double from, double to)
    {
        auto note = std::make_unique<Note> (&group);
        note->onset = blicks (from);
        // Subtracting two converted positions puts the end exactly on blicks (to), whatever the
        // tempo does in between.
        note->duration = blicks (to) - blicks (from);
        group.addNote (std::move (note), -1, false);
    }

    juce::String describeNotes() const
    {
        juce::StringArray notes;
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            const auto& note = *group.getNote (i);
            const auto& axis = stored.project.getTimeAxis();
            notes.add (juce::String (note.pitch) + "@" + juce::String (axis.getSecondsFromBlick (note.onset), 2) + "-"
                       + juce::String (axis.getSecondsFromBlick (note.onset + note.duration), 2));
        }
        return notes.joinIntoString (" ");
    }

    // The order of these members matters: group refers into stored, and controller is built on
    // playback.
    ql::testing::StoredProject stored { 1 };
    NoteGroup& group = stored.project.getTrack (0)->mainGroup;
    PlaybackModel playback;
    RecordingController controller { playback };
    juce::Array<int> finishedTakes;
};
} // namespace RecordingControllerTests

using namespace RecordingControllerTests;

TEST_F (RecordingTest, KeysBecomeNotesTimedByThePlayhead)
{
    struct Key
    {
        double seconds;
        int note;
        bool down;
    };
    struct Case
    {
        const char* name;
        std::vector<Key> keys;
        const char* notes;
    };
    // In the second case the gap is 100 ms, so the first note's end moves from 1.50 to 1.60; in
    // the third it is 300 ms and the end stays. In the last, key 60 has already ended at 1.50, so
    // its release at 1.70 changes nothing.
    const Case cases[] {
        { "shorter than 30 ms", { { 1.0, 60, true }, { 1.02, 60, false } }, "" },
        { "a gap under 200 ms joins", { { 1.0, 60, true }, { 1.5, 60, false }, { 1.6, 62, true }, { 1.9, 62, false } }, "60@1.00-1.60 62@1.60-1.90" },
        { "a longer gap keeps the end", { { 1.0, 60, true }, { 1.5, 60, false }, { 1.8, 62, true }, { 1.9, 62, false } }, "60@1.00-1.50 62@1.80-1.90" },
        { "a second key ends the first", { { 1.0, 60, true }, { 1.5, 64, true }, { 1.7, 60, false }, { 2.0, 64, false } }, "60@1.00-1.50 64@1.50-2.00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        while (group.getNumNotes() > 0)
            group.removeNote (0, false);
        startRecording();
        for (const auto& k : c.keys)
            key (k.seconds, k.note, k.down);
        EXPECT_EQ (describeNotes(), juce::String (c.notes));
        playback.stop();
        // Ends the take, so that the next case starts a new one.
        controller.handlePlaybackEvent (PlaybackModel::EventStatusChanged (PlaybackModel::stopped));
    }
}

TEST_F (RecordingTest, TheReferencesPitchOffsetIsTakenOff)
{
    // The reference adds 2 to what the group holds, so key 62 has to be stored as 60 to sound as
    // played.
    stored.project.getTrack (0)->mainRef.pitchOffset = 2;
    startRecording();
    key (1.0, 62, true);
    key (1.5, 62, false);
    EXPECT_EQ (describeNotes(), juce::String ("60@1.00-1.50"));
}

TEST_F (RecordingTest, EveryStatusChangeEndsATake)
{
    playback.play (false, false);
    controller.handlePlaybackEvent (PlaybackModel::EventStatusChanged (PlaybackModel::playing));
    // One entry of value 0, not an empty array: a take without notes is reported too.
    EXPECT_EQ (finishedTakes, juce::Array<int> (0));

    playback.stop();
    startRecording();
    key (1.0, 60, true);
    at (1.4); // still held when the take ends
    controller.handlePlaybackEvent (PlaybackModel::EventStatusChanged (PlaybackModel::stopped));
    // The change to recording added no entry of its own; the second one is the take with the held
    // key.
    EXPECT_EQ (finishedTakes, juce::Array<int> (0, 1));
    EXPECT_EQ (describeNotes(), juce::String ("60@1.00-1.40"));
    // An edit left open by the held key would show here as a count above zero.
    EXPECT_EQ (group.getOpenEditCount(), 0);
}

TEST_F (RecordingTest, OverwritingCutsTheNoteItStartsInAndRemovesTheNotesItPasses)
{
    controller.overwriteMode = [] { return true; };
    addNote (0.5, 1.5);
    addNote (2.0, 2.5);
    startRecording();
    at (0.8);
    at (2.2); // nothing recorded yet: nothing removed
    EXPECT_EQ (group.getNumNotes(), 2);

    // The playhead jumps back into the first note, which is cut to end at 1.00. With the key held,
    // passing 2.0 to 2.5 then removes the second note.
    key (1.0, 67, true);
    at (2.2);
    at (2.7);
    key (2.8, 67, false);
    EXPECT_EQ (describeNotes(), juce::String ("60@0.50-1.00 67@1.00-2.80"));
}

// A key that would make the group hold more notes than a project may records nothing; the take
// tells of it once, and the next take again.
TEST_F (RecordingTest, AKeyIntoAFullGroupRecordsNothingAndIsToldOnceATake)
{
    juce::StringArray told;
    controller.onBoundCrossed = [&told] (const juce::String& crossed) { told.add (crossed); };
    // Far beyond the take, loaded as a file's reader loads them.
    while (group.getNumNotes() < ProjectBounds::maximumNotesPerGroup)
    {
        auto note = std::make_unique<Note> (&group);
        // One-second spacing with half-second notes keeps them from overlapping, and the loop
        // stops exactly at the maximum, so a single further note is too many.
        note->onset = blicks (100.0 + group.getNumNotes());
        note->duration = blicks (0.5);
        group.insertNoteSorted (std::move (note));
    }
    for (const auto* take : { "first", "second" })
    {
        SCOPED_TRACE (take);
        startRecording();
        key (0.5, 60, true);
        key (0.7, 60, false);
        key (1.0, 62, true);
        key (1.2, 62, false);
        controller.handlePlaybackEvent (PlaybackModel::EventStatusChanged (PlaybackModel::stopped));
        playback.stop();
        EXPECT_EQ (group.getNumNotes(), ProjectBounds::maximumNotesPerGroup);
    }
    // Four keys are refused, two in each take, but only one message per take is expected.
    EXPECT_EQ (told, juce::StringArray (ProjectBounds::tooManyNotesInAGroup (ProjectBounds::Tense::wouldHold),
                                        ProjectBounds::tooManyNotesInAGroup (ProjectBounds::Tense::wouldHold)));
}
