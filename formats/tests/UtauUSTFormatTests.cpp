/*
 * Checks how UtauUSTFormat turns UST text into notes and tempo marks, and how it writes a placed
 * note group back out. The import tests hand text straight to importProject and look at the
 * project, the warning or the error. The export tests build a project with one group placed by a
 * reference, export that reference, and compare either the text or the notes read back from the
 * written file. Times are in blicks: a tick is 1470000 of them and Q, a quarter, is 480 ticks, so
 * a length of 240 is Q / 2.
 */
#include "formats/UtauUSTFormat.h"
#include "formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
// Sections separated the way the tool writes them.
juce::String ust (std::initializer_list<const char*> lines)
{
    // The last line gets its line end too, which the exact comparison of exported text relies on.
    return juce::StringArray (lines.begin(), (int) lines.size()).joinIntoString ("\r\n") + "\r\n";
}

// Keeps the format beside the project it made, so that a test can read the format's warning after
// the import. A refused import leaves project null, so tests assert on it before calling group().
struct UstImport
{
    std::unique_ptr<Project> project;
    UtauUSTFormat format;
    const NoteGroup& group() const { return project->getTrack (0)->mainGroup; }
};

// The text is handed over directly, so no file has to exist at the path; it serves as the name
// that error messages quote.
std::unique_ptr<UstImport> importUst (const juce::String& text)
{
    auto result = std::make_unique<UstImport>();
    result->project = result->format.importProject (text, "/scores/song.ust");
    return result;
}

// Flattens the tempo marks to pairs of position in blicks and bpm, so that one comparison covers
// their number, order and values.
std::vector<std::pair<int64_t, double>> tempos (const Project& project)
{
    std::vector<std::pair<int64_t, double>> result;
    for (const auto& mark : project.getTimeAxis().getTempoMarks())
        result.emplace_back (mark.position, mark.bpm);
    return result;
}
} // namespace

// Positions come from adding up lengths, since a section states no onset. The rest makes no note
// but still takes its time, and what follows the track end is not read, so two of the four
// sections become notes.
TEST (UtauUSTFormat, ReadsNotesRestsAndTempoChangesUntilTheTrackEnds)
{
    const auto imported = importUst (ust ({ "[#VERSION]", "UST Version1.2", "[#SETTING]", "Tempo=140", "Tracks=1",
                                         "[#0000]", "Length=480", "Lyric=a", "NoteNum=60", "Tempo=150",
                                         "[#0001]", "Length=240", "Lyric=R", "NoteNum=60",
                                         "[#0002]", "Length=480", "Lyric=ka", "NoteNum=62.5", "Tempo=100",
                                         "[#TRACKEND]",
                                         "[#0003]", "Length=480", "Lyric=late", "NoteNum=64" }));
    ASSERT_NE (imported->project, nullptr);
    const auto& group = imported->group();
    ASSERT_EQ (group.getNumNotes(), 2);
    EXPECT_EQ (group.getNote (0)->lyrics, "a");
    EXPECT_EQ (group.getNote (0)->duration, Q);
    EXPECT_EQ (group.getNote (1)->lyrics, "ka");
    // 480 ticks of "a" and 240 of the rest come before it: 720 ticks, or Q + Q / 2.
    EXPECT_EQ (group.getNote (1)->onset, Q + Q / 2);
    // 62.5 is rounded to the nearest whole pitch, the half going up here.
    EXPECT_EQ (group.getNote (1)->pitch, 63);
    // The note's tempo at 0 is refused: the "#SETTING" one stands there first.
    EXPECT_EQ (tempos (*imported->project), (std::vector<std::pair<int64_t, double>> { { 0, 140.0 }, { Q + Q / 2, 100.0 } }));
    // The text names no time signature, yet the project has one measure mark, in four.
    ASSERT_EQ (imported->project->getTimeAxis().getMeasureMarks().size(), 1u);
    EXPECT_EQ (imported->project->getTimeAxis().getMeasureMarks()[0].numerator, 4);
    EXPECT_TRUE (imported->format.warning.isEmpty());
}

