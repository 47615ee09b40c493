/*
 * Builds small sequence archives in memory, runs them through the importer and checks either the
 * project it gives or the exact error text. JSON fragments are joined into one document, zipped
 * under a member name, written as a file and loaded, and the outcome comes back as an Imported
 * with a project or an error. Tests that expect success assert the project pointer before they
 * dereference it. The refusal cases expect a null project, so nothing half read gets through.
 */
#include "formats/VPRProjectFormat.h"
#include "formats/tests/HostileJson.h"
#include "formats/tests/ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
Imported importVpr (const juce::MemoryBlock& bytes)
{
    return importFile<VPRProjectFormat> ("s.vpr", bytes);
}

// Stores the JSON under the backslash name, the one the importer prefers. Tests that care about
// the member name or about a damaged archive call importVpr with their own zip instead.
Imported importSequence (const juce::String& json)
{
    return importVpr (zipOf ({ { "Project\\sequence.json", json } }));
}

// Both arguments are pasted in as raw JSON, without quoting or checks, so a case can pass a value
// of the wrong type, such as "{}" for the tracks.
juce::String sequence (const juce::String& master, const juce::String& tracks)
{
    return R"({"masterTrack":)" + master + R"(,"tracks":)" + tracks + "}";
}

// Both members have to be present, since leaving either out is refused as a missing property.
// Empty objects are enough for a load.
const juce::String plainMaster = R"({"tempo":{},"timeSig":{}})";
} // namespace

TEST (VPRProjectFormat, ReadsMarksTracksPartsNotesAndBends)
{
    const auto imported = importSequence (sequence (
        R"({"tempo":{"global":{"isEnabled":true,"value":12000},"events":[{"pos":0,"value":9000},{"pos":1920,"value":15000},{"pos":3840,"value":0}]},
            "timeSig":{"events":[{"bar":0,"numer":3,"denom":4},{"bar":2,"numer":6}]}})",
        R"([{"name":"Lead","isMuted":true,"isSoloMode":false,
             "volume":{"events":[{"pos":0,"value":-25},{"pos":10,"value":0}]},"panpot":{"events":[{"value":-50},{"value":50}]},
             "parts":[{"pos":1920,"notes":[{"lyric":"a","pos":480,"duration":240,"number":62},{"pos":0,"duration":480}],
                       "controllers":[{"name":"pitchBend","events":[{"pos":0,"value":4096}]},{"name":"dynamics","events":[{"pos":0,"value":1}]}]}]},
            {"name":"Empty","parts":[]},
            {"name":"Second","parts":[{"pos":0}]}])"));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& project = *imported.project;

    // The enabled global tempo wins over the event at 0; a tempo of 0 is refused.
    const auto& tempos = project.getTimeAxis().getTempoMarks();
    // Three events and one global value give two marks: 12000 takes the place of 9000 at position
    // 0, the event at 1920 stays, and the one at 3840 is dropped.
    ASSERT_EQ (tempos.size(), 2u);
    // Tempos are stored in hundredths: 12000 / 100 = 120.
    EXPECT_EQ (tempos[0].bpm, 120.0);
    // Ticks count 480 to the quarter, so 1920 / 480 = 4 quarters.
    EXPECT_EQ (tempos[1].position, 4 * Q);
    // A signature without its note value counts quarters instead of dividing by zero.
    const auto& meters = project.getTimeAxis().getMeasureMarks();
    ASSERT_EQ (meters.size(), 2u);
    EXPECT_EQ (meters[1].numerator, 6);
    EXPECT_EQ (meters[1].denominator, 4);

    ASSERT_EQ (project.getNumTracks(), 3);
    const auto& lead = *project.getTrack (0);
    EXPECT_EQ (lead.name, "Lead");
    EXPECT_TRUE (lead.mixer.mute);
    // Volume is in tenths of a decibel and the first event decides: -25 gives -2.5. Taking the
    // later event would give 0.
    EXPECT_DOUBLE_EQ (lead.mixer.gainDecibel, -2.5);
    // Pan runs in hundredths, again from the first event: -50 / 100 = -0.5.
    EXPECT_DOUBLE_EQ (lead.mixer.pan, -0.5);
    // A track without parts keeps its place in the project, so the track indices still match the
    // file.
    EXPECT_EQ (project.getTrack (1)->getNumGroupReferences(), 0);
    EXPECT_EQ (project.getNoteGroup (0)->getName(), "Part 1");
    // The numbering runs on across tracks: this is the first part of its own track but the second
    // of the project.
    EXPECT_EQ (project.getNoteGroup (1)->getName(), "Part 2");
    // The track's first part is reached at index 1, not 0.
    EXPECT_EQ (lead.getGroupReference (1)->blickOffset, 4 * Q);

    const auto& group = *project.getNoteGroup (0);
    ASSERT_EQ (group.getNumNotes(), 2);
    // Notes are ordered by onset, so the one written second, at position 0, comes first. It has no
    // lyric and no number, which read as an empty text and pitch 0.
    EXPECT_EQ (group.getNote (0)->lyrics, "");
    EXPECT_EQ (group.getNote (0)->pitch, 0);
    EXPECT_EQ (group.getNote (1)->onset, Q);
    EXPECT_EQ (group.getNote (1)->duration, Q / 2);
    // Without sensitivity events a bend of 4096 is a semitone.
    EXPECT_FLOAT_EQ (group.getParameter ({ ParameterType::pitchDelta, {} })->getValueAt (0, Automation::linear), 100.0f);
}

