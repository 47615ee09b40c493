/*
 * Imports small inline CCS scores and checks the project that comes back, or the message that
 * replaces it. The helpers build the text from the inside out: units and groups go into a
 * scenario, which importCcs writes to a scratch file and loads through the format's wrapper.
 * Scores count time in clocks, 960 to a quarter note, so one clock is 735,000 blicks. Each import
 * has its own folder and format object, so the tests share no state and can run in any order.
 */
#include "formats/CCSProjectFormat.h"
#include "formats/tests/ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
// The scratch folder is deleted before this returns, so the path in the result serves for
// comparing messages, not for opening the file again.
Imported importCcs (const juce::String& xml)
{
    return importFile<CCSProjectFormat> ("s.ccs", xml);
}

// The units stand before the groups they name, so an import that resolved a unit's group from what
// it had read so far would fail here.
juce::String scenario (const juce::String& groups, const juce::String& units)
{
    return "<Scenario><Sequence><Scene><Units>" + units + "</Units><Groups>" + groups + "</Groups></Scene></Sequence></Scenario>";
}

// One text serves as both Id and Name, and extra goes inside the tag as further attributes.
// Nothing is escaped, so the caller must pass texts that are valid there.
juce::String singingGroup (const char* id, const char* extra = "")
{
    return juce::String (R"(<Group Category="SingerSong" Id=")") + id + "\" Name=\"" + id + "\" " + extra + "/>";
}

// The song is inserted as raw XML; an empty one leaves a Song element without children.
juce::String unit (const char* group, const juce::String& song)
{
    return juce::String (R"(<Unit Category="SingerSong" Group=")") + group + "\"><Song>" + song + "</Song></Unit>";
}
} // namespace