TEST (UtauUSTFormat, ValuesAreReadLeniently)
{
    // One section and what it should become. When isNote is false the duration and pitch are not
    // compared, and a null noteNumber leaves the "NoteNum" line out altogether.
    struct Case
    {
        const char* length;
        const char* lyric;
        const char* noteNumber;
        bool isNote;
        int64_t duration;
        int32_t pitch;
    };
    // Half a tick is 735000 blicks. A length that is no number counts as 0 and still gives a note,
    // and a leading space before a number does no harm. Halves round away from zero: 60.5 gives 61
    // and -0.5 gives -1. "R" and "r" are rests, but " R" is a lyric that keeps its space, and a
    // section without a note number gives no note.
    const Case cases[] = {
        { "240", "a", "60", true, Q / 2, 60 },
        { "0.5", "a", "60", true, 735000, 60 },
        { "abc", "a", "60", true, 0, 60 },
        { " 480", "a", "60.5", true, Q, 61 },
        { "480", "a", "-0.5", true, Q, -1 },
        { "480", "R", "60", false, 0, 0 },
        { "480", "r", "60", false, 0, 0 },
        { "480", " R", "60", true, Q, 60 },
        { "480", "a", nullptr, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " " + c.lyric + " " + (c.noteNumber != nullptr ? c.noteNumber : "none"));
        // These lines end in a bare LF, where ust() writes CRLF, so both kinds of line end are
        // covered by the import tests.
        juce::String text = "[#0000]\nLength=" + juce::String (c.length) + "\nLyric=" + c.lyric + "\n";
        if (c.noteNumber != nullptr)
            text << "NoteNum=" << c.noteNumber << "\n";
        const auto imported = importUst (text);
        ASSERT_NE (imported->project, nullptr);
        ASSERT_EQ (imported->group().getNumNotes(), c.isNote ? 1 : 0);
        if (c.isNote)
        {
            EXPECT_EQ (imported->group().getNote (0)->duration, c.duration);
            EXPECT_EQ (imported->group().getNote (0)->pitch, c.pitch);
            EXPECT_EQ (imported->group().getNote (0)->lyrics, c.lyric);
        }
        // With no "[#SETTING]" section, the project stands at 120 bpm from position 0.
        EXPECT_EQ (tempos (*imported->project), (std::vector<std::pair<int64_t, double>> { { 0, 120.0 } }));
    }
}

// A section missing one of the two entries gives no note, but reading goes on. If the length is
// there, its time still passes; if the length is missing, there is nothing to add.
TEST (UtauUSTFormat, SectionsWithoutLengthOrLyricAreSkippedAndNamedNotEndingTheScore)
{
    // An unquoted second "=" costs [#0001] its lyric, while the quoted one in [#0002] is kept,
    // quotes included. The "Length", "Lyric" and "NoteNum" under "[#0004] " land in [#0003],
    // giving it the length it lacked and replacing its "x" and 63.
    const auto imported = importUst (ust ({ "[#SETTING]", "Tracks=1",
                                         "[#0000]", "Length=480", "Lyric=a", "NoteNum=60",
                                         "[#0001]", "Length=480", "Lyric=a=b", "NoteNum=61",
                                         "[#0002]", "Length=480", "Lyric=\"a=b\"", "NoteNum=62",
                                         "[#0003]", "Lyric=x", "NoteNum=63",
                                         "[#0004] ", "Length=480", "Lyric=y", "NoteNum=64",
                                         "[#0005]", "Lyric=z", "NoteNum=65",
                                         "[#0006]", "Length=480", "Lyric=end", "NoteNum=66" }));
    ASSERT_NE (imported->project, nullptr);
    const auto& group = imported->group();
    ASSERT_EQ (group.getNumNotes(), 4);
    // The section that lost its lyric line keeps the notes after it in time.
    EXPECT_EQ (group.getNote (1)->lyrics, "\"a=b\"");
    // "a" and the skipped [#0001] take 480 ticks each, so this note starts at 960.
    EXPECT_EQ (group.getNote (1)->onset, 2 * Q);
    // A header with a trailing space is no header: its lines fall into the section before it.
    EXPECT_EQ (group.getNote (2)->lyrics, "y");
    EXPECT_EQ (group.getNote (2)->onset, 3 * Q);
    EXPECT_EQ (group.getNote (3)->lyrics, "end");
    // [#0005] has no length and takes no time, so "end" follows "y" directly: 3 * Q + Q.
    EXPECT_EQ (group.getNote (3)->onset, 4 * Q);
    // Only the two sections that gave no note are named. [#0003] is not among them, because the
    // lines that fell into it completed it.
    EXPECT_EQ (imported->format.warning, "[#SETTING] has no \"Tempo\"; the sections after it were read all the same.\n"
                                         "Sections without \"Length\" or \"Lyric\" were skipped: [#0001], [#0005].");
}