TEST (VPRProjectFormat, TheBackslashMemberIsReadFirst)
{
    // The slash member is put first in the archive, so a reader that took the first match in
    // archive order would return "slash" and fail here.
    const auto bothNames = importVpr (zipOf ({ { "Project/sequence.json", sequence (plainMaster, R"([{"name":"slash","parts":[]}])") },
                                              { "Project\\sequence.json", sequence (plainMaster, R"([{"name":"backslash","parts":[]}])") } }));
    ASSERT_NE (bothNames.project, nullptr) << bothNames.error;
    EXPECT_EQ (bothNames.project->getTrack (0)->name, "backslash");

    const auto slashOnly = importVpr (zipOf ({ { "Project/sequence.json", sequence (plainMaster, "[]") } }));
    ASSERT_NE (slashOnly.project, nullptr) << slashOnly.error;
    // An empty track list still gives a project with one track.
    EXPECT_EQ (slashOnly.project->getNumTracks(), 1);
}

TEST (VPRProjectFormat, UnreadableScoresAreRefusedWhole)
{
    struct Case
    {
        // Shown by SCOPED_TRACE, so a failure inside the loop names its case.
        const char* what;
        juce::MemoryBlock bytes;
        const char* message;
    };
    // The "no tracks" document also lacks a tempo, yet the general parse message is expected, so
    // the check for tracks comes before those for the master track's members. In "no parts" the
    // first track is well formed: one bad track refuses the whole file.
    const Case cases[] = {
        { "not an archive", juce::MemoryBlock ("not a zip", 9), "Failed to locate the project sequence." },
        { "no sequence member", zipOf ({ { "Project/other.json", "{}" } }), "Failed to locate the project sequence." },
        { "not JSON", zipOf ({ { "Project/sequence.json", "{" } }), "Failed to parse the content." },
        { "no tracks", zipOf ({ { "Project/sequence.json", R"({"masterTrack":{}})" } }), "Failed to parse the content." },
        { "no tempo", zipOf ({ { "Project/sequence.json", sequence (R"({"timeSig":{}})", "[]") } }), "Missing property 'tempo'." },
        { "no signature", zipOf ({ { "Project/sequence.json", sequence (R"({"tempo":{}})", "[]") } }), "Missing property 'timeSig'." },
        { "tracks no array", zipOf ({ { "Project/sequence.json", sequence (plainMaster, "{}") } }), "Expected 'tracks' to be an array." },
        { "no parts", zipOf ({ { "Project/sequence.json", sequence (plainMaster, R"([{"parts":[]},{}])") } }), "Missing property 'parts'." },
        { "parts no array", zipOf ({ { "Project/sequence.json", sequence (plainMaster, R"([{"parts":3}])") } }), "Expected 'parts' to be an array." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto imported = importVpr (c.bytes);
        EXPECT_EQ (imported.project, nullptr);
        EXPECT_EQ (imported.error, c.message);
    }
}

TEST (VPRProjectFormat, DeeplyNestedSequencesAreRefusedNamingTheFileWhileQuotesAndEscapesRead)
{
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        const auto imported = importSequence (c.text);
        EXPECT_EQ (imported.project, nullptr);
        // Compared by prefix, as the message may go on after the bound. It has to name both the
        // archive member and the file.
        EXPECT_TRUE (imported.error.startsWith ("\"Project\\sequence.json\" in \"" + imported.path + "\" could not be read: it exceeds the studio's bound of 256 levels of nesting"))
            << imported.error;
    }

    // In the raw string the backslashes reach the JSON reader as written. The name stands in
    // single quotes with bare double quotes inside, so string ends must be matched by the quote
    // that opened them.
    const auto imported = importSequence (sequence (plainMaster, R"([{"name":'Lead \'A\' "1"',"parts":[{"notes":[{"lyric":"say \"hi\" \\ \/","duration":480}]}]}])"));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    EXPECT_EQ (imported.project->getTrack (0)->name, "Lead 'A' \"1\"");
    EXPECT_EQ (imported.project->getNoteGroup (0)->getNote (0)->lyrics, "say \"hi\" \\ /");
}

TEST (VPRProjectFormat, AbsurdPositionsSaturateInsteadOfOverflowing)
{
    // The position is the largest 64-bit integer, so scaling ticks to project units would overflow
    // without a clamp. The duration and number lie far beyond any integer type they are read into.
    const auto imported = importSequence (sequence (plainMaster, R"([{"parts":[{"pos":9223372036854775807,
        "notes":[{"pos":-9223372036854775807,"duration":1e300,"number":1e20}]}]}])"));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& note = *imported.project->getNoteGroup (0)->getNote (0);
    // Positions and lengths are held within 2^60 either way. An offset, an onset and a length at
    // that limit add up to 3 * 2^60, which still fits in 64 bits. The 1 is widened before the
    // shift because a plain int cannot be shifted by 60.
    EXPECT_EQ (note.onset, -(int64_t (1) << 60));
    EXPECT_EQ (note.duration, int64_t (1) << 60);
    EXPECT_EQ (note.pitch, std::numeric_limits<int32_t>::max());
    EXPECT_EQ (imported.project->getTrack (0)->getGroupReference (1)->blickOffset, int64_t (1) << 60);
}
