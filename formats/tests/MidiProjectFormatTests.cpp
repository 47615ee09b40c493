/*
 * Checks MIDI import and export from outside, by the projects, track descriptions, warnings and
 * errors they produce. Import tests assemble note and meta events in a MidiBuilder, turn them into
 * bytes in memory and pass those to importAll, which reads them and creates a project from the
 * descriptions that have notes. Export tests build a Project by hand, save it to a scratch folder
 * and load it back through a second MidiProjectFormat, so nothing the exporter remembers can reach
 * the result. Positions in events are ticks, 480 a quarter unless said otherwise, while project
 * positions are blicks with Q as one quarter, so tick 960 is expected at 2 * Q.
 */
#include "formats/MidiProjectFormat.h"
#include "formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace format_test;

namespace
{
// Serialises to memory as a type 1 file, the kind whose tracks play together, so the import tests
// need no file on disk.
juce::MemoryBlock bytesOf (const juce::MidiFile& file)
{
    juce::MemoryOutputStream stream;
    file.writeTo (stream, 1);
    return stream.getMemoryBlock();
}

// Collects sequences apart from the file until bytes() is called, so a test can go on adding
// events to any track in any order. The order of track() calls is the order of tracks in the file.
struct MidiBuilder
{
    explicit MidiBuilder (int ticksPerQuarter = 480) { file.setTicksPerQuarterNote (ticksPerQuarter); }

    // The reference points into a vector, so the next call of track() may leave it dangling.
    // Finish one track before asking for the next, or create them all first and reach them by
    // index through tracks, as the tests with several busy tracks do.
    juce::MidiMessageSequence& track()
    {
        tracks.emplace_back();
        return tracks.back();
    }

    // Times are in ticks. addEvent sorts by time and puts an event behind those already standing
    // at its tick, so notes may be given out of order, but the order of calls decides what comes
    // first at equal times.
    static void note (juce::MidiMessageSequence& sequence, int channel, int number, double on, double off)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (channel, number, (juce::uint8) 100), on);
        sequence.addEvent (juce::MidiMessage::noteOff (channel, number), off);
    }

    juce::MemoryBlock bytes()
    {
        // addTrack copies each sequence into the file and nothing clears the file afterwards, so a
        // second call would write every track twice. Call this once per builder.
        for (const auto& sequence : tracks)
            file.addTrack (sequence);
        return bytesOf (file);
    }

    juce::MidiFile file;
    std::vector<juce::MidiMessageSequence> tracks;
};

// Selects each description that has notes, which leaves out a tempo or meter track. Null means
// that reading or creating failed, with the reason in format.error. The caller keeps the format so
// that it can also look at its descriptions and warning.
std::unique_ptr<Project> importAll (MidiProjectFormat& format, const juce::MemoryBlock& bytes)
{
    if (! format.readMemory (bytes))
        return nullptr;
    // The selection is matched to trackInfos by index, so it can be built only after readMemory
    // has filled them.
    std::vector<bool> selection;
    for (const auto& info : format.trackInfos)
        selection.push_back (info.noteCount > 0);
    return format.createProject (selection);
}

juce::StringArray lyricsOf (const NoteGroup& group)
{
    juce::StringArray lyrics;
    for (int i = 0; i < group.getNumNotes(); ++i)
        lyrics.add (group.getNote (i)->lyrics);
    return lyrics;
}
} // namespace

// One MIDI track can give several descriptions: the events without a channel come as channel 0 and
// each channel with notes as its own. Here two MIDI tracks make three descriptions, of which the
// last two hold notes and become project tracks.
TEST (MidiProjectFormat, DescribesChannelsAndImportsTheChosenOnes)
{
    MidiBuilder midi;
    auto& tempo = midi.track();
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (428571), 960);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (0), 1440);
    // A tempo event whose length byte announces one byte of data instead of three. It is added
    // last but sorts to tick 240, between the two valid tempos, so an importer that accepted it
    // would produce an extra mark.
    const uint8_t truncatedTempo[] = { 0xff, 0x51, 0x01, 0x07 };
    tempo.addEvent (juce::MidiMessage (truncatedTempo, 4), 240);
    auto& notes = midi.track();
    notes.addEvent (juce::MidiMessage::programChange (10, 33), 0);
    // The later note is added first. The checks below expect pitch 60 and then 62, which is their
    // order in time.
    MidiBuilder::note (notes, 1, 62, 480, 720);
    MidiBuilder::note (notes, 1, 60, 0, 480);
    MidiBuilder::note (notes, 10, 36, 0, 100);

    MidiProjectFormat format;
    const auto project = importAll (format, midi.bytes());
    ASSERT_NE (project, nullptr) << format.error;

    ASSERT_EQ (format.trackInfos.size(), 3u);
    EXPECT_EQ (format.trackInfos[0].channel, 0);
    EXPECT_EQ (format.trackInfos[0].noteCount, 0);
    EXPECT_EQ (format.trackInfos[0].eventCount, 3);
    EXPECT_EQ (format.trackInfos[1].channel, 1);
    EXPECT_EQ (format.trackInfos[1].noteNumbers, (std::vector<int32_t> { 60, 62 }));
    EXPECT_EQ (format.trackInfos[1].getLowestNoteName(), "C4");
    EXPECT_EQ (format.trackInfos[1].getHighestNoteName(), "D4");
    EXPECT_EQ (format.trackInfos[2].channel, 10);
    EXPECT_EQ (format.trackInfos[2].getInstrumentFamilies(), juce::StringArray ("Bass"));

    ASSERT_EQ (project->getNumTracks(), 2);
    // Names count the descriptions from one, not the chosen ones: the project's first track is the
    // second description, hence "Track 2".
    EXPECT_EQ (project->getTrack (0)->name, "Track 2");
    EXPECT_EQ (project->getTrack (1)->name, "Track 3");
    const auto& group = project->getTrack (0)->mainGroup;
    ASSERT_EQ (group.getNumNotes(), 2);
    // Tick 480 is one quarter, so the onset is Q, and the 240 ticks up to 720 are Q / 2.
    EXPECT_EQ (group.getNote (1)->onset, Q);
    EXPECT_EQ (group.getNote (1)->duration, Q / 2);
    EXPECT_EQ (group.getNote (1)->pitch, 62);
    EXPECT_EQ (lyricsOf (group), juce::StringArray ("la", "la"));

    // 500000 and 428571 microseconds: 120 and 140 (to two decimals); a tempo of 0 and one
    // shorter than its three bytes are skipped.
    const auto& marks = project->getTimeAxis().getTempoMarks();
    ASSERT_EQ (marks.size(), 2u);
    EXPECT_EQ (marks[0].bpm, 120.0);
    EXPECT_EQ (marks[1].position, 2 * Q);
    EXPECT_EQ (marks[1].bpm, 140.0);
}