TEST (UtauUSTFormat, AHeaderWithoutTempoIsReadPastAndSaidSo)
{
    const auto imported = importUst (ust ({ "[#SETTING]", "Tracks=1", "[#0000]", "Length=480", "Lyric=a", "NoteNum=60", "Tempo=90" }));
    ASSERT_NE (imported->project, nullptr);
    EXPECT_EQ (imported->group().getNumNotes(), 1);
    // Nothing holds position 0 before the note does, so its tempo of 90 is taken there, unlike in
    // a score whose header gives a tempo.
    EXPECT_EQ (tempos (*imported->project), (std::vector<std::pair<int64_t, double>> { { 0, 90.0 } }));
    EXPECT_EQ (imported->format.warning, "[#SETTING] has no \"Tempo\"; the sections after it were read all the same.");
}

TEST (UtauUSTFormat, UnreadableFilesAreRefused)
{
    struct Case
    {
        juce::String text;
        const char* message;
    };
    // Empty text is reported like a file that could not be opened; text that has lines but no
    // header other than empty brackets gets the parse message.
    const Case cases[] = {
        { "", "Failed to open file '/scores/song.ust'." },
        { "Length=480\nLyric=a\n[]\n", "Failed to parse the UST file." },
    };
    for (const auto& c : cases)
    {
        // A new format for each case, so that the error compared belongs to this text and not to
        // the one before.
        UtauUSTFormat format;
        EXPECT_EQ (format.importProject (c.text, "/scores/song.ust"), nullptr);
        EXPECT_EQ (format.error, c.message);
    }

    // The same refusal by way of a real path: here loadProject does the reading, and the message
    // quotes the full path it was given.
    const ScratchFolder scratch;
    UtauUSTFormat format;
    EXPECT_EQ (ProjectFormat::loadProject (format, scratch.file ("missing.ust")), nullptr);
    EXPECT_EQ (format.error, "Failed to open file '" + scratch.file ("missing.ust").getFullPathName() + "'.");
}

//==============================================================================
namespace
{
// A project with one empty group, placed on the first track by a reference with its own time and
// pitch offset. The tests fill the group through add() and export the reference.
struct PlacedGroup
{
    PlacedGroup (int64_t offset, int32_t pitchOffset)
    {
        auto group = std::make_unique<NoteGroup> ("g");
        // The reference is made from the group's raw pointer before the group is moved into the
        // project. Moving a unique_ptr does not move what it points to, so the target stays the
        // same object.
        auto placed = std::make_unique<NoteGroupReference> (group.get(), false);
        placed->blickOffset = offset;
        placed->pitchOffset = pitchOffset;
        project.addNoteGroup (std::move (group), -1, false);
        // Taken before the move below, after which `placed` is empty. The track holds the
        // reference from then on, so this pointer is good as long as the project lives.
        reference = placed.get();
        project.getTrack (0)->addGroupReference (std::move (placed), 0, false);
    }

