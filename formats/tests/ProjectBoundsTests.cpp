// Every way a project comes in from a file holds the bounds the project reader holds, and the
// studio writes nothing its reader would refuse.
#include "formats/CCSProjectFormat.h"
#include "formats/MidiProjectFormat.h"
#include "formats/QLAProjectFormat.h"
#include "formats/UtauUSTFormat.h"
#include "formats/VPRProjectFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "formats/tests/ImportTestSupport.h"
#include "model/ProjectBounds.h"
#include "model/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
// Joins once at the end, so a long score is not copied again for each element. The element
// function gets the index, from 0, so that ids can differ; the separator stands only between
// elements.
juce::String repeated (int count, const std::function<juce::String (int)>& element, const char* separator = "")
{
    juce::StringArray elements;
    for (int i = 0; i < count; ++i)
        elements.add (element (i));
    return elements.joinIntoString (separator);
}

// Tracks of one note each.
std::unique_ptr<Project> projectOfTracks (int count)
{
    auto project = std::make_unique<Project>(); // holds one track
    // Tops up from the one track a new project has, so a count of 1 adds none.
    while (project->getNumTracks() < count)
        project->addTrack (std::make_unique<Track>(), -1, false);
    for (int i = 0; i < count; ++i)
    {
        auto note = std::make_unique<Note>();
        note->duration = Q;
        note->pitch = 60;
        note->lyrics = "la";
        project->getTrack (i)->mainGroup.addNote (std::move (note), -1, false);
    }
    return project;
}

