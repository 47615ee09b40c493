/*
 * Checks what the QLA importer makes of JSON text: tracks, notes, tempo, meter and curves, the
 * layouts of older versions, the messages of failed imports, and values of the wrong kind. Except
 * in the last test, importQla passes the text through a file named s.qla and returns a project or
 * an error, along with the path that some messages quote. Curves are compared point by point, as
 * the importer adds points that the file doesn't have.
 */
#include "formats/QLAProjectFormat.h"
#include "formats/tests/HostileJson.h"
#include "formats/tests/ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
Imported importQla (const juce::String& text)
{
    return importFile<QLAProjectFormat> ("s.qla", text);
}

Automation::PointList points (const Project& project, int kind)
{
    // Reads from the first track's main group, so the project must have a track.
    return project.getTrack (0)->mainGroup.getParameter ({ kind, {} })->getAllPoints (false);
}
} // namespace

TEST (QLAProjectFormat, ImportsTracksNotesMarksAndInstrumental)
{
    const auto imported = importQla (R"({"meter":[{"measure":8,"beatPerMeasure":3}],"tempo":[{"position":0,"beatPerMinute":96}],
        "tracks":[{"name":"Lead","dbName":"Voice A","mixer":{"gainDecibel":-3,"muted":true},
                   "notes":[{"onset":0,"duration":705600000,"pitch":64,"lyric":"la","dF0Left":0.3,"sublib":"soft","tF0Left":0.1}],
                   "parameters":{"interval":5512500,"loudness":[0,0.5,2,0.7]}}],
        "mixer":{"gainInstrumentalDecibel":-1}})");
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& project = *imported.project;
    // The project is not tied to the QLA file it came from.
    EXPECT_TRUE (project.filePath.isEmpty());

    EXPECT_EQ (project.getTimeAxis().getTempoMarks()[0].bpm, 96.0);
    const auto& meters = project.getTimeAxis().getMeasureMarks();
    ASSERT_EQ (meters.size(), 1u);
    EXPECT_EQ (meters[0].position, 8);
    EXPECT_EQ (meters[0].numerator, 3);
    // The file gives only the beats per measure, 3 here; the denominator comes out as 4.
    EXPECT_EQ (meters[0].denominator, 4);

    ASSERT_EQ (project.getNumTracks(), 1); // no instrumental file, no instrumental track
    const auto& track = *project.getTrack (0);
    EXPECT_EQ (track.name, "Lead");
    EXPECT_EQ (track.mainRef.database.name, "Voice A");
    EXPECT_TRUE (track.mixer.mute);
    const auto& note = *track.mainGroup.getNote (0);
    EXPECT_EQ (note.lyrics, "la");
    EXPECT_EQ (note.pitch, 64);
    // The file's 0.3 does not arrive as it stands but as 0.2, while the 0.1 of tF0Left is kept.
    EXPECT_FLOAT_EQ (note.attributes.dF0Left, 0.2f);
    EXPECT_FLOAT_EQ (note.attributes.tF0Left, 0.1f);
    EXPECT_EQ (note.attributes.exprGroup, "soft");

    // Every sample is preceded by the previous sample's value one interval earlier.
    EXPECT_EQ (points (project, ParameterType::loudness), (Automation::PointList { { 0, 0.5f }, { 5512500, 0.5f }, { 11025000, 0.7f } }));
}

