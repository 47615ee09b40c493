/*
 * Checks the loading and saving that the project formats share: migration by version, clean-up
 * after loading, refusal of a file that can be read only in part, replacement of a file on saving,
 * and the decoding of text by its byte-order mark. The JSON tests pass their text to loadText and
 * look at the project or the error it gives back. The file tests work in a scratch folder, where
 * the number of entries left shows whether a temporary file stayed behind. Two small tests at the
 * end cover sampled curves and shortened texts.
 */
#include "formats/CCSProjectFormat.h"
#include "formats/QLAProjectFormat.h"
#include "formats/QLPProjectFormat.h"
#include "formats/SafeFileWriter.h"
#include "formats/UtauUSTFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

using namespace format_test;

namespace
{
// The note asks for instant mode and carries a tF0Left of 0.1 whatever the arguments are;
// instantMode sets only the project's own flag. A migrated load is recognised by the loss of both
// note values.
juce::String projectWithNotes (int version, bool instantMode)
{
    return juce::String (R"({"version":)") + juce::String (version) + R"(,"instantModeEnabled":)" + (instantMode ? "true" : "false")
           + R"(,"tracks":[{"mainGroup":{"notes":[{"onset":0,"duration":480,"instantMode":true,"systemAttributes":{"tF0Left":0.1}}]}}]})";
}
} // namespace

TEST (ProjectFormat, OnlyFilesBelowVersion133AreMigrated)
{
    struct Case
    {
        const char* what;
        juce::String text;
        // Whether loading switches the note's instant mode off and leaves its tF0Left as NaN,
        // which stands for no value.
        bool migrated;
    };
    // 132 and 133 lie on either side of the limit. A file without a version is treated like a new
    // one: its row cuts the version out of the text, so the note must keep its values.
    const Case cases[] = {
        { "132", projectWithNotes (132, false), true },
        { "133", projectWithNotes (133, false), false },
        { "150 is refused, so 149 is the newest", projectWithNotes (149, false), false },
        { "no version", projectWithNotes (134, false).replace (R"("version":134,)", ""), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto loaded = loadText (c.text);
        ASSERT_NE (loaded.project, nullptr) << loaded.error;
        const auto& group = loaded.project->getTrack (0)->mainGroup;
        // Other threads read the published copy: it must agree with the live note.
        for (const Note* note : { (const Note*) group.getNote (0), group.readNote (0).get() })
        {
            EXPECT_EQ (note->isInstantMode(), ! c.migrated);
            EXPECT_EQ (std::isnan (note->systemAttributes.tF0Left), c.migrated);
        }
        // 240 is the middle of the note, which runs from 0 to 480, so the weight there is wholly
        // the note's own: 1 in instant mode, 0 without.
        EXPECT_EQ (group.getInstantModeWeightAt (240), c.migrated ? 0.0f : 1.0f);
    }
}

TEST (ProjectFormat, CleanUpRemovesEmptyNotesAndVocalModesWhereTracksSingThem)
{
    // Every group has the same content, so any difference after loading comes from how it is used.
    // Of the notes with durations 0, -5 and 480 only the last can be sung; of the vocal modes
    // "soft" has no points and "loud" has one.
    const auto group = [] (const char* uuid) {
        return juce::String (R"({"name":"g","uuid":")") + uuid
               + R"(","vocalModes":{"soft":{"points":[]},"loud":{"points":[0,1]}},"notes":[{"onset":0,"duration":0},{"onset":0,"duration":-5},{"onset":0,"duration":480}]})";
    };
    // The first track sings its main group and the library's "placed". The second track's main
    // reference is instrumental, and no track refers to "unplaced", so those two groups are not
    // sung.
    const auto text = R"({"library":[)" + group ("placed") + "," + group ("unplaced") + R"(],"tracks":[)"
                      + R"({"mainGroup":)" + group ("m1") + R"(,"groups":[{"groupID":"placed"}]},)"
                      + R"({"mainGroup":)" + group ("m2") + R"(,"mainRef":{"isInstrumental":true}}]})";

    const auto loaded = loadText (text);
    ASSERT_NE (loaded.project, nullptr) << loaded.error;
    const auto& project = *loaded.project;
    for (const auto* cleaned : { &project.getTrack (0)->mainGroup, project.getNoteGroup (0) })
    {
        EXPECT_EQ (cleaned->getNumNotes(), 1);
        EXPECT_EQ (cleaned->getNumVocalModes(), 1);
        EXPECT_NE (cleaned->getVocalMode ("loud"), nullptr);
    }
    // Groups that are not sung keep even their empty notes and modes: all 3 notes and both modes
    // are still there.
    for (const auto* untouched : { &project.getTrack (1)->mainGroup, project.getNoteGroup (1) })
    {
        EXPECT_EQ (untouched->getNumNotes(), 3);
        EXPECT_EQ (untouched->getNumVocalModes(), 2);
    }
}