TEST (CCSProjectFormat, ReadsSingingGroupsUnitsAndTheFirstCompleteTempo)
{
    // The first unit belongs to the second singing group, and the last unit has a complete tempo
    // and beat of its own. The checks can thus tell group order from unit order, and the first
    // complete pair from a later one.
    const auto imported = importCcs (scenario (
        singingGroup ("g1", R"(Volume="-6.5" Pan="0.25" IsMuted="True")") + R"(<Group Category="Audio" Id="a"/>)" + singingGroup ("g2"),
        unit ("g2", R"(<Tempo><Sound Clock="0" Tempo="90"/></Tempo><Score><Note Clock="0" Duration="960" PitchStep="2" PitchOctave="4" Lyric="x"/></Score>)")
            + unit ("g1", R"(<Tempo><Sound Clock="0" Tempo="150"/><Sound Clock="480.5" Tempo="75"/></Tempo>
                            <Beat><Time Clock="0" Beats="3" BeatType="4"/><Time Clock="5760" Beats="6" BeatType="8"/></Beat>
                            <Score><Note Clock="960" Duration="480" PitchStep="0" PitchOctave="4" Lyric="a"/></Score>)")
            + unit ("g1", R"(<Tempo><Sound Clock="0" Tempo="60"/></Tempo><Beat><Time Clock="0" Beats="2" BeatType="4"/></Beat>
                            <Score><Note Clock="0" Duration="480" PitchStep="0" PitchOctave="5" Lyric="b"/></Score>)")));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& project = *imported.project;

    // The Audio group between the two singing groups gives no track.
    ASSERT_EQ (project.getNumTracks(), 2);
    const auto& first = *project.getTrack (0);
    EXPECT_EQ (first.name, "g1");
    EXPECT_DOUBLE_EQ (first.mixer.gainDecibel, -6.5);
    EXPECT_DOUBLE_EQ (first.mixer.pan, 0.25);
    EXPECT_TRUE (first.mixer.mute);
    EXPECT_DOUBLE_EQ (project.getTrack (1)->mixer.gainDecibel, 0.0);

    // Two units of one group fill the same main group, sorted by onset.
    const auto& group = first.mainGroup;
    ASSERT_EQ (group.getNumNotes(), 2);
    EXPECT_EQ (group.getNote (0)->lyrics, "b");
    // The note at clock 960 was read before the one at clock 0 but sorts after it.
    EXPECT_EQ (group.getNote (1)->onset, Q);
    EXPECT_EQ (group.getNote (1)->duration, Q / 2);
    // Octave 4 starts at pitch 60, so step 0 gives 60 and step 2, checked next, gives 62.
    EXPECT_EQ (group.getNote (1)->pitch, 60);
    EXPECT_EQ (project.getTrack (1)->mainGroup.getNote (0)->pitch, 62);

    // The first unit lacks "Beat", so the second unit's tempo and beat are read, and only those.
    const auto& tempos = project.getTimeAxis().getTempoMarks();
    ASSERT_EQ (tempos.size(), 2u);
    EXPECT_EQ (tempos[0].bpm, 150.0);
    // Clock 480.5 times 735,000 is 353,167,500 blicks; rounding to whole clocks first would lose
    // half a clock, 367,500 blicks.
    EXPECT_EQ (tempos[1].position, 480 * 735000 + 735000 / 2);
    // Clock 5760 is two 3/4 measures in.
    const auto& meters = project.getTimeAxis().getMeasureMarks();
    ASSERT_EQ (meters.size(), 2u);
    EXPECT_EQ (meters[0].numerator, 3);
    // Meter positions count measures from 0, while tempo positions are in blicks.
    EXPECT_EQ (meters[1].position, 2);
    EXPECT_EQ (meters[1].denominator, 8);
}

TEST (CCSProjectFormat, EmptyScenesAndBrokenFiles)
{
    const auto empty = importCcs (scenario ("", ""));
    ASSERT_NE (empty.project, nullptr) << empty.error;
    EXPECT_EQ (empty.project->getNumTracks(), 1);
    EXPECT_EQ (empty.project->getTimeAxis().getTempoMarks()[0].bpm, 120.0);
    EXPECT_EQ (empty.project->getTimeAxis().getMeasureMarks()[0].numerator, 4);

    // A unit whose group does not exist fails the whole import instead of being skipped.
    const auto orphan = importCcs (scenario ("", unit ("g1", "")));
    EXPECT_EQ (orphan.project, nullptr);
    EXPECT_EQ (orphan.error, "Invalid target group ID.");

    // In turn: a root that is not closed, a scene without Groups, and a scene outside a Sequence.
    // Empty Units and Groups elements are fine, as the empty scenario above shows.
    for (const auto& text : { juce::String ("<Scenario>"), juce::String ("<Scenario><Sequence><Scene><Units/></Scene></Sequence></Scenario>"),
                              juce::String ("<Scenario><Scene><Units/><Groups/></Scene></Scenario>") })
    {
        const auto broken = importCcs (text);
        EXPECT_EQ (broken.project, nullptr);
        EXPECT_EQ (broken.error, "Failed to open file '" + broken.path + "'.");
    }
}

TEST (CCSProjectFormat, TempoAndSignaturesThatCannotKeepTimeAreRefused)
{
    // At tempo 0 a beat would last forever, and a beat type of 0 gives a measure no length. Such
    // marks are dropped and the defaults stay, without failing the import.
    const auto imported = importCcs (scenario (singingGroup ("g1"), unit ("g1", R"(<Tempo><Sound Clock="0" Tempo="0"/></Tempo>
        <Beat><Time Clock="0" Beats="4" BeatType="0"/><Time Clock="1e12" Beats="99999" BeatType="4"/></Beat>)")));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    EXPECT_EQ (imported.project->getTimeAxis().getTempoMarks()[0].bpm, 120.0);
    ASSERT_EQ (imported.project->getTimeAxis().getMeasureMarks().size(), 1u);
    EXPECT_EQ (imported.project->getTimeAxis().getMeasureMarks()[0].denominator, 4);
}

TEST (CCSProjectFormat, ASignatureStandsAtTheMeasureItsClockFallsIn)
{
    // 4/4 measures are 3840 clocks, 3/4 ones 2880: clock 5000 lies in measure 1, clock 6820 in
    // measure 2 (counted from the 3/4 at 3840), and clock 6000 inside measure 1 again.
    const auto imported = importCcs (scenario (singingGroup ("g1"), unit ("g1", R"(<Tempo><Sound Clock="0" Tempo="120"/></Tempo><Beat>
        <Time Clock="0" Beats="4" BeatType="4"/><Time Clock="5000" Beats="3" BeatType="4"/>
        <Time Clock="6000" Beats="5" BeatType="4"/><Time Clock="6820" Beats="6" BeatType="8"/></Beat>)")));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& meters = imported.project->getTimeAxis().getMeasureMarks();
    // Four signatures give three marks: the 5/4 at clock 6000 falls in measure 1, which the 3/4
    // already holds, and is dropped.
    ASSERT_EQ (meters.size(), 3u);
    EXPECT_EQ (meters[1].position, 1);
    EXPECT_EQ (meters[1].numerator, 3);
    // (6820 - 3840) / 2880 is about 1.03, so one whole 3/4 measure has passed since measure 1.
    // Counting from clock 5000 instead would give 1820 / 2880 and leave this mark in measure 1.
    EXPECT_EQ (meters[2].position, 2);
    EXPECT_EQ (meters[2].numerator, 6);
}

TEST (CCSProjectFormat, MixerValuesThatAreNoNumbersKeepTheirDefaults)
{
    // Exponents past an int: the framework's conversion reads "1e4294967297" as 10.
    const auto imported = importCcs (scenario (singingGroup ("g1", R"(Volume="1e999" Pan="-1e999")") + singingGroup ("g2", R"(Volume="-3" Pan="0.5")")
                                                   + singingGroup ("g3", R"(Volume="1e4294967297" Pan="-1e3088547758080")"),
                                               ""));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    // The groups have no units and still become tracks. The good group between the two broken ones
    // shows that a refused value does not affect its neighbours.
    for (const int broken : { 0, 2 })
    {
        SCOPED_TRACE (broken);
        const auto& mixer = imported.project->getTrack (broken)->mixer;
        EXPECT_EQ (mixer.gainDecibel, 0.0);
        EXPECT_EQ (mixer.pan, 0.0);
    }
    const auto& kept = imported.project->getTrack (1)->mixer;
    EXPECT_EQ (kept.gainDecibel, -3.0);
    EXPECT_EQ (kept.pan, 0.5);
}