// Texts are taken as lyrics only when there are enough of them for the notes. The cases fix the
// limits: one is enough for 19 notes but not for 20, and 30 notes need six, since five are
// refused. Notes without lyrics get the default "la".
TEST (MidiProjectFormat, TextEventsAreLyricsOnlyWhereTheyCanBe)
{
    struct Case
    {
        const char* what;
        int notes;
        std::vector<std::pair<int, juce::String>> texts; // before note i
        juce::StringArray expected;
    };
    const auto repeated = [] (int n, const char* lyric) {
        juce::StringArray a;
        for (int i = 0; i < n; ++i)
            a.add (lyric);
        return a;
    };
    // n notes: the default lyric before note `first`, then `words` one per note, then "-".
    const auto sungFrom = [&repeated] (int n, int first, const juce::StringArray& words) {
        auto a = repeated (n, "-");
        for (int i = 0; i < first; ++i)
            a.set (i, "la");
        for (int k = 0; k < words.size(); ++k)
            a.set (first + k, words[k]);
        return a;
    };
    // At 32 characters a text is just too long to be a lyric. It also must not count towards the
    // number needed, which the case with five short texts and this one checks.
    const auto longText = juce::String::repeatedString ("x", 32);
    const std::vector<std::pair<int, juce::String>> fiveShort { { 0, "a" }, { 1, "b" }, { 2, "c" }, { 3, "d" }, { 4, "e" } };
    auto sixShort = fiveShort, fiveAndLong = fiveShort;
    sixShort.push_back ({ 5, "f" });
    fiveAndLong.push_back ({ 5, longText });
    const Case cases[] = {
        { "30 notes, 3 lyrics: not lyrics", 30, { { 0, "a" }, { 5, "b" }, { 9, "c" } }, repeated (30, "la") },
        { "30 notes, 6 lyrics", 30, sixShort, sungFrom (30, 0, { "a", "b", "c", "d", "e", "f" }) },
        { "30 notes, 5 lyrics and a text too long to count: not lyrics", 30, fiveAndLong, repeated (30, "la") },
        { "10 notes, 1 lyric", 10, { { 2, "mi" } }, sungFrom (10, 2, { "mi" }) },
        { "19 notes, 1 lyric", 19, { { 2, "mi" } }, sungFrom (19, 2, { "mi" }) },
        { "20 notes, 1 lyric: not lyrics", 20, { { 2, "mi" } }, repeated (20, "la") },
        { "a 32-character text is no lyric", 3, { { 1, longText } }, repeated (3, "la") },
        { "line breaks and bells are removed", 2, { { 0, "s\r\no\a" } }, juce::StringArray ("so", "-") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiBuilder midi;
        auto& sequence = midi.track();
        for (int i = 0; i < c.notes; ++i)
        {
            // The text has to be added before the note that starts at the same tick, because
            // events at equal times keep the order in which they were added and a lyric belongs to
            // the note that follows it.
            for (const auto& [before, text] : c.texts)
                if (before == i)
                    sequence.addEvent (juce::MidiMessage::textMetaEvent (5, text), i * 480);
            MidiBuilder::note (sequence, 1, 60, i * 480, i * 480 + 240);
        }
        MidiProjectFormat format;
        const auto project = importAll (format, midi.bytes());
        ASSERT_NE (project, nullptr) << format.error;
        EXPECT_EQ (lyricsOf (project->getTrack (0)->mainGroup), c.expected);
    }
}

// Both the dropped note and the one at pitch 64 start at tick 480, right after the text "re", and
// the dropped one comes first. If lyrics were handed out before unusable notes are removed, "re"
// would vanish with it and the sounding note would get "-".
TEST (MidiProjectFormat, ADroppedNoteLeavesItsLyricToTheNoteThatSounds)
{
    struct Case
    {
        const char* what;
        bool dropsByNoteOff; // a note-off at its own onset, or none at all
    };
    for (const auto c : { Case { "zero length", true }, Case { "never ended", false } })
    {
        SCOPED_TRACE (c.what);
        MidiBuilder midi;
        auto& sequence = midi.track();
        sequence.addEvent (juce::MidiMessage::textMetaEvent (5, "do"), 0);
        MidiBuilder::note (sequence, 1, 60, 0, 480);
        sequence.addEvent (juce::MidiMessage::textMetaEvent (5, "re"), 480);
        if (c.dropsByNoteOff)
            MidiBuilder::note (sequence, 1, 62, 480, 480);
        else
            sequence.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 480);
        MidiBuilder::note (sequence, 1, 64, 480, 960);
        MidiBuilder::note (sequence, 1, 65, 960, 1440);

        MidiProjectFormat format;
        const auto project = importAll (format, midi.bytes());
        ASSERT_NE (project, nullptr) << format.error;
        // Three notes remain of four: pitch 60 sings "do", 64 sings "re", and 65, which has no
        // text of its own, carries on with "-".
        EXPECT_EQ (lyricsOf (project->getTrack (0)->mainGroup), juce::StringArray ("do", "re", "-"));
    }
}