// Each text is well-formed JSON with one part of the wrong kind, at a different depth each time.
// The whole load must fail with the message of that part; a project that merely lacked it would
// lose data at the next save.
TEST (ProjectFormat, APartialLoadIsNeverASuccess)
{
    struct Case
    {
        const char* what;
        juce::String text;
        const char* message;
    };
    const Case cases[] = {
        { "a main group whose take has no \"liked\"",
          withTrack (R"({"mainGroup":{"notes":[{"pitchTakes":{"takes":[{"id":0,"expr":1}]}}]}})"), "Take has no property 'liked'" },
        { "a library group whose note attributes are no object",
          R"({"library":[{"uuid":"a","notes":[{"attributes":5}]}]})", "Expected NoteAttributes object, got: 5" },
        { "a library group with a note that is no object among good ones",
          R"({"library":[{"uuid":"a","notes":[{"duration":1},5,{"duration":2}]}]})", "Expected Note object, got: 5" },
        { "a reference whose take list is no object",
          withTrack (R"({"mainRef":{"pitchTakes":[]}})"), "Expected RetakeList object, got: []" },
        { "a meter that is no array", R"({"time":{"meter":{}}})", "Property 'meter' is not an array ({" },
        { "a tempo mark that is no object", R"({"time":{"tempo":[7]}})", "Expected TempoMark object, got: 7" },
        { "a mixer that is no object", withTrack (R"({"mixer":"loud"})"), "Expected TrackMixer object" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto loaded = loadText (c.text);
        EXPECT_EQ (loaded.project, nullptr);
        // Only the start is compared, as some messages go on to quote the value: the one for the
        // meter is cut off just after its opening brace.
        EXPECT_TRUE (loaded.error.startsWith (c.message)) << loaded.error;
    }
}

TEST (ProjectFormat, SavingReplacesTheWholeFileWithExactlyTheProject)
{
    const ScratchFolder scratch;
    // The old text has 120000 characters, far more than an empty project needs, so a save that
    // wrote over the start without cutting the rest would leave a tail and fail the size check.
    const auto target = scratch.write ("song.qlp", juce::String::repeatedString ("old content ", 10000));

    Project project;
    project.filePath = target.getFullPathName();
    QLPProjectFormat format;
    ASSERT_TRUE (ProjectFormat::saveProject (format, project));

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    const auto expected = QLPProjectFormat().writeProjectToString (project);
    // The saved file ends with one zero byte after the text, hence the extra byte here and the
    // subtraction in the next check.
    ASSERT_EQ (written.getSize(), (size_t) expected.getNumBytesAsUTF8() + 1);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) written.getData(), (int) written.getSize() - 1), expected);
    EXPECT_EQ (((const char*) written.getData())[written.getSize() - 1], 0);
    // Hidden files are left out of this count and included in the next; both being 1, the only
    // entry is the visible target.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary left
}

TEST (ProjectFormat, AFailedWriteLeavesTheExistingFileAsItWas)
{
    const ScratchFolder scratch;
    const auto target = scratch.write ("song.qlp", "precious");

    // The writer callback puts out part of a text and then reports failure by returning false, as
    // a full disk might force it to. The target must not have been touched by then, and the
    // half-written copy must be gone.
    EXPECT_FALSE (SafeFileWriter::write (target, [] (juce::OutputStream& stream) {
        stream.writeText ("half a proj", false, false, nullptr);
        return false;
    }));
    EXPECT_EQ (target.loadFileAsString(), "precious");
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    Project project;
    project.filePath = scratch.folder.getFullPathName(); // a folder is never replaced
    QLPProjectFormat format;
    EXPECT_FALSE (ProjectFormat::saveProject (format, project));
    EXPECT_FALSE (format.error.isEmpty());
    EXPECT_TRUE (scratch.folder.isDirectory());

    // The folder "missing" does not exist, so no file can be created there. The format object is
    // the one that failed just before, and its error must now be the new one, with the path in it.
    project.filePath = scratch.file ("missing/song.qlp").getFullPathName();
    EXPECT_FALSE (ProjectFormat::saveProject (format, project));
    EXPECT_EQ (format.error, "Can't write the file '" + project.filePath + "'.");
}

