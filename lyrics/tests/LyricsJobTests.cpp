/*
 * Follows lyrics through a LyricsProcessor to its results table: phonemes, accents, languages and
 * the layout of tracks and groups. A test fills the project, then start() builds the processor
 * with an optional voice catalogue, attaches the harness and waits for the first conversion. Later
 * project edits change the same table, first by marking notes as pending and then by filling in
 * their results.
 */
#include "lyrics/tests/ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace lyrics_test;

namespace
{
// The voice of every group has no languages of its own beyond the group's.
struct MonolingualVoices : LyricsVoiceCatalogue
{
    // Leaves both strings as they came in, so the group's own language and phoneme set stay in
    // force.
    void resolveLanguage (const DBInfo&, juce::String&, juce::String&) const override {}
    bool supportsPerNoteLanguage (const DBInfo&) const override { return false; }
};

// A voice that sings only Japanese.
struct JapaneseOnlyVoice : MonolingualVoices
{
    void resolveLanguage (const DBInfo&, juce::String& language, juce::String& phoneset) const override
    {
        // Both values change together, because a phoneme set belongs to its language: "romaji"
        // would not fit English.
        if (language != "japanese")
            language = "japanese", phoneset = "romaji";
    }
};

struct JobTest : ::testing::Test
{
    // The conversions need the generated language data. A failed assertion in SetUp keeps the test
    // body from running, so missing data shows as one clear failure.
    void SetUp() override { ASSERT_TRUE (lyrics_test::languageDataIsGenerated()); }

    juce::StringArray accents (int t, int g) const
    {
        juce::StringArray all;
        for (const auto& note : harness->group (t, g).notes)
            all.add (note.accent);
        return all;
    }

    // The project, the catalogue and the dictionaries have to be ready by now, because the first
    // conversion starts here. A null catalogue is accepted.
    void start (const LyricsVoiceCatalogue* voices)
    {
        processor = std::make_unique<LyricsProcessor> (dictionaries, voices);
        harness = std::make_unique<ProcessorHarness> (*processor);
        harness->setProject (project.get());
        ASSERT_TRUE (harness->awaitConverted());
    }

    void TearDown() override
    {
        // The harness was built on the processor, so it goes first. Both go before the project and
        // the dictionaries they work with.
        harness.reset();
        processor.reset();
    }

    ScratchFolder scratch;
    DictionaryManager dictionaries { scratch.folder };
    std::unique_ptr<Project> project = Project::createEmpty();
    std::unique_ptr<LyricsProcessor> processor;
    std::unique_ptr<ProcessorHarness> harness;
};
} // namespace

TEST_F (JobTest, TonesAndAccentsFollowTheLyricAndTheUsersInput)
{
    auto& mandarin = addTrack (*project, "mandarin", "xsampa", { "的", "ma3", "la0", "br", "你" });
    // The phonemes and the accent are typed in by the user. The character by itself has tone 3, so
    // the 5 expected below can only be the typed accent.
    mandarin.mainGroup.getNote (4)->phonemes = "n i";
    mandarin.mainGroup.getNote (4)->accent = "5";
    start (nullptr);
    // The syllable's tone (5: neutral), or the lyric's own trailing digit; a breath has none; a
    // typed accent stays.
    EXPECT_EQ (accents (0, 0), juce::StringArray ({ "5", "3", "0", "", "5" }));
    EXPECT_EQ (harness->phonemes (0, 0)[3], "br");
}

TEST_F (JobTest, AnApostropheAddsAGlottalStop)
{
    addTrack (*project, "english", "arpabet", { "'tis", "love" });
    start (nullptr);
    // The leading apostrophe becomes "cl" in front of the word's own sounds. Only the phonemes
    // change: the lyric in the results keeps its apostrophe.
    EXPECT_EQ (harness->phonemes (0, 0)[0], "cl t ih z");
    EXPECT_EQ (harness->group (0, 0).notes[0].lyrics, "'tis");
}