TEST (QLAProjectFormat, CurvesAndTracksOfOlderGenerations)
{
    struct Case
    {
        const char* what;
        juce::String text;
        Automation::PointList voicing;
    };
    // Voicing is stored 1 higher than in the file, so 0.5 becomes 1.5. Without an interval in the
    // file, a step is 5512500: the sample at 2 lands on 11025000, with the value before it
    // repeated at 5512500. In the object layout the first sample also gets a point one step
    // earlier, at -5512500 with 1.0. A last number without a partner and an object without "t" are
    // skipped, so neither 9 shows up.
    const Case cases[] = {
        { "flat pairs, no version", R"({"tracks":[{"mixer":{},"parameters":{"voicing":[0,0.5,2,0.7,9]}}]})",
          { { 0, 1.5f }, { 5512500, 1.5f }, { 11025000, 1.7f } } },
        { "sample objects, version 3", R"({"version":3,"tracks":[{"mixer":{},"parameters":{"voicing":[{"t":0,"v":0.5},{"v":9},{"t":2,"v":0.7}]}}]})",
          { { -5512500, 1.0f }, { 0, 1.5f }, { 5512500, 1.5f }, { 11025000, 1.7f } } },
        { "one track from the top, version 2", R"({"version":2,"tracks":[{"name":"ignored"}],"notes":[{"onset":0,"duration":480}],"parameters":{"voicing":[{"t":0,"v":0}]}})",
          { { -5512500, 1.0f }, { 0, 1.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto imported = importQla (c.text);
        ASSERT_NE (imported.project, nullptr) << imported.error;
        EXPECT_EQ (points (*imported.project, ParameterType::voicing), c.voicing);
    }

    // In version 2 the notes stand at the top level and make up a single track named "Main"; the
    // "tracks" list is passed over, so its name must not appear.
    const auto single = importQla (R"({"version":2,"tracks":[{"name":"ignored"}],"notes":[{"onset":0,"duration":480}]})");
    ASSERT_NE (single.project, nullptr) << single.error;
    ASSERT_EQ (single.project->getNumTracks(), 1);
    EXPECT_EQ (single.project->getTrack (0)->name, "Main");
    EXPECT_EQ (single.project->getTrack (0)->mainGroup.getNumNotes(), 1);
}

TEST (QLAProjectFormat, FailuresKeepTheirReasons)
{
    struct Case
    {
        const char* what;
        juce::String text;
        juce::String message; // "_" stands for the file's path
    };
    // The three rows fail at successive stages: opening the file, parsing it, and reading the
    // converted project. The last message is the project reader's own, handed on unchanged.
    const Case cases[] = {
        { "empty file", "", "Failed to open file '_'." },
        { "not JSON", "{tracks", "Failed to parse the QLA file." },
        { "a track without mixer, refused by the reader", R"({"tracks":[{"name":"x"}]})", "Expected TrackMixer object, got: null" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto imported = importQla (c.text);
        EXPECT_EQ (imported.project, nullptr);
        // The path is known only after the import has written its file, so it is filled in here.
        EXPECT_EQ (imported.error, c.message.replace ("_", imported.path));
    }
}

TEST (QLAProjectFormat, DeeplyNestedFilesAreRefusedNamingTheFileWhileQuotesAndEscapesRead)
{
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        const auto imported = importQla (c.text);
        EXPECT_EQ (imported.project, nullptr);
        // Only the start is compared, up to the bound of 256 levels; what follows may differ
        // between documents.
        EXPECT_TRUE (imported.error.startsWith ("\"" + imported.path + "\" could not be read: it exceeds the studio's bound of 256 levels of nesting")) << imported.error;
    }

    const auto imported = importQla (R"({"tracks":[{"name":'Lead \'A\' "1"',"mixer":{},"notes":[{"duration":1,"lyric":"say \"hi\" \\ \/"}]}]})");
    ASSERT_NE (imported.project, nullptr) << imported.error;
    EXPECT_EQ (imported.project->getTrack (0)->name, "Lead 'A' \"1\"");
    EXPECT_EQ (imported.project->getTrack (0)->mainGroup.getNote (0)->lyrics, "say \"hi\" \\ /");
}

TEST (QLAProjectFormat, ValuesOfTheWrongKindConvertAsEmpty)
{
    // Lists, objects and numbers stand where another kind is expected, and 1e300, used as interval
    // and as sample position, fits no 64-bit integer.
    for (const auto* text : { R"({"tracks":5,"meter":"x","tempo":{}})",
                              R"({"tracks":[{"mixer":{},"notes":[1,"x",null],"parameters":{"pitchDelta":"x","interval":1e300,"loudness":[1e300,1]}}]})",
                              R"({"version":3,"tracks":[{"mixer":{},"parameters":[]}],"instrumental":7,"mixer":[]})" })
    {
        SCOPED_TRACE (text);
        QLAProjectFormat format;
        // The result is left open: the test asks only that the conversion runs to its end on such
        // values.
        EXPECT_NO_FATAL_FAILURE (format.importText (text, "p"));
    }
}
