/*
 * Exercises how a track's group references resolve the settings and lengths they report. A further
 * reference fills the gaps in its own database and voice from the track's main reference, and
 * default note attributes are then taken from that combined result. Other cases follow a reference
 * through its surroundings: its target group being removed, its copy, its audio, and undo of its
 * edits. Most tests build a fresh project, change fields directly, and read the effective values
 * back. Only the undo tests go through setters that record history.
 */
#include "model/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

using namespace project_test;

namespace
{
// An empty name leaves language and phoneset empty too, which is how the tests describe a
// reference that names no database of its own.
DBInfo database (juce::String name, juce::String version, juce::String languageOverride = {}, juce::String phonesetOverride = {})
{
    DBInfo info;
    // Both tests of the name must come before it is moved into info below, since a moved-from
    // string can no longer be relied on.
    info.language = name.isEmpty() ? "" : "english";
    info.phoneset = name.isEmpty() ? "" : "arpabet";
    info.name = std::move (name);
    info.version = std::move (version);
    info.languageOverride = std::move (languageOverride);
    info.phonesetOverride = std::move (phonesetOverride);
    return info;
}

// The default track with its main reference naming database X, and one further reference.
struct TrackWithFurtherReference
{
    TrackWithFurtherReference()
    {
        track.mainRef.database = database ("X", "3");
        // The call that adds the reference returns the index it is then looked up by; the main
        // reference counts as index 0, so this one sits at 1.
        further = track.getGroupReference (track.addGroupReference (placeAt (group, 0), 0, false));
    }

    // Declaration order matters: group and track are initialised from project, so project has to
    // be constructed before them.
    Project project;
    NoteGroup& group = addLibraryGroup (project, "g", 100);
    Track& track = *project.getTrack (0);
    NoteGroupReference* further = nullptr;
};
} // namespace