// A score as the studio's MIDI export lays it out (the export itself refuses one beyond the bounds).
juce::MemoryBlock midiOfTracks (int count)
{
    juce::MemoryOutputStream stream;
    // Type 1 keeps the tracks of a MIDI file apart, so that the importer has count tracks to find.
    MidiProjectFormat::writeMidiFile (*projectOfTracks (count)).writeTo (stream, 1);
    return stream.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the file holds the text alone.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

// Each maker turns a count into the smallest score with that many tracks or notes, so that the
// count is the only thing wrong with the score at bound + 1. The importer must then give no
// project and the very message of the bound that was crossed.
TEST (ProjectBounds, EveryImporterRefusesAScoreBeyondWhatAProjectMayHoldSayingWhich)
{
    const auto vsqx = [] (int tracks) { return bytesOf ("<vsq3>" + juce::String::repeatedString ("<vsTrack/>", tracks) + "</vsq3>"); };
    const auto ccs = [] (int tracks) {
        // Each group gets an id of its own, g0, g1 and so on, so that no two tracks share one.
        return bytesOf ("<Scenario><Sequence><Scene><Units/><Groups>"
                        + repeated (tracks, [] (int i) { return "<Group Category=\"SingerSong\" Id=\"g" + juce::String (i) + "\"/>"; })
                        + "</Groups></Scene></Sequence></Scenario>");
    };
    const auto vpr = [] (int tracks) {
        // JSON allows no comma after the last element, so tracks - 1 elements carry one and the
        // last is written apart: 3 tracks give two with a comma and one without. The count must be
        // at least 1.
        return zipOf ({ { "Project/sequence.json", R"({"masterTrack":{"tempo":{},"timeSig":{}},"tracks":[)" + juce::String::repeatedString (R"({"parts":[]},)", tracks - 1) + R"({"parts":[]}]})" } });
    };
    // Every track has a mixer, since one without it is refused for that reason and the bound's
    // message would not be the one seen.
    const auto qla = [] (int tracks) { return bytesOf (R"({"tracks":[)" + juce::String::repeatedString (R"({"mixer":{}},)", tracks - 1) + R"({"mixer":{}}]})"); };
    const auto qlp = [] (int tracks) { return bytesOf (R"({"tracks":[)" + juce::String::repeatedString ("{},", tracks - 1) + "{}]}"); };
    // A UST score is one run of notes, so its case is held to the bound of notes in a group and
    // not to that of tracks.
    const auto ust = [] (int notes) {
        return bytesOf ("[#SETTING]\nTempo=120\n"
                        + repeated (notes, [] (int i) { return "[#" + juce::String (i) + "]\nLength=480\nLyric=a\nNoteNum=60\n"; }));
    };
    const auto tracksBound = ProjectBounds::maximumTracks, notesBound = ProjectBounds::maximumNotesPerGroup;
    struct Case
    {
        const char* what;
        // The format is a template argument of importFile, so each row wraps its call in a lambda
        // to give the table one function type.
        std::function<Imported (const juce::MemoryBlock&)> import;
        std::function<juce::MemoryBlock (int)> score;
        int bound;
        juce::String error;
        bool within = false; // the score at the bound is read too (where the importer counts for itself)
    };
    const Case cases[] = {
        { "project", [] (const auto& b) { return importFile<QLPProjectFormat> ("p.qlp", b); }, qlp, tracksBound, ProjectBounds::tooManyTracks(), true },
        { "MIDI", [] (const auto& b) { return importFile<MidiProjectFormat> ("s.mid", b); }, midiOfTracks, tracksBound, ProjectBounds::tooManyTracks(), true },
        { "VSQX", [] (const auto& b) { return importFile<VSQXProjectFormat> ("s.vsqx", b); }, vsqx, tracksBound, ProjectBounds::tooManyTracks() },
        { "CCS", [] (const auto& b) { return importFile<CCSProjectFormat> ("s.ccs", b); }, ccs, tracksBound, ProjectBounds::tooManyTracks() },
        { "VPR", [] (const auto& b) { return importFile<VPRProjectFormat> ("s.vpr", b); }, vpr, tracksBound, ProjectBounds::tooManyTracks() },
        { "QLA", [] (const auto& b) { return importFile<QLAProjectFormat> ("s.qla", b); }, qla, tracksBound, ProjectBounds::tooManyTracks() },
        { "UST", [] (const auto& b) { return importFile<UtauUSTFormat> ("s.ust", b); }, ust, notesBound, ProjectBounds::tooManyNotesInAGroup() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.within)
        {
            // The bound itself is still allowed; a check that refused one track too early would
            // fail here.
            const auto within = c.import (c.score (c.bound));
            EXPECT_NE (within.project, nullptr) << within.error;
        }
        // One more than the bound is the smallest score that must be refused.
        const auto beyond = c.import (c.score (c.bound + 1));
        EXPECT_EQ (beyond.project, nullptr);
        EXPECT_EQ (beyond.error, c.error);
    }
}

TEST (ProjectBounds, ASaveBeyondTheBoundsWritesNothingAndKeepsTheFileWhileOneWithinReopens)
{
    const ScratchFolder scratch;
    const auto file = scratch.write ("song.qlp", "the earlier save");
    QLPProjectFormat refused;
    // The file already exists, so a refusal that came only after opening it for writing would show
    // in its content below.
    EXPECT_FALSE (refused.save (*projectOfTracks (ProjectBounds::maximumTracks + 1), file));
    EXPECT_EQ (refused.error, ProjectBounds::tooManyTracks());
    EXPECT_EQ (file.loadFileAsString(), "the earlier save");
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";

    QLPProjectFormat saved;
    // Saves over the same file that the refused save left alone, this time with as many tracks as
    // are allowed.
    ASSERT_TRUE (saved.save (*projectOfTracks (ProjectBounds::maximumTracks), file)) << saved.error;
    QLPProjectFormat reader;
    const auto reopened = ProjectFormat::loadProject (reader, file);
    ASSERT_NE (reopened, nullptr) << reader.error;
    EXPECT_EQ (reopened->getNumTracks(), ProjectBounds::maximumTracks);
}

// A track of a MIDI file holds the notes of every group its track places: an export the importer
// would refuse is not written.
TEST (ProjectBounds, AMidiExportTheStudioCouldNotImportAgainWritesNothing)
{
    Project project;
    auto verse = std::make_unique<NoteGroup> ("verse");
    // Stops at half the bound plus one, so one placement fits and two do not: with a bound of 10
    // the group holds 6 notes, and placed twice the track has 12.
    while (verse->getNumNotes() <= ProjectBounds::maximumNotesPerGroup / 2)
    {
        auto note = std::make_unique<Note>();
        // Each onset is the number of notes so far times Q, so the notes follow one another
        // without overlap and each insertion lands at the end.
        note->onset = verse->getNumNotes() * Q;
        note->duration = Q;
        verse->insertNoteSorted (std::move (note));
    }
    // Taken before the move empties the pointer; the project owns the group from then on, and both
    // references below point at it.
    auto* group = verse.get();
    project.addNoteGroup (std::move (verse), -1, false);
    auto& track = *project.getTrack (0);
    // The same group is placed at 0 and at 2^40, so its notes are stored once in the project but
    // written twice into the MIDI track.
    for (const auto offset : { int64_t { 0 }, int64_t { 1 } << 40 })
    {
        auto placed = std::make_unique<NoteGroupReference> (group, false);
        placed->blickOffset = offset;
        track.addGroupReference (std::move (placed), 0, false);
    }

    const ScratchFolder scratch;
    const auto file = scratch.file ("twice.mid");
    MidiProjectFormat twice;
    EXPECT_FALSE (twice.save (project, file));
    // The message is in the tense for a file not yet written, unlike the one the importer gives
    // for a file it has read.
    EXPECT_EQ (twice.error, ProjectBounds::tooManyNotesInAGroup (ProjectBounds::Tense::wouldHold));
    EXPECT_FALSE (file.exists());

    // With one placement left the track has half the bound plus one, and the same project can be
    // exported.
    track.removeGroupReference (1, false);
    MidiProjectFormat once;
    EXPECT_TRUE (once.save (project, file)) << once.error;
}

// Every group a project owns counts toward its notes in all, the library's and the tracks' own:
// a project at the bound is within it, and one note more is refused before anything is written.
TEST (ProjectBounds, TheProjectsNotesCountEveryGroupItOwns)
{
    struct Case
    {
        const char* what;
        int64_t inLibrary; // the rest in tracks' own groups
    };
    // The three splits add up to the same total, so a count that passed over the library or the
    // tracks' own groups would fall short in at least one of them.
    const Case cases[] = {
        { "in the library", ProjectBounds::maximumNotes },
        { "in tracks' own groups", 0 },
        { "in both", ProjectBounds::maximumNotes / 2 + 1 },
    };
    const project_test::NoteSupply supply;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Project project;
        supply.fillUpTo (project, c.inLibrary);
        // Brings the total to the bound with notes in the tracks' own groups: none are left to add
        // when the library holds them all, and all of them when it holds none.
        supply.fillUpTo (project, ProjectBounds::maximumNotes, project_test::NoteSupply::Into::tracks);
        EXPECT_EQ (ProjectBounds::countNotes (project), ProjectBounds::maximumNotes);
        EXPECT_EQ (ProjectBounds::findExcess (project), "");

        // The single note that takes the total from the bound to one beyond it, in a track's own
        // group whatever the split.
        project.getTrack (0)->mainGroup.addNote (project_test::makeNote (0, Q), -1, false);
        ASSERT_EQ (ProjectBounds::findExcess (project), ProjectBounds::tooManyNotes()); // else the save would write it all
        const ScratchFolder scratch;
        QLPProjectFormat refused;
        EXPECT_FALSE (refused.save (project, scratch.file ("song.qlp")));
        EXPECT_EQ (refused.error, ProjectBounds::tooManyNotes());
    }
}