// A reader that takes well-formed UTF-8 where it lies reads the very text readText makes of it,
// and only that: every other text is decoded first.
TEST (ProjectFormat, TextFilesDecodeByTheirMarks)
{
    const ScratchFolder scratch;
    struct Case
    {
        const char* what;
        std::initializer_list<uint8_t> bytes;
        juce::String text;
        // Whether readAsUtf8 gives a result, which it does only for well-formed UTF-8, with or
        // without a mark.
        bool asItLies;
    };
    // Half a UTF-16 unit at the end is dropped, like the 'x' in the first row, and a surrogate
    // without its partner becomes U+FFFD. Bytes that are not well-formed UTF-8 and have no mark
    // are read as Windows-1252, so 0xe9 0x80 gives an e with acute and a euro sign. Only the first
    // mark is removed: a second stays in the text as U+FEFF.
    const Case cases[] = {
        { "UTF-16 little-endian", { 0xff, 0xfe, 'h', 0, 0xe9, 0, 'x' }, juce::String::fromUTF8 ("h\xc3\xa9"), false },
        { "UTF-16 big-endian", { 0xfe, 0xff, 0, 'h', 0, 0xe9 }, juce::String::fromUTF8 ("h\xc3\xa9"), false },
        { "UTF-8 with a mark", { 0xef, 0xbb, 0xbf, 'h', 0xc3, 0xa9 }, juce::String::fromUTF8 ("h\xc3\xa9"), true },
        { "UTF-8 without a mark", { 'h', 0xc3, 0xa9 }, juce::String::fromUTF8 ("h\xc3\xa9"), true },
        { "Windows-1252", { 'h', 0xe9, 0x80 }, juce::String::fromUTF8 ("h\xc3\xa9\xe2\x82\xac"), false },
        { "one byte", { 'x' }, "x", true },
        { "a zero byte ends the text", { 'a', 0, 0xe9 }, "a", true },
        { "a zero byte after a mark", { 0xef, 0xbb, 0xbf, 0, 'b' }, {}, true },
        { "only a UTF-8 mark", { 0xef, 0xbb, 0xbf }, {}, true },
        { "only a UTF-16 mark", { 0xff, 0xfe }, {}, false },
        { "a UTF-16 mark and half a character", { 0xfe, 0xff, 0 }, {}, false },
        { "a high surrogate at the end", { 0xff, 0xfe, 'h', 0, 0x3d, 0xd8 }, juce::String::fromUTF8 ("h\xef\xbf\xbd"), false },
        { "a lone low surrogate", { 0xfe, 0xff, 0xdc, 0x00, 0, 'h' }, juce::String::fromUTF8 ("\xef\xbf\xbdh"), false },
        { "a surrogate pair", { 0xff, 0xfe, 0x3d, 0xd8, 0x00, 0xde }, juce::String::fromUTF8 ("\xf0\x9f\x98\x80"), false },
        { "two UTF-8 marks", { 0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf }, juce::String::charToString (0xfeff), true },
        { "an overlong zero", { 'a', 0xc0, 0x80 }, juce::String::fromUTF8 ("a\xc3\x80\xe2\x82\xac"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (ProjectFormat::readTextFile (scratch.write ("t.txt", c.bytes)), c.text);
        // Kept in a variable for as long as utf8 is used, since the result lies in these bytes.
        const juce::MemoryBlock data (std::data (c.bytes), c.bytes.size());
        const auto utf8 = ProjectFormat::readAsUtf8 (data);
        ASSERT_EQ (utf8.has_value(), c.asItLies);
        if (utf8)
        {
            EXPECT_EQ (juce::String::fromUTF8 (utf8->data(), (int) utf8->size()), c.text);
        }
    }
    // A missing file gives an empty text and no error of its own, so a caller can't tell it from
    // an empty file by the text.
    EXPECT_TRUE (ProjectFormat::readTextFile (scratch.file ("missing.txt")).isEmpty());
}

// A file that holds nothing but a byte-order mark is an empty file to every text reader: it
// fails to open with a message, and nothing reads past the bytes there are.
TEST (ProjectFormat, TextReadersRefuseAFileHoldingOnlyAByteOrderMark)
{
    const ScratchFolder scratch;
    struct Case
    {
        const char* extension;
        // Makes a new format for every file, so that an error left by an earlier load can't pass
        // for the one expected here.
        std::function<std::unique_ptr<ProjectFormat>()> make;
    };
    const Case readers[] = {
        { "qlp", [] { return std::make_unique<QLPProjectFormat>(); } },
        { "qla", [] { return std::make_unique<QLAProjectFormat>(); } },
        { "ust", [] { return std::make_unique<UtauUSTFormat>(); } },
        { "vsqx", [] { return std::make_unique<VSQXProjectFormat>(); } },
        { "ccs", [] { return std::make_unique<CCSProjectFormat>(); } },
    };
    const std::initializer_list<uint8_t> marks[] = { { 0xef, 0xbb, 0xbf }, { 0xff, 0xfe }, { 0xfe, 0xff } };
    for (const auto& reader : readers)
    {
        for (const auto& mark : marks)
        {
            // The first byte is enough to tell the marks apart: ef, ff or fe.
            SCOPED_TRACE (juce::String (reader.extension) + " " + juce::String::toHexString (mark.begin()[0]));
            const auto file = scratch.write (juce::String ("mark.") + reader.extension, mark);
            auto format = reader.make();
            EXPECT_EQ (ProjectFormat::loadProject (*format, file), nullptr);
            EXPECT_TRUE (format->error.isNotEmpty());
        }
    }
}

TEST (ProjectFormat, ByteOrderMarksAreDetectedLongestFirst)
{
    using Mark = ProjectFormat::ByteOrderMark;
    struct Case
    {
        std::vector<uint8_t> bytes;
        Mark mark;
    };
    // The UTF-32 little-endian mark begins with the two bytes of the UTF-16 one, so it has to be
    // tried first: ff fe 00 00 is UTF-32, while ff fe 00 is too short for it and counts as UTF-16.
    // A mark that is cut short, such as ef bb, is none.
    const Case cases[] = {
        { { 0xef, 0xbb, 0xbf }, Mark::utf8 },
        { { 0xff, 0xfe, 0, 0 }, Mark::utf32LittleEndian },
        { { 0, 0, 0xfe, 0xff }, Mark::utf32BigEndian },
        { { 0xff, 0xfe, 0 }, Mark::utf16LittleEndian },
        { { 0xfe, 0xff }, Mark::utf16BigEndian },
        { { 0xef, 0xbb }, Mark::none },
        { { 0xff }, Mark::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProjectFormat::detectByteOrderMark (c.bytes.data(), c.bytes.size()), c.mark);
}

TEST (ProjectFormat, SampledCurvesHoldEachValueUntilShortlyBeforeTheNextSample)
{
    Automation curve ({ ParameterType::loudness, {} });
    curve.setInterpolationMethod (Automation::linear, false);
    ProjectFormat::addCurvePoints (curve, { { 0, 1.0f }, { 88200000, 2.0f }, { 132300000, 3.0f } });

    // Halfway through a gap of 88200000 a straight line from 1 to 2 would give 1.5; the value is
    // still exactly 1 because a hold point stands shortly before the next sample.
    EXPECT_EQ (curve.getValueAt (44100000, Automation::linear), 1.0f);
    EXPECT_EQ (curve.getValueAt (88200000, Automation::linear), 2.0f);
    // Halfway through the shorter gap the curve is already rising from 2 towards 3.
    EXPECT_GT (curve.getValueAt (110250000, Automation::linear), 2.0f); // 44100000 apart: no hold point
}

TEST (ProjectFormat, AbbreviateCutsOnlyLongerTexts)
{
    // The limit counts the characters kept, not the dots, so the result has 6 characters for a
    // limit of 3; a text of exactly the limit stays whole.
    EXPECT_EQ (ProjectFormat::abbreviate ("abcdef", 3), "abc...");
    EXPECT_EQ (ProjectFormat::abbreviate ("abc", 3), "abc");
}