// Notes with a language of their own get their own phonemizer only from a voice that allows it.
TEST_F (JobTest, NoteLanguagesNeedAVoiceThatAllowsThem)
{
    auto& mixed = addTrack (*project, "english", "arpabet", { "my", "さ", "love" });
    // The override asks for Japanese, which would give "s a". The catalogue used here refuses
    // languages per note, so the note must be converted as part of the English group.
    mixed.mainGroup.getNote (1)->attributes.languageOverride = "japanese";
    mixed.mainGroup.getNote (1)->attributes.phonesetOverride = "romaji";
    MonolingualVoices voices;
    start (&voices);
    EXPECT_NE (harness->phonemes (0, 0)[1], "s a");
}

TEST_F (JobTest, AVoiceWithoutTheGroupsLanguageSingsItsOwn)
{
    addTrack (*project, "english", "arpabet", { "さ", "く" });
    JapaneseOnlyVoice voices;
    start (&voices);
    // The result carries the language the voice settled on, not the one the track asked for, and
    // the phonemes follow it.
    EXPECT_EQ (harness->group (0, 0).language, "japanese");
    EXPECT_EQ (harness->phonemes (0, 0), juce::StringArray ({ "s a", "k u" }));
}

TEST_F (JobTest, TheTableFollowsTracksAndReferences)
{
    auto& first = addTrack (*project, "english", "arpabet", { "my" });
    auto& library = *project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("chorus"), -1, false));
    library.addNote (note_group_test::makeNote (0, quarter, "love"), -1, false);
    // The length is negative: the note starts at one quarter and ends at 0.
    auto backwards = note_group_test::makeNote (quarter, -quarter, "here");
    library.addNote (std::move (backwards), -1, false);
    // Two references share one library group and differ only in their offset, so the notes are
    // stored once but appear in two groups of the table.
    for (int64_t at : { 0, 4 })
    {
        auto reference = std::make_unique<NoteGroupReference> (&library, false);
        reference->blickOffset = at * quarter;
        first.addGroupReference (std::move (reference), -1, false);
    }
    start (nullptr);

    // Held by reference through the rest of the test: the processor updates this table in place
    // when the project changes.
    const auto& table = processor->getResults();
    ASSERT_EQ (table.tracks.size(), 1u);
    // The main group is number 0, and the two references follow as 1 and 2.
    EXPECT_EQ (table.tracks[0]->groups.size(), 3u);
    EXPECT_EQ (table.getGroupOf (first.getGroupReference (2)), table.getGroup (0, 2));
    // A group or track number past the end gives null, so callers can probe without checking the
    // size first.
    EXPECT_EQ (table.getGroup (0, 3), nullptr);
    EXPECT_EQ (table.getTrack (1), nullptr);
    const auto& notes = table.getGroup (0, 1)->notes;
    ASSERT_EQ (notes.size(), 2u);
    // The onset at one quarter is pulled back to the end at 0, which leaves the note with no
    // length instead of a negative one.
    EXPECT_EQ (notes[1].start, notes[1].end); // a note ending before its onset
    EXPECT_EQ (notes[1].end, 0);

    // An edit of the library group converts it for both references.
    editLyric (library, 1, "heart");
    // The notes are marked as soon as the edit is made, before the conversion runs, so old
    // phonemes can be told from current ones.
    EXPECT_TRUE (table.getGroup (0, 1)->notes[1].pending);
    EXPECT_TRUE (table.getGroup (0, 2)->notes[1].pending);
    ASSERT_TRUE (harness->awaitConverted());

    // A removed track takes its results along; a new one gets its own.
    addTrack (*project, "english", "arpabet", { "now" });
    // The new track has its place in the table at once. Its phonemes come only with the wait
    // below.
    ASSERT_EQ (table.tracks.size(), 2u);
    ASSERT_TRUE (harness->awaitConverted());
    EXPECT_EQ (harness->phonemes (1, 0), juce::StringArray ("n aw"));
    project->removeTrack (0, false);
    ASSERT_EQ (table.tracks.size(), 1u);
    // The later track moves from number 1 to 0 and brings its phonemes along, with no new
    // conversion to wait for.
    EXPECT_EQ (harness->phonemes (0, 0), juce::StringArray ("n aw"));

    // An empty project: an empty table.
    auto empty = Project::createEmpty();
    harness->setProject (empty.get());
    EXPECT_TRUE (table.tracks.empty());
}