    // Onset and pitch are those inside the group; the reference's offsets are added on export.
    // With an offset of Q, a note added at 0 is written at 480 ticks.
    void add (int64_t onset, int64_t duration, const char* lyric, int32_t pitch)
    {
        auto note = std::make_unique<Note>();
        note->onset = onset;
        note->duration = duration;
        note->lyrics = lyric;
        note->pitch = pitch;
        reference->getTarget()->addNote (std::move (note), -1, false);
    }

    Project project;
    NoteGroupReference* reference;
};

// The export written to a file and read back by the studio's own reader; `warning` is the export's.
struct ReadBack
{
    explicit ReadBack (const PlacedGroup& placed)
    {
        const ScratchFolder scratch;
        const auto file = scratch.file ("out.ust");
        UtauUSTFormat exporter;
        // EXPECT rather than ASSERT, because the fatal kind returns from the function it stands in
        // and cannot be used in a constructor.
        EXPECT_TRUE (exporter.exportGroupReference (*placed.reference, file)) << exporter.error;
        warning = exporter.warning;
        text = file.loadFileAsString();
        // A second format does the reading, so that nothing from the import gets into the
        // exporter's warning.
        UtauUSTFormat importer;
        project = ProjectFormat::loadProject (importer, file);
        EXPECT_NE (project, nullptr) << importer.error;
    }

    const NoteGroup& group() const { return project->getTrack (0)->mainGroup; }

    juce::String warning, text;
    std::unique_ptr<Project> project;
};
} // namespace

