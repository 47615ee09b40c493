/*
 * Feeds hand-written XML to the importer and checks the resulting marks, tracks, notes, mixer
 * values and curves, along with the texts of its refusals. Small helpers nest the fragments:
 * controls go into a part, the part into a track, and the track into a vsq3 root, which is then
 * written to a file and loaded. Documents with the vsq4 root are written out in full, because
 * their tags differ. Expected positions are given in quarters through Q, so each check depends on
 * the resolution in force when the tick was read.
 */
#include "formats/VSQXProjectFormat.h"
#include "formats/tests/ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
Imported importVsqx (const juce::String& xml)
{
    return importFile<VSQXProjectFormat> ("s.vsqx", xml);
}

// The root carries a default namespace as real files do, but the importer does not depend on it:
// other tests load roots without one.
juce::String vsq3 (const juce::String& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><vsq3 xmlns="http://www.example.com/vsq3/">)" + body + "</vsq3>";
}

// The part starts at tick 0, so positions inside the body are the same relative to the part and to
// the project.
juce::String part (const juce::String& body)
{
    return "<vsTrack><vsTrackNo>0</vsTrackNo><musicalPart><posTick>0</posTick>" + body + "</musicalPart></vsTrack>";
}

// Builds one controller event. The id picks the controller and the element's text is its value.
juce::String control (int tick, const char* id, int value)
{
    return "<mCtrl><posTick>" + juce::String (tick) + R"(</posTick><attr id=")" + id + "\">" + juce::String (value) + "</attr></mCtrl>";
}

// The reference leads into the project's own data, so the Imported that holds the project must
// outlive it. The callers keep it in a named variable for that reason.
const Automation& curve (const Project& project, int kind, int part = 0)
{
    return *project.getNoteGroup (part)->getParameter (ParameterType { kind, {} });
}
} // namespace