// Overrides travel with their source as a pair. In the first row the reference sets only a
// language, and the main reference's "jyutping" is not mixed in: the phoneset override stays
// empty. Version "-2" means unset, so it becomes the main's "3" when the name is inherited, but
// "-1" when the reference names database Y itself.
TEST (NoteGroupReference, EffectiveDatabaseInheritsFromTheMainReference)
{
    struct Case
    {
        const char* what;
        DBInfo own;
        juce::String name, version, languageOverride, phonesetOverride;
    };
    const Case cases[] = {
        { "inherits, takes both overrides", database ({}, "-2", "japanese", {}), "X", "3", "japanese", "" },
        { "inherits, keeps its own version", database ({}, "7"), "X", "7", "", "" },
        { "names its own database", database ("Y", "-2", "mandarin"), "Y", "-1", "mandarin", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TrackWithFurtherReference fixture;
        fixture.track.mainRef.database.languageOverride = "cantonese";
        fixture.track.mainRef.database.phonesetOverride = "jyutping";
        fixture.further->database = c.own;

        const auto effective = fixture.further->getEffectiveDatabase();
        EXPECT_EQ (effective.name, c.name);
        EXPECT_EQ (effective.version, c.version);
        // Only the second row gets here: it inherits X and has no language override, so the main's
        // "cantonese" is expected and the override columns of its row are not read.
        if (c.name == "X" && c.own.languageOverride.isEmpty())
            EXPECT_EQ (effective.languageOverride, "cantonese");
        else
        {
            EXPECT_EQ (effective.languageOverride, c.languageOverride);
            EXPECT_EQ (effective.phonesetOverride, c.phonesetOverride);
        }
    }
}

// Neither reference has a main reference to inherit from, so an unset version falls through to
// "-1".
TEST (NoteGroupReference, UnsetVersionOfMainAndDetachedReferencesIsTheDefault)
{
    TrackWithFurtherReference fixture;
    fixture.track.mainRef.database.version = "-2";
    EXPECT_EQ (fixture.track.mainRef.getEffectiveDatabase().version, "-1");
    EXPECT_EQ (NoteGroupReference().getEffectiveDatabase().version, "-1");
}

// Each field has its own rule. Plain numbers take the reference's value, then the main's, then the
// default. The main's improviseAttackRelease is not passed on, while its relaxedPronunciation is.
// Vocal modes come from the main reference alone, so the reference's own "mine" and "loud" vanish
// from the result.
TEST (NoteGroupReference, EffectiveVoiceInheritsWhatTheRulesAllow)
{
    TrackWithFurtherReference fixture;
    auto& main = fixture.track.mainRef.voice;
    main.tF0Left = 0.3f;
    main.improviseAttackRelease = VoiceInfo::triTrue;
    main.relaxedPronunciation = VoiceInfo::triFalse;
    main.vocalModeParams["soft"] = 0.5f;

    auto& own = fixture.further->voice;
    own.fF0Vbr = 6.0f;
    own.vocalModePreset = "mine";
    own.vocalModeParams["loud"] = 1.0f;

    const auto voice = fixture.further->getEffectiveVoice();
    EXPECT_EQ (voice.tF0Left, 0.3f);
    EXPECT_EQ (voice.fF0Vbr, 6.0f);
    EXPECT_EQ (voice.dF0Left, 0.15f); // table default
    EXPECT_EQ (voice.improviseAttackRelease, VoiceInfo::triUnset);
    EXPECT_EQ (voice.relaxedPronunciation, VoiceInfo::triFalse);
    EXPECT_TRUE (voice.vocalModePreset.isEmpty());
    EXPECT_EQ (voice.vocalModeParams, main.vocalModeParams);
}

TEST (NoteGroupReference, RelaxedPronunciationFollowsTheEffectivePhoneset)
{
    TrackWithFurtherReference fixture;
    EXPECT_EQ (fixture.further->getEffectiveVoice().relaxedPronunciation, VoiceInfo::triTrue); // X sings arpabet

    // Set on the main reference but seen through the further one, because the phoneset override is
    // inherited along with the database.
    fixture.track.mainRef.database.phonesetOverride = "xsampa";
    EXPECT_EQ (fixture.further->getEffectiveVoice().relaxedPronunciation, VoiceInfo::triUnset);
}

// The last note ends at 100 + 200 = 300, but the first reaches 5000, so 5000 is the length. Placed
// at 1000, the reference carries the track and the project to 6000.
TEST (NoteGroupReference, DurationReachesTheLatestNoteEndNotTheLastNotesEnd)
{
    Project project;
    auto& group = addLibraryGroup (project, "g", 0);
    group.addNote (makeNote (0, 5000), -1, false);
    group.addNote (makeNote (100, 200), -1, false); // last in note order, ends first

    auto& track = *project.getTrack (0);
    auto* reference = track.getGroupReference (track.addGroupReference (placeAt (group, 1000), 0, false));
    EXPECT_EQ (reference->getLatestNoteEnd(), 5000);
    EXPECT_EQ (reference->getDuration(), 5000);
    EXPECT_EQ (track.getDuration(), 6000);
    EXPECT_EQ (project.getDuration(), 6000);

    EXPECT_EQ (NoteGroupReference().getDuration(), 0);
    // The temporary group lives until the end of this full expression, so the reference still has
    // a target while its duration is read.
    EXPECT_EQ (placeAt (*std::make_unique<NoteGroup> ("empty"), 10)->getDuration(), 0);
}

TEST (NoteGroupReference, AReferenceOffTheDocumentSeesItsRemovedTargetAsGone)
{
    Project project;
    auto& group = addLibraryGroup (project, "g", 0);
    group.addNote (makeNote (0, 5000), -1, false);
    const NoteGroupReference detached (&group, false);
    const NoteGroupReference copy (detached);
    ASSERT_EQ (detached.getTarget(), &group);

    project.removeNoteGroup (0, false);
    for (const auto* reference : { &detached, &copy })
    {
        EXPECT_EQ (reference->getTarget(), nullptr);
        EXPECT_TRUE (reference->hasLostTarget());
        EXPECT_EQ (reference->getDuration(), 0);
        EXPECT_EQ (reference->getTargetName(), "");
        EXPECT_EQ (reference->groupID, detached.groupID); // still names the group, for a restore by uuid
    }
    // Having never had a target is different from having lost one.
    EXPECT_FALSE (NoteGroupReference().hasLostTarget());
}

TEST (NoteGroupReference, InstrumentalDurationFollowsTheAudioOnTheTimeAxis)
{
    Project project;
    auto& main = project.getTrack (0)->mainRef;
    main.isInstrumental = true;
    main.replaceAudio (std::make_unique<EmbeddedAudio>()).duration = 2.5;
    // 2.5 of audio becomes 5 quarters on this project's time axis, two quarters per unit. The
    // detached reference below has no project to supply an axis, so its duration is 0.
    EXPECT_EQ (main.getDuration(), 5 * Blicks::perQuarter);

    NoteGroupReference detached;
    detached.isInstrumental = true;
    detached.replaceAudio (std::make_unique<EmbeddedAudio>()).duration = 2.5;
    EXPECT_EQ (detached.getDuration(), 0);
}

TEST (NoteGroupReference, ACopyIsNeverMainAndDuplicatesTheAudio)
{
    Project project;
    auto& main = project.getTrack (0)->mainRef;
    main.replaceAudio (std::make_unique<EmbeddedAudio>()).filename = "a.wav";
    main.pitchTakes.newTake (3, false);

    const NoteGroupReference copy (main);
    EXPECT_FALSE (copy.isMain);
    EXPECT_EQ (copy.getTarget(), main.getTarget());
    ASSERT_NE (copy.getAudio(), nullptr);
    EXPECT_NE (copy.getAudio(), main.getAudio());
    EXPECT_EQ (copy.getAudio()->filename, "a.wav");
    // The duplicated audio must be parented to the copy, not to the reference it was copied from.
    EXPECT_EQ (copy.getAudio()->getParent(), &copy);
    EXPECT_EQ (copy.pitchTakes.getNumTakes(), 2);
}

TEST (NoteGroupReference, UndoingTheFirstAudioLeavesAnEmptyRecord)
{
    UndoableProject fixture;
    auto& main = fixture.project.getTrack (0)->mainRef;

    // The call reports failure for a file that can't be read, yet still stores its path, with a
    // duration of 0, and records an undoable step.
    EXPECT_FALSE (main.setAudio (juce::File ("/nonexistent/take.wav"), true));
    ASSERT_NE (main.getAudio(), nullptr);
    EXPECT_EQ (main.getAudio()->duration, 0.0);
    EXPECT_EQ (main.getAudioFile(), juce::File ("/nonexistent/take.wav"));

    ASSERT_TRUE (fixture.undoManager.undo());
    ASSERT_NE (main.getAudio(), nullptr);
    EXPECT_TRUE (main.getAudio()->filename.isEmpty());
    ASSERT_TRUE (fixture.undoManager.redo());
    EXPECT_EQ (main.getAudio()->filename, "/nonexistent/take.wav");
}

TEST (NoteGroupReference, DatabaseAndDictionaryChangesUndoAndRedo)
{
    UndoableProject fixture;
    auto& main = fixture.project.getTrack (0)->mainRef;
    test_document::EventLog<NoteGroupReference::EventDatabaseChange, juce::String> changes (
        [] (const auto& e) { return e.before.name + ">" + e.after.name; });

    main.setDatabase (database ("X", "1"), true);
    // Splits the two edits into separate undo steps, so the first undo reverts only the dictionary
    // and the second the database.
    fixture.undoManager.beginNewTransaction();
    main.setDictionary ("mine", true);

    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_TRUE (main.dictionary.isEmpty());
    ASSERT_TRUE (fixture.undoManager.undo());
    EXPECT_TRUE (main.database.name.isEmpty());
    EXPECT_EQ (changes.records, (std::vector<juce::String> { ">X", "X>" }));
    ASSERT_TRUE (fixture.undoManager.redo());
    EXPECT_EQ (main.database.name, "X");
}

TEST (NoteGroupReference, DefaultNoteAttributesComeFromTheEffectiveVoiceAndDatabase)
{
    TrackWithFurtherReference fixture;
    fixture.track.mainRef.voice.fF0Vbr = 6.5f;
    fixture.further->database.languageOverride = "japanese";
    fixture.further->database.phonesetOverride = "romaji";

    const auto a = fixture.further->getDefaultNoteAttributes();
    EXPECT_EQ (a.fF0Vbr, 6.5f);
    // Neither reference sets these three, so they show the defaults, unlike fF0Vbr, which comes
    // from the main voice.
    EXPECT_EQ (a.tF0Left, 0.07f);
    EXPECT_EQ (a.dF0Jitter, 1.0f);
    EXPECT_EQ (a.pF0Vbr, 0.0f);
    EXPECT_EQ (a.languageOverride, "japanese");
    EXPECT_EQ (a.phonesetOverride, "romaji");
    EXPECT_TRUE (a.dur.empty());

    EXPECT_EQ (fixture.further->getTargetName(), "g");
    EXPECT_EQ (fixture.further->getIndexInParent(), 1);
    EXPECT_EQ (fixture.track.mainRef.getIndexInParent(), 0);
    fixture.further->isInstrumental = true;
    EXPECT_TRUE (fixture.further->getTargetName().isEmpty());
}