// A note ends at the next event for its pitch that is a note-off, a note-on of velocity 0, which
// MIDI treats as a note-off, or another note-on. The three events at pitch 60 thus make two notes
// of 240 ticks, from 0 to 240 and from 240 to 480, and pitch 64 makes none.
TEST (MidiProjectFormat, NotesArePairedWithTheirEndsAndUnendedNotesDrop)
{
    MidiBuilder midi;
    auto& sequence = midi.track();
    sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 240); // ends the first
    sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 480);   // ends the second
    sequence.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 480); // never ends

    MidiProjectFormat format;
    const auto project = importAll (format, midi.bytes());
    ASSERT_NE (project, nullptr) << format.error;
    const auto& group = project->getTrack (0)->mainGroup;
    ASSERT_EQ (group.getNumNotes(), 2);
    EXPECT_EQ (group.getNote (0)->duration, Q / 2);
    EXPECT_EQ (group.getNote (1)->onset, Q / 2);
    EXPECT_EQ (group.getNote (1)->duration, Q / 2);
}

// Each way of being unusable has its own message, and the message is what the user gets to see, so
// the exact words are compared. Files that can be read but not used are told apart from those that
// are no MIDI at all.
TEST (MidiProjectFormat, UnusableFilesAreRefusedWithTheirReason)
{
    // A header and one empty track, with the time division given.
    const auto fileWithDivision = [] (uint8_t high, uint8_t low) {
        const uint8_t bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, high, low, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
        return juce::MemoryBlock (bytes, sizeof (bytes));
    };
    // The header is well formed and announces zero tracks, so reading gets past the format and
    // time division checks and fails on the count.
    const auto noTracks = [] {
        const uint8_t bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 1, 0xe0 };
        return juce::MemoryBlock (bytes, sizeof (bytes));
    };
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* message;
    };
    const Case cases[] = {
        { "not MIDI", juce::MemoryBlock ("hello", 5), "Failed to open midi." },
        { "SMPTE time", fileWithDivision (0xe7, 0x28), "SMPTE format is not supported." },
        { "time division 0", fileWithDivision (0, 0), "The Midi file has no time division." },
        { "no tracks", noTracks(), "The Midi file is empty." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiProjectFormat format;
        EXPECT_FALSE (format.readMemory (c.bytes));
        EXPECT_EQ (format.error, c.message);
    }

    MidiProjectFormat format;
    // An empty track is still a readable file. It is createProject that refuses it, because an
    // empty selection chooses nothing.
    ASSERT_TRUE (format.readMemory (fileWithDivision (1, 0xe0)));
    EXPECT_EQ (format.createProject ({}), nullptr);
    EXPECT_EQ (format.error, "No track is selected for loading.");

    const ScratchFolder scratch;
    MidiProjectFormat missing;
    // loadProject goes through the file on disk, so a path with no file is reported as a failure
    // to open the file, not as bad MIDI.
    EXPECT_EQ (ProjectFormat::loadProject (missing, scratch.file ("none.mid")), nullptr);
    EXPECT_EQ (missing.error, "Failed to open file.");
}

namespace
{
// A time-signature event: numerator, power of two of the denominator, and the click values.
juce::MidiMessage timeSignature (std::vector<uint8_t> data)
{
    // The length byte is computed before the insertion, so it counts the payload alone: { 3, 2 }
    // becomes ff 58 02 03 02. This lets a test build events shorter than the usual four bytes with
    // a length that agrees with them.
    data.insert (data.begin(), { 0xff, 0x58, (uint8_t) data.size() });
    return juce::MidiMessage (data.data(), (int) data.size());
}

using Meters = std::vector<std::tuple<int32_t, int32_t, int32_t>>; // measure, numerator, denominator

// Reduces the marks to measure, numerator and denominator. Their positions in blicks are left out,
// so a test that cares for the time of a mark must compare that separately.
Meters metersOf (const TimeAxis& axis)
{
    Meters meters;
    for (const auto& mark : axis.getMeasureMarks())
        meters.emplace_back (mark.position, mark.numerator, mark.denominator);
    return meters;
}
} // namespace