TEST (VSQXProjectFormat, ReadsMarksTracksPartsNotesAndMixer)
{
    // The master track is out of order on purpose: a tempo precedes the resolution, and the tempo
    // for position 0 comes after a later one. Reading must take the resolution as it stands at
    // each element and sort the marks afterwards.
    const auto imported = importVsqx (vsq3 (R"(
        <masterTrack>
          <tempo><posTick>480</posTick><bpm>15000</bpm></tempo>
          <resolution>960</resolution>
          <timeSig><posMes>0</posMes><nume>3</nume><denomi>4</denomi></timeSig>
          <tempo><bpm>12000</bpm></tempo>
          <tempo><posTick>1920</posTick><bpm>6000</bpm></tempo>
        </masterTrack>
        <vsTrack><vsTrackNo>0</vsTrackNo><trackName>Lead</trackName>
          <musicalPart><posTick>1920</posTick>
            <note><posTick>960</posTick><durTick>480</durTick><noteNum>64</noteNum><lyric>ka</lyric>
              <noteStyle><attr id="vibLen">50</attr></noteStyle></note>
            <note><posTick>0</posTick><durTick>960</durTick><noteNum>62</noteNum><lyric>a</lyric>
              <noteStyle><attr id="vibLen">0</attr></noteStyle></note>
          </musicalPart>
          <musicalPart><posTick>0</posTick></musicalPart>
        </vsTrack>
        <vsTrack><vsTrackNo>1</vsTrackNo><trackName>Harmony</trackName></vsTrack>
        <mixer>
          <vsUnit><vsTrackNo>1</vsTrackNo><vol>-35</vol><pan>96</pan><mute>1</mute><solo>0</solo><m>0</m></vsUnit>
          <vsUnit><vsTrackNo>7</vsTrackNo><mute>1</mute></vsUnit>
        </mixer>)"));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& project = *imported.project;

    // The tempo before the resolution still counts 480 ticks per quarter.
    const auto& tempos = project.getTimeAxis().getTempoMarks();
    ASSERT_EQ (tempos.size(), 3u);
    // This tempo has no posTick, which reads as 0, and it moves ahead of the one written before
    // it.
    EXPECT_EQ (tempos[0].position, 0);
    EXPECT_EQ (tempos[0].bpm, 120.0);
    // 480 ticks at the initial 480 per quarter make one quarter. With the later resolution of 960
    // it would be half of one.
    EXPECT_EQ (tempos[1].position, Q);
    EXPECT_EQ (tempos[1].bpm, 150.0);
    // Read after the resolution, so 1920 / 960 = 2 quarters.
    EXPECT_EQ (tempos[2].position, 2 * Q);
    EXPECT_EQ (project.getTimeAxis().getMeasureMarks()[0].numerator, 3);

    ASSERT_EQ (project.getNumTracks(), 2);
    const auto& lead = *project.getTrack (0);
    EXPECT_EQ (lead.name, "Lead");
    ASSERT_EQ (lead.getNumGroupReferences(), 2);
    // The part at tick 1920 is written first but is the second reference, while its note group
    // keeps index 0. References and groups therefore cannot be matched by index.
    EXPECT_EQ (lead.getGroupReference (2)->blickOffset, 2 * Q);
    // The second track has no part and adds no group.
    ASSERT_EQ (project.getNumNoteGroups(), 2);
    EXPECT_EQ (project.getNoteGroup (0)->getName(), "Musical Part 1");
    EXPECT_EQ (project.getNoteGroup (1)->getName(), "Musical Part 2");

    const auto& group = *project.getNoteGroup (0);
    ASSERT_EQ (group.getNumNotes(), 2);
    // Written second in the file, but first by onset.
    EXPECT_EQ (group.getNote (0)->lyrics, "a");
    EXPECT_EQ (group.getNote (0)->duration, Q);
    // A vibLen of 0 has to set dF0Vbr to 0 explicitly.
    EXPECT_EQ (group.getNote (0)->attributes.dF0Vbr, 0.0f);
    // This note lasts 480 of 960 ticks, half a quarter, which is 0.2 s at 150 bpm, and half of
    // that is 0.1 s. The part itself begins at two quarters, where the tempo is 60, so looking the
    // tempo up at the project position would give 0.25 s instead.
    EXPECT_EQ (group.getNote (1)->onset, Q);
    EXPECT_EQ (group.getNote (1)->pitch, 64);
    // Half the note's length in seconds at the tempo in force at its part-relative onset (150).
    EXPECT_FLOAT_EQ (group.getNote (1)->attributes.tF0VbrStart, 0.5f * 60.0f / 150.0f * 0.5f);

    const auto& harmony = *project.getTrack (1);
    // Volume is in tenths of a decibel: -35 gives -3.5.
    EXPECT_DOUBLE_EQ (harmony.mixer.gainDecibel, -3.5);
    // Pan is centred on 64: (96 - 64) / 64 = 0.5.
    EXPECT_DOUBLE_EQ (harmony.mixer.pan, 0.5);
    // The unit also holds a short <m>0</m> after the long tag. In this generation it must not
    // switch the mute off again.
    EXPECT_TRUE (harmony.mixer.mute);
    EXPECT_FALSE (harmony.mixer.solo);
    // The second mixer unit names track 7, which does not exist. It is passed over and its mute
    // must not land on another track.
    EXPECT_FALSE (lead.mixer.mute);
}

TEST (VSQXProjectFormat, ControllersBecomeCurves)
{
    struct Case
    {
        const char* id;
        int value;
        int kind;
        float expected;
    };
    // DYN is 20 * log10 (value / 64), so 1 gives -36.124 and 127 gives 5.9525, with -48 standing
    // in for the logarithm of 0. BRI scales differently on each side of 64: 63 / 128 = 0.492 above
    // and -64 / 64 = -1 below. BRE is 64 / 128, and GEN is -64 / 64 * 0.8. PIT uses the default
    // range of two semitones: 8191 / 8192 * 200 = 199.976 cents.
    const Case cases[] = {
        { "DYN", 64, ParameterType::loudness, 0.0f },
        { "DYN", 0, ParameterType::loudness, -48.0f },
        { "DYN", 1, ParameterType::loudness, -36.124f },
        { "DYN", 127, ParameterType::loudness, 5.9525f },
        { "BRI", 127, ParameterType::tension, 0.492f },
        { "BRI", 0, ParameterType::tension, -1.0f },
        { "BRE", 64, ParameterType::breathiness, 0.5f },
        { "GEN", 0, ParameterType::gender, -0.8f },
        { "PIT", 8191, ParameterType::pitchDelta, 199.976f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        const auto imported = importVsqx (vsq3 (part (control (0, c.id, c.value))));
        ASSERT_NE (imported.project, nullptr) << imported.error;
        // The tolerance is tight enough to tell 199.976 from a full 200, and a division by 128
        // from one by 127.
        EXPECT_NEAR (curve (*imported.project, c.kind).getValueAt (0, Automation::linear), c.expected, 0.001f);
    }

    // A sensitivity change at the bend's own position applies from the next bend on.
    const auto imported = importVsqx (vsq3 (part (control (0, "PBS", 4) + control (480, "PIT", 4096) + control (480, "PBS", 1)
                                              + control (960, "PIT", 4096))));
    ASSERT_NE (imported.project, nullptr);
    const auto& pitch = curve (*imported.project, ParameterType::pitchDelta);
    // Half of the bend range at a sensitivity of 4 semitones: 0.5 * 400 = 200 cents. Applying the
    // change at this same tick would give 50.
    EXPECT_FLOAT_EQ (pitch.getValueAt (Q, Automation::linear), 200.0f);
    // By now the sensitivity is 1 semitone: 0.5 * 100 = 50 cents.
    EXPECT_FLOAT_EQ (pitch.getValueAt (2 * Q, Automation::linear), 50.0f);
}

TEST (VSQXProjectFormat, TheShortTagGenerationReadsTheSame)
{
    const auto imported = importVsqx (R"(<vsq4><masterTrack><resolution>480</resolution>
        <timeSig><m>2</m><nu>6</nu><de>8</de></timeSig><tempo><t>0</t><v>9000</v></tempo></masterTrack>
        <vsTrack><tNo>0</tNo><name>Lead</name><vsPart><t>480</t>
          <cc><t>0</t><v id="D">64</v></cc>
          <note><t>0</t><dur>480</dur><n>70</n><y>la</y></note></vsPart></vsTrack>
        <mixer><vsUnit><tNo>0</tNo><mute>1</mute><s>1</s></vsUnit></mixer></vsq4>)");
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& project = *imported.project;
    EXPECT_EQ (project.getTimeAxis().getTempoMarks()[0].bpm, 90.0);
    ASSERT_EQ (project.getTimeAxis().getMeasureMarks().size(), 1u);
    // A signature's position counts measures, not ticks, so the resolution does not touch it.
    EXPECT_EQ (project.getTimeAxis().getMeasureMarks()[0].position, 2);
    EXPECT_EQ (project.getTimeAxis().getMeasureMarks()[0].denominator, 8);
    EXPECT_EQ (project.getTrack (0)->getGroupReference (1)->blickOffset, Q);
    EXPECT_EQ (project.getNoteGroup (0)->getNote (0)->pitch, 70);
    // Only the short names of mute and solo count here.
    EXPECT_FALSE (project.getTrack (0)->mixer.mute);
    EXPECT_TRUE (project.getTrack (0)->mixer.solo);
}

TEST (VSQXProjectFormat, ValuesThatCannotKeepTimeAreRepaired)
{
    // Each bad value comes with its own reason to be refused: a zero or negative resolution cannot
    // divide ticks, a tempo of 0 or below gives no finite length, and a signature needs a non-zero
    // denominator and a numerator of sensible size.
    const auto imported = importVsqx (vsq3 (R"(<masterTrack><resolution>0</resolution><resolution>-5</resolution>
        <tempo><bpm>0</bpm></tempo><tempo><posTick>480</posTick><bpm>-100</bpm></tempo>
        <timeSig><nume>3</nume><denomi>0</denomi></timeSig>
        <timeSig><posMes>4</posMes><nume>2147483647</nume><denomi>4</denomi></timeSig></masterTrack>)"
                                        + part ("<note><posTick>480</posTick><durTick>999999999999</durTick><noteNum>60</noteNum></note>")));
    ASSERT_NE (imported.project, nullptr) << imported.error;
    const auto& axis = imported.project->getTimeAxis();
    // Both tempos are dropped, and the default of 120 at the start remains, so the axis is not
    // left without a mark.
    ASSERT_EQ (axis.getTempoMarks().size(), 1u);
    EXPECT_EQ (axis.getTempoMarks()[0].bpm, 120.0);
    // Both signatures are dropped as well, the first for its denominator and the second for its
    // numerator, which leaves the default mark.
    ASSERT_EQ (axis.getMeasureMarks().size(), 1u);
    EXPECT_EQ (axis.getMeasureMarks()[0].numerator, 4);
    // The resolution stayed 480; the absurd length saturates at the 32-bit reading of its digits.
    const auto& note = *imported.project->getNoteGroup (0)->getNote (0);
    EXPECT_EQ (note.onset, Q);
    // At 480 ticks per quarter one tick is 1470000 units. The cast comes before the multiplication
    // because the product does not fit in 32 bits.
    EXPECT_EQ (note.duration, (int64_t) std::numeric_limits<int32_t>::max() * 1470000);
}

// The number orders the tracks; one no project could hold would overflow the renumbering.
TEST (VSQXProjectFormat, TrackNumbersOutsideWhatAProjectHoldsAreRefusedNamingTheFileAndTheField)
{
    struct Case
    {
        // Kept as text so that the expected message can repeat the number exactly as the file has
        // it.
        const char* number;
        bool read;
    };
    // The pairs 999 and 1000, and 0 and -1, sit on either side of the limits. The two 32-bit
    // extremes are the values where adding or subtracting one would overflow.
    const Case cases[] = { { "0", true }, { "999", true }, { "1000", false }, { "2147483647", false }, { "-1", false }, { "-2147483648", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.number);
        // Two tracks share the number, so the accepted cases also show that a duplicate does not
        // refuse the file.
        const auto imported = importVsqx (vsq3 ("<vsTrack><vsTrackNo>" + juce::String (c.number) + "</vsTrackNo></vsTrack>"
                                                + "<vsTrack><vsTrackNo>" + juce::String (c.number) + "</vsTrackNo></vsTrack>"));
        EXPECT_EQ (imported.project != nullptr, c.read) << imported.error;
        if (! c.read)
        {
            EXPECT_EQ (imported.error, "\"" + imported.path + "\" could not be read: the track number (vsTrackNo) "
                                           + juce::String (c.number) + " is not between 0 and 999.");
        }
    }
    // The short tag of the second generation is named as written.
    const auto modern = importVsqx (R"(<vsq4><vsTrack><tNo>2147483647</tNo></vsTrack><vsTrack><tNo>2147483647</tNo></vsTrack></vsq4>)");
    EXPECT_EQ (modern.project, nullptr);
    EXPECT_TRUE (modern.error.contains ("(tNo) 2147483647")) << modern.error;
}

TEST (VSQXProjectFormat, DefaultsAndRefusals)
{
    const auto empty = importVsqx ("<vsq3/>");
    ASSERT_NE (empty.project, nullptr);
    // A bare root loads as a usable project with one track and the default tempo.
    EXPECT_EQ (empty.project->getNumTracks(), 1);
    EXPECT_EQ (empty.project->getTimeAxis().getTempoMarks()[0].bpm, 120.0);

    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    const auto nestedText = vsq3 (deep);
    // The entity expands to two of itself, so a parser that followed it without a limit would
    // never finish.
    const juce::String entities = R"(<?xml version="1.0"?><!DOCTYPE vsq3 [<!ENTITY a "&a;&a;">]><vsq3>&a;</vsq3>)";
    // On these the framework's parser loops forever, or reads on past the element.
    const juce::String instructionInText = "<vsq3><masterTrack>1<?x y?>2</masterTrack></vsq3>";
    // The reference lacks its semicolon, and the next one stands in the following element. A
    // search for it would run past the end of masterTrack.
    const juce::String openReference = "<vsq3><masterTrack>&amp</masterTrack><tempo>;</tempo></vsq3>";
    for (const auto& text : { juce::String ("<vsq3><masterTrack>"), juce::String(), nestedText, entities, instructionInText, openReference })
    {
        // Each text gets its own folder and its own format object, so no file or error is carried
        // over from the case before.
        const ScratchFolder scratch;
        const auto file = scratch.write ("s.vsqx", text);
        VSQXProjectFormat format;
        EXPECT_EQ (ProjectFormat::loadProject (format, file), nullptr);
        // Whatever is wrong with the XML, the user sees the same message, naming the file by its
        // full path.
        EXPECT_EQ (format.error, "Failed to open file '" + file.getFullPathName() + "'.");
    }
}