TEST (UtauUSTFormat, ExportWritesOffsetTranspositionRestsAndTempoChanges)
{
    // The reference starts everything a quarter later and two semitones higher: a rest of 480
    // ticks comes first, and 60, 62, 64 are written as 62, 64, 66. The rests keep note number 60
    // untransposed.
    PlacedGroup placed (Q, 2);
    // The mark lies at 2.75 quarters, inside "i", which sounds from 2.5 to about 2.83. A tempo
    // belongs to a section and takes effect at its start, so it is written with the next one, "u",
    // and with three decimals.
    placed.project.getTimeAxis().addTempoMark (false, TempoMark { 2 * Q + Q * 3 / 4, 123.4567 });
    placed.add (0, Q, "a", 60);
    placed.add (Q + Q / 2, Q / 3, "i", 62);
    placed.add (Q + Q / 2 + Q / 3, 2 * Q, "u", 64);

    const auto text = UtauUSTFormat::writeGroupReference (*placed.reference, placed.project);
    // The text in memory has LF line ends, hence the replacement; the CRLF appears once it is
    // written to a file, as the check on "[#1]" below shows.
    EXPECT_EQ (text, ust ({ "[#VERSION]", "UST Version1.2", "Charset=UTF-8", "[#SETTING]", "Tempo=120", "Tracks=1", "VoiceDir=",
                            "[#0]", "Lyric=R", "NoteNum=60", "Length=480",
                            "[#1]", "Lyric=a", "NoteNum=62", "Length=480",
                            "[#2]", "Lyric=R", "NoteNum=60", "Length=240",
                            "[#3]", "Lyric=i", "NoteNum=64", "Length=160",
                            "[#4]", "Lyric=u", "NoteNum=66", "Length=960", "Tempo=123.457",
                            "[#5]", "Lyric=R", "NoteNum=60", "Length=480" })
                        .replace ("\r\n", "\n"));

    // Read back, the notes sound where and at the pitch the reference placed them.
    const ScratchFolder scratch;
    const auto file = scratch.file ("out.ust");
    UtauUSTFormat exporter;
    ASSERT_TRUE (exporter.exportGroupReference (*placed.reference, file));
    EXPECT_TRUE (file.loadFileAsString().contains ("[#1]\r\nLyric=a\r\n"));

    UtauUSTFormat importer;
    const auto project = ProjectFormat::loadProject (importer, file);
    ASSERT_NE (project, nullptr) << importer.error;
    const auto& group = project->getTrack (0)->mainGroup;
    // The rests that filled the gaps come back as time alone, so the count is that of the source
    // notes.
    ASSERT_EQ (group.getNumNotes(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto& source = *placed.reference->getTarget()->getNote (i);
        EXPECT_EQ (group.getNote (i)->onset, source.onset + Q);
        EXPECT_EQ (group.getNote (i)->duration, source.duration);
        EXPECT_EQ (group.getNote (i)->pitch, source.pitch + 2);
        EXPECT_EQ (group.getNote (i)->lyrics, source.lyrics);
    }
}

TEST (UtauUSTFormat, ExportEdgeCases)
{
    // Keeps only the lyric and length lines, in the order of the text, so that the cases below
    // compare the sequence of notes and rests without the header, numbers and pitches.
    const auto notesOf = [] (const juce::String& text) {
        juce::StringArray sections;
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("Lyric=") || line.startsWith ("Length="))
                sections.add (line);
        return sections.joinIntoString (" ");
    };

    PlacedGroup empty (0, 0);
    // A group without notes still gives one section, the rest of 480 ticks that also closes the
    // other scores here.
    EXPECT_EQ (notesOf (UtauUSTFormat::writeGroupReference (*empty.reference, empty.project)), "Lyric=R Length=480");

    // The format holds no overlap: a note ends where the next begins, so that the next keeps its onset.
    PlacedGroup overlapping (0, 0);
    // "b" starts at 240 ticks, so "a" is cut from 480 to 240, while "b" keeps its full 480.
    overlapping.add (0, Q, "a", 60);
    overlapping.add (Q / 2, Q, "b", 60);
    juce::String told;
    EXPECT_EQ (notesOf (UtauUSTFormat::writeGroupReference (*overlapping.reference, overlapping.project, &told)),
               "Lyric=a Length=240 Lyric=b Length=480 Lyric=R Length=480");
    EXPECT_EQ (told, "1 note overlaps the next and ends at its onset.");

    PlacedGroup offGrid (0, 0);
    // 3675000 blicks are 2.5 ticks: a length off the tick grid is written as a fraction, not
    // rounded to a whole tick.
    offGrid.add (0, 3675000, "a", 60);
    EXPECT_EQ (notesOf (UtauUSTFormat::writeGroupReference (*offGrid.reference, offGrid.project)), "Lyric=a Length=2.5 Lyric=R Length=480");

    // Whole ticks are written in full, however long the note.
    PlacedGroup held (0, 0);
    // Seven digits are enough to tell: cut to six significant ones, the length would read
    // 1.23457e+06.
    held.add (0, 1234567 * (Q / 480), "a", 60);
    EXPECT_EQ (notesOf (UtauUSTFormat::writeGroupReference (*held.reference, held.project)), "Lyric=a Length=1234567 Lyric=R Length=480");
}