// Time signatures stand at the measure their tick falls in, counted in the signatures before;
// a file counts 4/4 until its first. One a measure mark cannot hold is passed over.
TEST (MidiProjectFormat, TimeSignaturesBecomeMeasureMarksAtTheirMeasures)
{
    struct Event
    {
        int track;
        double tick; // 480 a quarter: a 4/4 measure is 1920 ticks, a 3/4 or 6/8 one 1440
        std::vector<uint8_t> data;
    };
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        Meters expected;
    };
    // In "changes at bar lines", tick 3840 is two 4/4 measures of 1920, so 3/4 stands at measure
    // 2; the 2880 ticks up to 6720 are two more of 1440, so 6/8 stands at measure 4. In "inside a
    // measure", tick 2000 lies within the second 3/4 measure, so 2/4 moves back to the start of
    // measure 1.
    const Case cases[] = {
        { "none", {}, { { 0, 4, 4 } } },
        { "3/4 from the start", { { 0, 0, { 3, 2, 24, 8 } } }, { { 0, 3, 4 } } },
        { "changes at bar lines", { { 0, 0, { 4, 2, 24, 8 } }, { 0, 3840, { 3, 2, 24, 8 } }, { 0, 6720, { 6, 3, 12, 8 } } },
          { { 0, 4, 4 }, { 2, 3, 4 }, { 4, 6, 8 } } },
        { "the first after the start", { { 0, 1920, { 3, 2, 24, 8 } } }, { { 0, 4, 4 }, { 1, 3, 4 } } },
        { "inside a measure", { { 0, 0, { 3, 2, 24, 8 } }, { 0, 2000, { 2, 2, 24, 8 } } }, { { 0, 3, 4 }, { 1, 2, 4 } } },
        { "in the note track, the first track's standing at the same time",
          { { 0, 0, { 3, 2, 24, 8 } }, { 1, 0, { 5, 2, 24, 8 } }, { 1, 1440, { 2, 2, 24, 8 } } }, { { 0, 3, 4 }, { 1, 2, 4 } } },
        { "two bytes only", { { 0, 0, { 3, 2 } } }, { { 0, 3, 4 } } },
        { "one byte", { { 0, 0, { 3 } } }, { { 0, 4, 4 } } },
        { "a denominator of 2^200", { { 0, 0, { 3, 200, 24, 8 } } }, { { 0, 4, 4 } } },
        { "a denominator of 2048", { { 0, 0, { 3, 11, 24, 8 } } }, { { 0, 4, 4 } } },
        { "a numerator of 0", { { 0, 0, { 0, 2, 24, 8 } } }, { { 0, 4, 4 } } },
        { "after the last measure a project holds", { { 0, 0, { 3, 2, 24, 8 } }, { 0, 2.1e9, { 2, 2, 24, 8 } } }, { { 0, 3, 4 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiBuilder midi;
        // Creates the empty first track. The note goes into the second, so that signatures in a
        // track without notes and in the note track can both be tried.
        midi.track();
        MidiBuilder::note (midi.track(), 1, 60, 0, 480);
        for (const auto& event : c.events)
        {
            // A file steps at most 2^28 - 1 ticks from one event to the next.
            for (double tick = 1 << 27; tick < event.tick; tick += 1 << 27)
                midi.tracks[0].addEvent (juce::MidiMessage::textMetaEvent (1, {}), tick);
            midi.tracks[(size_t) event.track].addEvent (timeSignature (event.data), event.tick);
        }

        MidiProjectFormat format;
        const auto project = importAll (format, midi.bytes());
        ASSERT_NE (project, nullptr) << format.error;
        EXPECT_EQ (metersOf (project->getTimeAxis()), c.expected);
    }

    // The import counts bars in the file's metre: in 3/4, tick 2400 is the third beat of bar 2.
    MidiBuilder midi;
    auto& sequence = midi.track();
    sequence.addEvent (timeSignature ({ 3, 2, 24, 8 }), 0);
    // This note runs ten ticks into the next, which is what brings up the overlap warning and with
    // it a bar and beat to check. In 3/4 bar 2 starts at tick 1440, and 960 ticks later is beat 3;
    // counted in 4/4 it would be beat 2.
    MidiBuilder::note (sequence, 1, 60, 2400, 2890);
    MidiBuilder::note (sequence, 1, 62, 2880, 3360);
    MidiProjectFormat format;
    ASSERT_NE (importAll (format, midi.bytes()), nullptr) << format.error;
    EXPECT_TRUE (format.warning.contains ("the first is in Track 1 at bar 2, beat 3.")) << format.warning;
}

// A hostile file may hold millions of tempo and meter changes: each is mapped once, not the map
// recounted for every one.
TEST (MidiProjectFormat, ManyTempoAndMeterChangesAreMappedInLinearWork)
{
    constexpr int changes = 3000;
    MidiBuilder midi;
    // All three tracks exist before any is filled, since the loop below writes to two of them in
    // turn and references from track() would not survive the later calls.
    for (int track = 0; track < 3; ++track)
        midi.track();
    for (int i = 0; i < changes; ++i)
    {
        // Neighbouring tempos differ by one microsecond a quarter and are equal once rounded to
        // two decimals of bpm, yet each is expected to keep its own mark.
        midi.tracks[0].addEvent (juce::MidiMessage::tempoMetaEvent (500000 + i), i * 480.0);
        // 3/4 and 4/4 alternate 1920 ticks apart. That is at least one whole measure of either, so
        // no two signatures fall into the same measure and the number of marks equals the number
        // of changes.
        midi.tracks[1].addEvent (timeSignature ({ (uint8_t) (3 + i % 2), 2, 24, 8 }), i * 1920.0);
    }
    MidiBuilder::note (midi.tracks[2], 1, 60, 0, 480);

    MidiProjectFormat format;
    // The counter is shared by all time axes and keeps running, so the work of this import is the
    // difference of two readings.
    const auto before = TimeAxis::getCacheWork();
    const auto project = importAll (format, midi.bytes());
    ASSERT_NE (project, nullptr) << format.error;
    // With 3000 tempos and 3000 signatures the limit is 12000, two units a change. Recounting the
    // map for each of 3000 changes would take about 3000 * 3000 / 2, or 4.5 million.
    EXPECT_LE (TimeAxis::getCacheWork() - before, (uint64_t) 4 * changes);
    EXPECT_EQ (project->getTimeAxis().getTempoMarks().size(), (size_t) changes);
    EXPECT_EQ (project->getTimeAxis().getMeasureMarks().size(), (size_t) changes);
}

//==============================================================================
namespace
{
// The group takes ownership of the note. The returned pointer is for further changes and is valid
// only while the group holds the note.
Note* addNote (NoteGroup& group, int64_t onset, int64_t duration, int32_t pitch, const char* lyric)
{
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = duration;
    note->pitch = pitch;
    note->lyrics = lyric;
    auto* added = note.get();
    group.addNote (std::move (note), -1, false);
    return added;
}
} // namespace

// The resolution has to put onsets and the sixteenth-long durations used here on whole ticks. 128
// does for sixteenths, at 32 ticks each, but a third of 128 is no whole number, so triplets need
// 192, with 64 ticks. One blick off the grid fits none of these and takes 1440.
TEST (MidiProjectFormat, ExportResolutionFollowsTheFinestGrid)
{
    struct Case
    {
        const char* what;
        std::vector<int64_t> onsets;
        int ticksPerQuarter;
    };
    const Case cases[] = {
        { "no notes", {}, 128 },
        { "sixteenths", { 0, Q / 4, 3 * Q / 4 }, 128 },
        { "eighth triplets", { 0, Q / 3, 2 * Q / 3 }, 192 },
        { "1/240 quarter", { Q / 240 }, 240 },
        { "one blick off", { Q + 1 }, 1440 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Project project;
        for (const auto onset : c.onsets)
            addNote (project.getTrack (0)->mainGroup, onset, Q / 4, 60, "a");
        EXPECT_EQ (MidiProjectFormat::writeMidiFile (project).getTimeFormat(), c.ticksPerQuarter);
    }
}

// Covers what an export must flatten: MIDI has neither note groups nor pitch offsets, so
// referenced notes are written at their shifted time and pitch. The instrumental track between the
// two singing ones must leave no track in the file.
TEST (MidiProjectFormat, ExportRoundTripsSingingTracksWithTheirTransposition)
{
    Project project;
    project.getTimeAxis().addTempoMark (false, TempoMark { 4 * Q, 90.0 });
    auto& first = *project.getTrack (0);
    first.mainRef.pitchOffset = -12;
    addNote (first.mainGroup, 0, Q, 72, "do");

    auto library = std::make_unique<NoteGroup> ("chorus");
    addNote (*library, 0, Q / 2, 60, "re");
    // The reference takes the group's address before the group is moved into the project. The move
    // passes on ownership only, so the pointer stays good as long as the project keeps the group.
    auto reference = std::make_unique<NoteGroupReference> (library.get(), false);
    reference->blickOffset = 2 * Q;
    reference->pitchOffset = 5;
    project.addNoteGroup (std::move (library), -1, false);
    first.addGroupReference (std::move (reference), 0, false);

    auto instrumental = std::make_unique<Track>();
    instrumental->mainRef.isInstrumental = true;
    project.addTrack (std::move (instrumental), -1, false);
    auto second = std::make_unique<Track>();
    addNote (second->mainGroup, Q, Q, 67, "mi");
    project.addTrack (std::move (second), -1, false);

    const ScratchFolder scratch;
    const auto file = scratch.file ("out.mid");
    MidiProjectFormat exporter;
    ASSERT_TRUE (ProjectFormat::saveProjectAs (exporter, project, file)) << exporter.error;

    MidiProjectFormat importer;
    ASSERT_TRUE (importer.readFile (file)) << importer.error;
    // The tempo map and two singing tracks; the instrumental one is not written.
    EXPECT_EQ (importer.midiFile.getNumTracks(), 3);
    // The tempo map has no notes and is not chosen.
    const auto imported = importer.createProject ({ false, true, true });
    ASSERT_NE (imported, nullptr) << importer.error;

    ASSERT_EQ (imported->getNumTracks(), 2);
    EXPECT_EQ (imported->getTrack (1)->name, "Track 3");
    const auto& one = imported->getTrack (0)->mainGroup;
    ASSERT_EQ (one.getNumNotes(), 2);
    // The main group's offset of -12 turns pitch 72 into 60. The chorus note, 60 at onset 0, comes
    // back as 65 at 2 * Q through the reference's offsets of 5 and 2 * Q.
    EXPECT_EQ (one.getNote (0)->pitch, 60);
    EXPECT_EQ (one.getNote (0)->lyrics, "do");
    EXPECT_EQ (one.getNote (1)->onset, 2 * Q);
    EXPECT_EQ (one.getNote (1)->duration, Q / 2);
    EXPECT_EQ (one.getNote (1)->pitch, 65);
    EXPECT_EQ (one.getNote (1)->lyrics, "re");
    EXPECT_EQ (imported->getTrack (1)->mainGroup.getNote (0)->lyrics, "mi");

    const auto& marks = imported->getTimeAxis().getTempoMarks();
    ASSERT_EQ (marks.size(), 2u);
    EXPECT_EQ (marks[1].position, 4 * Q);
    // A MIDI tempo is a whole number of microseconds a quarter. 90 bpm is 666666.67 and cannot be
    // stored exactly; the comparison holds because the import rounds to two decimals.
    EXPECT_EQ (marks[1].bpm, 90.0);
}

// An export re-imports with its metre, measure for measure, even where a measure starts off the
// grid of the notes (after a 1/1024 measure). A signature MIDI has no form for is left out, and
// the export says so.
TEST (MidiProjectFormat, ExportWritesTheTimeSignaturesItCanHold)
{
    Project project;
    auto& axis = project.getTimeAxis();
    // A new axis already has a mark at measure 0, so that one is edited while the later ones are
    // added.
    axis.editMeasureMark (false, MeasureMark { 0, 3, 4 });
    // A measure of 1/1024 lasts a 256th of a quarter, which at 1440 ticks a quarter would be 5.625
    // ticks. The 5/4 after it therefore starts between ticks unless the export chooses a finer
    // resolution.
    for (const auto& mark : { MeasureMark { 2, 6, 8 }, MeasureMark { 3, 1, 1024 }, MeasureMark { 4, 5, 4 }, MeasureMark { 6, 7, 3 } })
        ASSERT_GE (axis.addMeasureMark (false, mark), 0);
    addNote (project.getTrack (0)->mainGroup, 0, Q, 60, "la");

    const ScratchFolder scratch;
    const auto file = scratch.file ("metre.mid");
    MidiProjectFormat exporter;
    ASSERT_TRUE (exporter.save (project, file)) << exporter.error;
    // Bars in messages count from one, so the mark at measure 6 is named as bar 7.
    EXPECT_EQ (exporter.warning, "1 time signature has no form in a MIDI file and was left out; the first is 7/3 at bar 7.");

    MidiProjectFormat importer;
    const auto imported = ProjectFormat::loadProject (importer, file);
    ASSERT_NE (imported, nullptr) << importer.error;
    // 7/3 is absent and nothing stands after it, so leaving it out moves no other signature.
    EXPECT_EQ (metersOf (imported->getTimeAxis()), (Meters { { 0, 3, 4 }, { 2, 6, 8 }, { 3, 1, 1024 }, { 4, 5, 4 } }));
}

namespace
{
// When saving fails, project is null and warning holds the export's error instead, so a failed
// check can print it. When only the reading fails, warning is still the export's.
struct MidiReadBack
{
    juce::String warning;
    std::unique_ptr<Project> project;
};

MidiReadBack exportAndImportMidi (const Project& project)
{
    const ScratchFolder scratch;
    const auto file = scratch.file ("map.mid");
    MidiProjectFormat exporter;
    if (! exporter.save (project, file))
        return { exporter.error, nullptr };
    MidiProjectFormat importer;
    return { exporter.warning, ProjectFormat::loadProject (importer, file) };
}

// MIDI stores the numerator in one byte and the denominator as an exponent of two, so 300/4 and
// 7/3 both have no form.
bool midiHoldsSignature (const MeasureMark& mark)
{
    return mark.numerator <= 255 && juce::isPowerOfTwo (mark.denominator);
}

// Each signature the file holds comes back at its bar, from its time, or the export's warning
// names it with the bar it came back at; the count of those named is the count that moved.
int checkSignaturesComeBackOrAreNamed (const TimeAxis& original, const TimeAxis& imported, const juce::String& warning)
{
    int moved = 0;
    for (const auto& mark : original.getMeasureMarks())
    {
        if (! midiHoldsSignature (mark))
            continue;
        // The space at the end keeps "bar 1" from matching "bar 12", and the separators searched
        // for in front keep "2/4" from matching inside "12/4".
        const auto name = juce::String (mark.numerator) + "/" + juce::String (mark.denominator) + " at bar " + juce::String (mark.position + 1) + " ";
        const auto named = warning.contains (": " + name) || warning.contains ("; " + name);
        const auto* back = imported.findMeasureMark (mark.position);
        // The time has to agree as well as the bar number: a signature in the right bar that
        // starts at another moment counts as moved.
        if (back != nullptr && back->numerator == mark.numerator && back->denominator == mark.denominator && back->positionBlick == mark.positionBlick)
        {
            EXPECT_FALSE (named) << name << "came back in place\n" << warning;
            continue;
        }

        ++moved;
        // Looks up which imported bar contains the original start time, and derives from the mark
        // found there the words the warning should use. If the bar has no mark, or a different
        // signature, this one was lost; if it is the same bar, it can only differ in where it
        // starts.
        const auto measure = imported.getMeasureAt (mark.positionBlick);
        const auto* there = imported.findMeasureMark (measure);
        const auto where = there == nullptr || there->numerator != mark.numerator || there->denominator != mark.denominator
                               ? "falls in bar " + juce::String (measure + 1) + " and is lost"
                               : "comes back at bar " + juce::String (measure + 1) + (measure == mark.position ? " but starts earlier" : "");
        EXPECT_TRUE (warning.contains (name + where)) << name << where << "\n" << warning;
    }
    if (moved > 0)
        EXPECT_TRUE (warning.contains ("When the file is read, " + juce::String (moved) + " time signature")) << warning;
    else
        EXPECT_FALSE (warning.contains ("When the file is read")) << warning;
    return moved;
}

struct Meter
{
    int32_t measure, numerator, denominator;
};

// Returns nothing because ASSERT macros need a void function. A failure leaves this function but
// not the test that called it. Measure 0 always has a mark, so it is edited rather than added.
void setMeters (TimeAxis& axis, const std::vector<Meter>& meters)
{
    for (const auto& meter : meters)
    {
        const MeasureMark mark { meter.measure, meter.numerator, meter.denominator };
        if (meter.measure == 0)
            ASSERT_TRUE (axis.editMeasureMark (false, mark));
        else
            ASSERT_GE (axis.addMeasureMark (false, mark), 0);
    }
}
} // namespace

// The measures of a map the file holds come back bar for bar, also where their starts need a
// grid finer than 1,440 ticks a quarter (after measures of 1/256 to 1/1024, beside tuplets), and
// the notes with them. After a signature the file cannot hold, the measures are counted on in
// the one before, and the export names each signature that then comes back at another bar.
TEST (MidiProjectFormat, ExportedMetreComesBackBarForBarOrSaysWhereItMoved)
{
    {
        SCOPED_TRACE ("1/512, 4/4 at bar 2, 3/4 at bar 4 with a triplet and a septuplet");
        Project project;
        auto& axis = project.getTimeAxis();
        // A 1/512 measure is 1/128 of a quarter, so every later bar starts off the usual grids.
        // Together with the third and the seventh of a quarter below, no resolution under 128 * 3
        // * 7 = 2688 ticks puts all positions on whole ticks.
        setMeters (axis, { { 0, 1, 512 }, { 1, 4, 4 }, { 3, 3, 4 } });
        auto& group = project.getTrack (0)->mainGroup;
        const auto bar4 = axis.getBlickFromMeasure (3);
        addNote (group, bar4, Q / 3, 60, "a");
        addNote (group, bar4 + Q / 3, Q / 7, 62, "b");
        addNote (group, bar4 + Q / 3 + Q / 7, Q, 64, "c");

        const auto back = exportAndImportMidi (project);
        ASSERT_NE (back.project, nullptr) << back.warning;
        EXPECT_EQ (back.warning, "");
        EXPECT_EQ (metersOf (back.project->getTimeAxis()), metersOf (axis));
        const auto& notes = back.project->getTrack (0)->mainGroup;
        ASSERT_EQ (notes.getNumNotes(), 3);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (notes.getNote (i)->onset, group.getNote (i)->onset);
            EXPECT_EQ (notes.getNote (i)->duration, group.getNote (i)->duration);
        }
    }
    {
        SCOPED_TRACE ("7/3 at bar 3, then 4/4 at bar 4 and 3/4 at bar 6");
        Project project;
        // A 7/3 bar lasts 9 1/3 quarters, so the next 4/4 starts at 17 1/3. Without 7/3 the file
        // counts bars of four quarters, and that time lies in the fifth. The imported 4/4 then
        // starts at quarter 16, and the 3/4, at 25 1/3, falls into bar 7.
        setMeters (project.getTimeAxis(), { { 0, 4, 4 }, { 2, 7, 3 }, { 3, 4, 4 }, { 5, 3, 4 } });
        addNote (project.getTrack (0)->mainGroup, 0, Q, 60, "a");
        const auto back = exportAndImportMidi (project);
        ASSERT_NE (back.project, nullptr) << back.warning;
        EXPECT_EQ (back.warning, "1 time signature has no form in a MIDI file and was left out; the first is 7/3 at bar 3.\n"
                                 "When the file is read, 2 time signatures move: 4/4 at bar 4 comes back at bar 5; "
                                 "3/4 at bar 6 comes back at bar 7.");
        EXPECT_EQ (checkSignaturesComeBackOrAreNamed (project.getTimeAxis(), back.project->getTimeAxis(), back.warning), 2);
    }

    // Seeded random maps: metres down to x/1024, some with a signature the file cannot hold, and
    // notes on tuplet grids, some a blick off every grid.
    std::mt19937 random (132);
    const auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };
    int maps = 0, mapsThatMove = 0;
    for (int n = 0; n < 40; ++n, ++maps)
    {
        SCOPED_TRACE ("random map " + std::to_string (n));
        const auto withoutForm = n % 3 == 0;
        std::vector<Meter> meters;
        // Begins at measure 0 and steps on by one to three, so no measure is used twice. There are
        // at least two signatures, which the choice of one with a successor below relies on.
        for (int32_t measure = 0, count = pick (2, 7); (int) meters.size() < count; measure += pick (1, 3))
            meters.push_back ({ measure, pick (1, 12), 1 << pick (0, 10) });
        if (withoutForm)
        {
            // Never picks the last signature, so that at least one follows that may move.
            auto& meter = meters[(size_t) pick (0, (int) meters.size() - 2)];
            constexpr int32_t denominators[] = { 3, 5, 6, 7, 12 };
            if (pick (0, 3) == 0)
                meter.numerator = 300;
            else
                meter.denominator = denominators[pick (0, 4)];
        }

        Project project;
        auto& axis = project.getTimeAxis();
        setMeters (axis, meters);
        auto& group = project.getTrack (0)->mainGroup;
        for (int i = 0; i < 6; ++i)
        {
            const auto tuplet = pick (1, 7);
            const auto onset = axis.getBlickFromMeasure (pick (0, meters.back().measure + 1)) + pick (0, 5) * Q / tuplet;
            // About one note in ten starts a blick late, which no tick grid of the tuplets can
            // hold. The metre has to come back in place even then.
            addNote (group, onset + (pick (0, 9) == 0 ? 1 : 0), Q / tuplet, 60, "a");
        }

        const auto back = exportAndImportMidi (project);
        ASSERT_NE (back.project, nullptr) << back.warning;
        const auto moved = checkSignaturesComeBackOrAreNamed (axis, back.project->getTimeAxis(), back.warning);
        // The opposite is not required of a single map: a left-out 6/6 after 4/4 is as long as the
        // bars around it and moves nothing. The count over all maps, checked after the loop, makes
        // sure that moves do occur.
        if (! withoutForm)
        {
            EXPECT_EQ (moved, 0);
        }
        mapsThatMove += moved > 0 ? 1 : 0;
    }
    // The table holds maps whose signatures move.
    EXPECT_GT (mapsThatMove, maps / 10);
}

// A folder standing where the file should go makes the write fail without relying on file
// permissions.
TEST (MidiProjectFormat, AFailedExportIsReportedAndKeepsTheOldFile)
{
    Project project;
    const ScratchFolder scratch;
    const auto folder = scratch.file ("taken.mid");
    folder.createDirectory();
    MidiProjectFormat format;
    EXPECT_FALSE (format.save (project, folder));
    EXPECT_EQ (format.error, "Can't write the file '" + folder.getFullPathName() + "'.");

    // What stood there before stays.
    EXPECT_TRUE (folder.isDirectory());
}

// Legato files let each note run into the next; those notes are kept as they are but will not be
// sung, and the import says how many there are and where the first one starts.
TEST (MidiProjectFormat, OverlappingNotesAreKeptAndCountedInTheWarnings)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, double>> notes; // ticks at 480 a quarter, 4/4
        juce::String warning;
    };
    // An overlap counts the notes on both sides: 2400 to 2890 runs ten ticks into the one at 2880,
    // so two are reported, the first a beat after bar 2 begins at 1920. Notes that merely touch do
    // not count, and in the chord all three do.
    const Case cases[] = {
        { "touching notes", { { 0, 480 }, { 480, 960 } }, {} },
        { "one overlap in bar 2", { { 0, 480 }, { 2400, 2890 }, { 2880, 3360 }, { 3360, 3840 } },
          "2 notes overlap others and will not be sung; the first is in Track 1 at bar 2, beat 2. To sing them, select the notes and choose Modify > Remove Short Silences..." },
        { "a chord", { { 960, 1920 }, { 960, 1920 }, { 960, 1440 } },
          "3 notes overlap others and will not be sung; the first is in Track 1 at bar 1, beat 3. To sing them, select the notes and choose Modify > Remove Short Silences..." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiBuilder midi;
        auto& sequence = midi.track();
        // Each note gets its own pitch. On a shared pitch the next note-on would end the note
        // before it, and no overlap would be left to find.
        for (size_t i = 0; i < c.notes.size(); ++i)
            MidiBuilder::note (sequence, 1, 60 + (int) i, c.notes[i].first, c.notes[i].second);

        MidiProjectFormat format;
        const auto project = importAll (format, midi.bytes());
        ASSERT_NE (project, nullptr) << format.error;
        EXPECT_EQ (format.warning, c.warning);
        const auto& group = project->getTrack (0)->mainGroup;
        ASSERT_EQ (group.getNumNotes(), (int) c.notes.size());
        EXPECT_EQ (group.getNote (1)->duration, (int64_t) (c.notes[1].second - c.notes[1].first) * Q / 480);
    }

    // Imported beside tracks of those names, the track is numbered apart and the warning names it
    // as the studio will show it.
    MidiBuilder midi;
    auto& sequence = midi.track();
    MidiBuilder::note (sequence, 1, 60, 0, 490);
    MidiBuilder::note (sequence, 1, 62, 480, 960);
    MidiProjectFormat format;
    // The names have to be set before the import, which then takes the first free number: both
    // "Track 1" and "Track 1 (2)" are taken, so this becomes "Track 1 (3)".
    format.trackNamesInUse = { "Track 1", "Track 1 (2)" };
    const auto project = importAll (format, midi.bytes());
    ASSERT_NE (project, nullptr) << format.error;
    EXPECT_EQ (project->getTrack (0)->name, "Track 1 (3)");
    EXPECT_TRUE (format.warning.contains ("the first is in Track 1 (3) at bar 1, beat 1.")) << format.warning;
}