TEST (UtauUSTFormat, AnExportedGroupWithOverlapsReadsBackWithEveryOnsetInPlace)
{
    PlacedGroup placed (Q, 0);
    // A long note holding two short ones, a chain of overlaps, and two notes with one onset.
    const struct
    {
        int64_t onset, duration;
        const char* lyric;
    } notes[] = {
        { 0, 4 * Q, "a" }, { Q, Q / 2, "b" }, { 2 * Q, Q / 2, "c" },
        { 5 * Q, Q + Q / 3, "d" }, { 6 * Q, Q, "e" }, { 6 * Q + Q / 2, Q, "f" },
        { 9 * Q, Q, "g" }, { 9 * Q, 2 * Q, "h" }, { 12 * Q, Q, "i" },
    };
    // "a", "d" and "e" reach past the onset after theirs and make the three cut notes; "b" ends
    // before "c" and does not count. "g" shares its onset with "h" and is the one left out.
    for (const auto& n : notes)
        placed.add (n.onset, n.duration, n.lyric, 60);

    const ScratchFolder scratch;
    const auto file = scratch.file ("overlaps.ust");
    UtauUSTFormat exporter;
    ASSERT_TRUE (exporter.exportGroupReference (*placed.reference, file));
    EXPECT_EQ (exporter.warning, "3 notes overlap the next and end at its onset. 1 note starts with the next and is left out.");

    UtauUSTFormat importer;
    const auto project = ProjectFormat::loadProject (importer, file);
    ASSERT_NE (project, nullptr) << importer.error;
    const auto& group = project->getTrack (0)->mainGroup;
    const auto& source = *placed.reference->getTarget();
    ASSERT_EQ (group.getNumNotes(), source.getNumNotes() - 1);
    // i walks the source and j the notes read back. j moves on only for notes that were kept, so
    // the two stay paired after "g" is passed over.
    for (int i = 0, j = 0; i < source.getNumNotes(); ++i)
    {
        const auto& original = *source.getNote (i);
        if (i + 1 < source.getNumNotes() && source.getNote (i + 1)->onset == original.onset)
            continue;
        SCOPED_TRACE (original.lyrics);
        const auto& read = *group.getNote (j++);
        EXPECT_EQ (read.lyrics, original.lyrics);
        EXPECT_EQ (read.onset, original.onset + Q);
        // A kept note ends at its own end or at the next onset, whichever comes first: "a" would
        // end at 4 * Q but is cut at Q, which the offset turns into 2 * Q. The last note has no
        // next one and keeps its end.
        const auto next = i + 1 < source.getNumNotes() ? source.getNote (i + 1)->onset : original.getEnd();
        EXPECT_EQ (read.getEnd(), std::min (original.getEnd(), next) + Q);
    }
}

TEST (UtauUSTFormat, AFailedExportSaysSoAndLeavesNoFile)
{
    PlacedGroup placed (0, 0);
    const ScratchFolder scratch;
    // A folder stands where the file should go, so the write must fail; the folder itself must
    // still be there afterwards.
    const auto folder = scratch.file ("taken");
    folder.createDirectory();

    UtauUSTFormat format;
    EXPECT_FALSE (format.exportGroupReference (*placed.reference, folder));
    EXPECT_EQ (format.error, "Failed to write file.");
    EXPECT_TRUE (folder.isDirectory());
}