// A note held for hours is a stuck note, not singing: rendering it would fill gigabytes. It is
// left out, at the score's own tempo, and the import says so; the notes it covered are no longer
// overlapped.
TEST (MidiProjectFormat, NotesLongerThanTenMinutesAreLeftOutAndReported)
{
    struct Case
    {
        const char* what;
        double quartersPerMinute;
        std::vector<std::pair<double, double>> notes; // ticks at 480 a quarter, 4/4
        int kept;
        juce::String warning; // the tempo event makes the notes the file's second description
    };
    constexpr double quarter = 480.0;
    // At 120 quarters a minute, 1200 quarters are exactly ten minutes and still kept. At 60, 601
    // quarters are a second too long, though at 120 they would last about five minutes. The first
    // case also expects no overlap warning, since the note at 960 is covered only by the one left
    // out.
    const Case cases[] = {
        { "fourteen hours among short notes", 120.0, { { 0, 480 }, { 480, 480 + 100000 * quarter }, { 960, 1440 } }, 2,
          "1 note lasts longer than ten minutes and was left out; the first is in Track 2 at bar 1, beat 2." },
        { "ten minutes exactly", 120.0, { { 0, 1200 * quarter } }, 1, {} },
        { "the tempo decides", 60.0, { { 0, 480 }, { 480, 480 + 601 * quarter }, { 960, 960 + 700 * quarter } }, 1,
          "2 notes last longer than ten minutes and were left out; the first is in Track 2 at bar 1, beat 2." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiBuilder midi;
        auto& sequence = midi.track();
        sequence.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / c.quartersPerMinute)), 0.0);
        for (size_t i = 0; i < c.notes.size(); ++i)
            MidiBuilder::note (sequence, 1, 60 + (int) i, c.notes[i].first, c.notes[i].second);

        MidiProjectFormat format;
        const auto project = importAll (format, midi.bytes());
        ASSERT_NE (project, nullptr) << format.error;
        EXPECT_EQ (format.warning, c.warning);
        EXPECT_EQ (project->getTrack (0)->mainGroup.getNumNotes(), c.kept);
    }
}