// Read back, every note starts and ends where the group placed it, to the blick, however many
// notes of lengths no whole number of ticks come before it.
TEST (UtauUSTFormat, AnExportedGroupOfTupletsReadsBackWithEveryOnsetInPlace)
{
    // A group to export, built by `fill` on a reference placed at `offset`. firstLength is the
    // first section's length, which is a rest's when the offset leaves a gap: Q / 5 is 96 ticks.
    struct Case
    {
        const char* what;
        int64_t offset;
        std::function<void (PlacedGroup&)> fill;
        const char* firstLength; // as written
    };
    // Q / 7 is 100800000 blicks, but 68.571429 ticks come to about 0.63 more; left to add up,
    // seventy of those would drift by some 44 blicks. Q / 11 is not a whole number of blicks, so
    // each duration there is the difference of two rounded-down onsets, which makes the notes
    // touch without gap or overlap.
    const Case cases[] = {
        { "70 septuplets", 0, [] (PlacedGroup& p) { for (int i = 0; i < 70; ++i) p.add (i * Q / 7, Q / 7, "la", 60); }, "68.571429" },
        { "undecuplets rounded to the blick, after an offset of a quintuplet", Q / 5,
          [] (PlacedGroup& p) { for (int i = 0; i < 33; ++i) p.add (i * Q / 11, (i + 1) * Q / 11 - i * Q / 11, "la", 60); }, "96" },
        { "a note of 123,456.7 ticks, then septuplets after rests",
          0,
          [] (PlacedGroup& p) {
              // A tenth of a tick is 147000 blicks, so this note is exactly 123456.7 ticks long.
              // The rest after it, up to 200000 quarters, is 95876543.3 ticks.
              p.add (0, 1234567 * UtauUSTFormat::blicksPerTick / 10, "held", 60);
              for (int i = 0; i < 7; ++i)
                  p.add (200000 * Q + i * 2 * Q / 7, Q / 7, "la", 60);
          },
          "123456.7" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlacedGroup placed (c.offset, 0);
        c.fill (placed);
        const ReadBack read (placed);
        EXPECT_TRUE (read.text.contains ("Length=" + juce::String (c.firstLength) + "\r\n"));
        const auto& source = *placed.reference->getTarget();
        ASSERT_EQ (read.group().getNumNotes(), source.getNumNotes());
        for (int i = 0; i < source.getNumNotes(); ++i)
        {
            SCOPED_TRACE (i);
            // Compared without tolerance: one blick off, at the start or the end, fails.
            EXPECT_EQ (read.group().getNote (i)->onset, source.getNote (i)->onset + c.offset);
            EXPECT_EQ (read.group().getNote (i)->getEnd(), source.getNote (i)->getEnd() + c.offset);
        }
        // Fractional lengths are no loss worth telling, since the notes come back exactly.
        EXPECT_EQ (read.warning, "");
    }
}

// What the format cannot hold is said; notes that only touch (legato) are held as they are.
TEST (UtauUSTFormat, AnExportSaysWhatItCouldNotKeep)
{
    struct Case
    {
        const char* what;
        int64_t offset;
        std::vector<std::pair<int64_t, int64_t>> notes; // onset, duration
        juce::String warning;
        int64_t moved = 0; // how much later every note reads back
    };
    // A negative start cannot be written, as time is counted from 0. With an offset of -Q - Q / 7
    // the first note lies 480 + 68.571429 ticks before it, so all notes are written that much
    // later and the first reads back at 0. A note that merely begins before 0 moves the whole
    // group too, instead of being cut.
    const Case cases[] = {
        { "legato", 0, { { 0, Q }, { Q, Q / 7 }, { Q + Q / 7, Q } }, "" },
        { "apart", Q, { { 0, Q }, { 2 * Q, Q } }, "" },
        { "overlapping", 0, { { 0, Q }, { Q / 2, Q }, { 2 * Q, Q } }, "1 note overlaps the next and ends at its onset." },
        { "one onset", 0, { { 0, Q }, { 0, 2 * Q }, { 2 * Q, Q } }, "1 note starts with the next and is left out." },
        { "before 0", -Q - Q / 7, { { 0, Q }, { Q, Q } },
          "The notes start 548.571429 ticks before 0, where the file starts: they are written as much later.", Q + Q / 7 },
        { "reaching over 0", -Q / 2, { { 0, Q }, { Q, Q } },
          "The notes start 240 ticks before 0, where the file starts: they are written as much later.", Q / 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlacedGroup placed (c.offset, 0);
        for (const auto& [onset, duration] : c.notes)
            placed.add (onset, duration, "la", 60);
        const ReadBack read (placed);
        EXPECT_EQ (read.warning, c.warning);
        // Whatever was cut or left out, the notes kept start where they were placed, or all move alike.
        const auto& source = *placed.reference->getTarget();
        for (int i = 0, j = 0; i < source.getNumNotes(); ++i)
        {
            // Of two notes with one onset the earlier in the group is left out, so it has no
            // counterpart and j must stay where it is.
            if (i + 1 < source.getNumNotes() && source.getNote (i + 1)->onset == source.getNote (i)->onset)
                continue;
            // Stops the test before getNote is asked for an index past the notes read back.
            ASSERT_LT (j, read.group().getNumNotes());
            EXPECT_EQ (read.group().getNote (j++)->onset, source.getNote (i)->onset + c.offset + c.moved);
        }
    }
}
