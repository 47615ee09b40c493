// The real program, started as a user would under the test's X server, with its own home folder
// and program folder: it opens a MIDI file from its command line, plays, edits, bounces, saves,
// takes a file handed over by a second start and quits. Its scripted steps report what they saw.
#include "app/ApplicationFont.h"
#include "formats/QLPProjectFormat.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/StudioProcess.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using ql::testing::awaitFileLine;
using ql::testing::privateEnvironment;
using ql::testing::StudioProcess;
using ql::testing::writeEightNoteScore;

// The program's own folder holds its settings: the test runs a link to the built program in a
// folder of its own.
juce::File placeProgram (const juce::File& folder) { return ql::testing::placeProgram (juce::File (QL_STUDIO_EXECUTABLE), folder); }

// Runs the program on the score through the steps; the lines the steps reported. The test fails
// when the program does not quit cleanly or a step fails.
juce::StringArray runSteps (const juce::File& root, const juce::File& program, const juce::File& score, const juce::StringArray& steps)
{
    ql::testing::rememberConsentAnswer (program);
    const auto script = root.getChildFile ("script.txt");
    script.replaceWithText (steps.joinIntoString ("\n"));
    const auto report = script.withFileExtension ("txt.report");
    auto environment = privateEnvironment (root);
    environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
    StudioProcess studio (program, { score.getFullPathName() }, environment, root.getChildFile ("studio.log"));
    EXPECT_EQ (studio.waitForExit (180000), std::optional<int> (0)) << report.loadFileAsString()
                                                                   << root.getChildFile ("studio.log").loadFileAsString().getLastCharacters (3000);
    juce::StringArray lines;
    report.readLines (lines);
    lines.removeEmptyStrings();
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("failed: ")) << lines.joinIntoString ("\n");
    return lines;
}

// A fresh folder holding the program with one script in its scripts folder, and the score.
struct StudioWithScript
{
    juce::File root, program, score;
};
StudioWithScript placeWithScript (const char* folder, const char* scriptPath, const juce::String& scriptText)
{
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    root.deleteRecursively();
    const StudioWithScript studio { root, placeProgram (root.getChildFile ("studio")), root.getChildFile ("song.mid") };
    writeEightNoteScore (studio.score);
    const auto script = root.getChildFile ("studio/scripts").getChildFile (scriptPath);
    script.create();
    script.replaceWithText (scriptText);
    return studio;
}
} // namespace

TEST (EndToEndSession, OpensPlaysEditsBouncesSavesTakesAHandOffAndQuits)
{
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("end-to-end");
    root.deleteRecursively();
    const auto program = placeProgram (root.getChildFile ("studio"));
    ASSERT_TRUE (program.existsAsFile());
    ql::testing::rememberConsentAnswer (program);
    const auto screenshots = root.getChildFile ("screenshots");
    screenshots.createDirectory();

    const auto score = root.getChildFile ("song.mid"), saved = root.getChildFile ("song.qlp"), bounced = root.getChildFile ("bounce");
    writeEightNoteScore (score);
    const auto script = root.getChildFile ("script.txt");
    script.replaceWithText (juce::StringArray {
                                "await-launch",
                                // "OK" to the tracks of the MIDI file, and to a missing audio device.
                                "await-project OK",
                                "screenshot " + screenshots.getChildFile ("window-opened.png").getFullPathName(),
                                "report-views",
                                "report-project",
                                "silent-output",
                                "play",
                                "await-playhead 2.0",
                                "screenshot " + screenshots.getChildFile ("window-playing.png").getFullPathName(),
                                "stop",
                                "edit-note",
                                "report-project",
                                "bounce " + bounced.getFullPathName(),
                                "save " + saved.getFullPathName(),
                                "report-project",
                                "answer Create New Tracks",
                                "report-project",
                                "screenshot " + screenshots.getChildFile ("window-handed-over.png").getFullPathName(),
                                "quit",
                                "answer Discard",
                            }
                                .joinIntoString ("\n"));
    const auto report = script.withFileExtension ("txt.report");

    auto environment = privateEnvironment (root);
    environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
    StudioProcess first (program, { score.getFullPathName() }, environment, root.getChildFile ("first.log"));
    ASSERT_TRUE (awaitFileLine (report, "done: save " + saved.getFullPathName(), ql::testing::heavyWorkTimeoutMs))
        << report.loadFileAsString() << root.getChildFile ("first.log").loadFileAsString().getLastCharacters (3000);

    // A second start hands its project to the running studio and ends once it was taken.
    environment.set ("QL_STUDIO_TEST_SCRIPT", "");
    StudioProcess second (program, { saved.getFullPathName(), "--current-session" }, environment, root.getChildFile ("second.log"));
    EXPECT_EQ (second.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0)) << root.getChildFile ("second.log").loadFileAsString().getLastCharacters (3000);
    EXPECT_EQ (first.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0)) << report.loadFileAsString();

    juce::StringArray lines;
    report.readLines (lines);
    lines.removeEmptyStrings();
    SCOPED_TRACE (lines.joinIntoString ("\n"));
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("failed: "));
    for (const char* expected : { "arrangement shown", "track editor shown", "output Silent output", "done: quit" })
        EXPECT_TRUE (lines.contains (expected)) << expected;
    // The first note before the edit, after it, after saving, and once the handed-over project's
    // tracks joined the open one.
    juce::StringArray projectLines;
    for (const auto& line : lines)
        if (line.startsWith ("tracks ") || line.startsWith ("first note "))
            projectLines.add (line);
    EXPECT_EQ (projectLines, (juce::StringArray { "tracks 1", "first note 60", "tracks 1", "first note 72", "tracks 1", "first note 72", "tracks 2",
                                                  "first note 72" }));
    const auto playhead = lines[lines.indexOf ("done: await-playhead 2.0") + 2];
    EXPECT_TRUE (playhead.startsWith ("playhead ") && playhead.fromFirstOccurrenceOf (" ", false, false).getDoubleValue() > 2.0) << playhead;

    // The bounce: four seconds and more of sound in a WAV file.
    const auto wavFiles = bounced.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (wavFiles.size(), 1);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (wavFiles[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_GE ((double) reader->lengthInSamples / reader->sampleRate, 4.0);
    juce::AudioBuffer<float> sound ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&sound, 0, sound.getNumSamples(), 0, true, true);
    EXPECT_GT (sound.getMagnitude (0, sound.getNumSamples()), 0.01f);

    // The saved project holds the edited note.
    QLPProjectFormat format;
    const auto project = ProjectFormat::loadProject (format, saved);
    ASSERT_NE (project, nullptr);
    const auto* group = project->getTrack (0)->getGroupReference (0)->getTarget();
    ASSERT_EQ (group->getNumNotes(), 8);
    EXPECT_EQ (group->getNote (0)->pitch, 72);

    // The settings the session ended with.
    const auto settings = juce::parseXML (program.getSiblingFile ("settings").getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->getChildByName ("UILayout") != nullptr && settings->getChildByName ("UILayout")->hasAttribute ("windowState"));
    EXPECT_TRUE (settings->getChildByName ("Keyboard") != nullptr && settings->getChildByName ("Keyboard")->hasAttribute ("keyMapping"));
    EXPECT_TRUE (settings->getChildByName ("Audio") != nullptr && settings->getChildByName ("Audio")->hasAttribute ("deviceSetup"));
    for (const char* name : { "window-opened.png", "window-playing.png", "window-handed-over.png" })
        EXPECT_TRUE (screenshots.getChildFile (name).existsAsFile()) << name;
    // The notices of what the program is built from lie beside it.
    const auto notices = juce::File (QL_STUDIO_EXECUTABLE).getSiblingFile ("docs").getChildFile ("third-party");
    for (const char* package : { "juce-modules-source-data", "libeigen3-dev", "libsoxr0", "libasmjit-dev" })
        EXPECT_TRUE (notices.getChildFile (package).getChildFile ("copyright").existsAsFile()) << package;
}

// A script placed in the program's scripts folder: listed after a rescan, run from its menu item
// and from a shortcut given to it, and each run undone as one step.
TEST (EndToEndScripts, AScriptFromTheScriptsFolderRunsFromItsMenuItemAndItsShortcutAsOneUndoStep)
{
    const auto [root, program, score] = placeWithScript ("end-to-end-scripts", "tools/rename.lua",
                                                         "function getClientInfo() return { name = 'Rename Notes', category = 'Tools' } end\n"
                                                         "function main()\n"
                                                         "  local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()\n"
                                                         "  for i = 1, group:getNumNotes() do\n"
                                                         "    local note = group:getNote(i)\n"
                                                         "    note:setLyrics(note:getLyrics() .. 'x')\n"
                                                         "    note:setPitch(note:getPitch() + 1)\n"
                                                         "  end\n"
                                                         "end\n");
    ASSERT_TRUE (program.existsAsFile());

    const auto lines = runSteps (root, program, score,
                                 { "await-launch", "await-project OK", "rescan-scripts", "report-lyric", "run-script Rename Notes", "report-lyric",
                                   "report-project", "map-key Rename Notes=ctrl + shift + R", "press-key ctrl + shift + R", "report-lyric",
                                   "report-project", "undo", "report-lyric", "report-project", "undo", "report-lyric", "report-project", "quit",
                                   "answer Discard" });
    SCOPED_TRACE (lines.joinIntoString ("\n"));
    EXPECT_TRUE (lines.contains ("script Rename Notes"));
    juce::StringArray observed;
    for (const auto& line : lines)
        if (line.startsWith ("first lyric ") || line.startsWith ("first note "))
            observed.add (line);
    // Each run appends "x" to the imported lyric and raises the pitch; each undo takes one run back.
    const auto lyric = observed[0].fromFirstOccurrenceOf ("first lyric ", false, false);
    EXPECT_EQ (observed, (juce::StringArray { "first lyric " + lyric, "first lyric " + lyric + "x", "first note 61", "first lyric " + lyric + "xx",
                                              "first note 62", "first lyric " + lyric + "x", "first note 61", "first lyric " + lyric, "first note 60" }));
}

// A script that loops in main() is asked about once the steps let the run clock move: kept
// running, asked again, stopped; the studio goes on, and one undo takes back what it changed.
TEST (EndToEndScripts, ABusyScriptIsAskedAboutKeptRunningThenStoppedAndUndoneAsOneStep)
{
    const auto [root, program, score] = placeWithScript ("end-to-end-busy-script", "busy.lua",
                                                         "function getClientInfo() return { name = 'Busy Lyrics' } end\n"
                                                         "function main()\n"
                                                         "  local note = QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1)\n"
                                                         "  note:setLyrics(note:getLyrics() .. 'x')\n"
                                                         "  local n = 0\n"
                                                         "  while true do n = n + 1 end\n"
                                                         "end\n");
    ASSERT_TRUE (program.existsAsFile());

    const auto lines = runSteps (root, program, score,
                                 { "await-launch", "await-project OK", "rescan-scripts", "report-lyric", "busy-question-at 500",
                                   "run-script Busy Lyrics", "answer Keep Running", "answer Stop Script", "report-lyric", "undo", "report-lyric",
                                   "quit", "answer Discard" });
    SCOPED_TRACE (lines.joinIntoString ("\n"));
    EXPECT_TRUE (lines.contains ("done: answer Stop Script"));
    juce::StringArray lyrics;
    for (const auto& line : lines)
        if (line.startsWith ("first lyric "))
            lyrics.add (line.fromFirstOccurrenceOf ("first lyric ", false, false));
    ASSERT_EQ (lyrics.size(), 3);
    EXPECT_EQ (lyrics[1], lyrics[0] + "x");
    EXPECT_EQ (lyrics[2], lyrics[0]);
}

// A first start asks for telemetry consent over the window, after any other start-up question,
// and the answer is in the settings the session leaves.
TEST (EndToEndLaunch, AFirstStartAsksForTelemetryConsentAndStoresTheAnswer)
{
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("end-to-end-first-start");
    root.deleteRecursively();
    const auto program = placeProgram (root.getChildFile ("studio"));
    ASSERT_TRUE (program.existsAsFile());
    const auto screenshot = root.getChildFile ("consent.png");
    const auto script = root.getChildFile ("script.txt");
    const juce::String accept ("Accept and help make Quillora Studio better");
    script.replaceWithText (juce::StringArray { "await-launch", "await-question " + accept + "|OK", "screenshot " + screenshot.getFullPathName(),
                                                "answer " + accept, "quit" }
                                .joinIntoString ("\n"));
    const auto report = script.withFileExtension ("txt.report");
    auto environment = privateEnvironment (root);
    environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
    const auto log = root.getChildFile ("studio.log");
    StudioProcess studio (program, {}, environment, log);
    EXPECT_EQ (studio.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0)) << report.loadFileAsString()
                                                                                              << log.loadFileAsString().getLastCharacters (3000);

    juce::StringArray lines;
    report.readLines (lines);
    lines.removeEmptyStrings();
    EXPECT_EQ (lines, (juce::StringArray { "done: await-launch", "done: await-question " + accept + "|OK",
                                           "done: screenshot " + screenshot.getFullPathName(), "done: answer " + accept, "done: quit" }));
    const auto settings = juce::parseXML (program.getSiblingFile ("settings").getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    const auto* general = settings->getChildByName ("General");
    ASSERT_NE (general, nullptr);
    EXPECT_EQ (general->getStringAttribute ("telemetryConsent"), "accepted");
}

// A script written as a user would: it transposes the selected notes, puts lyrics on every
// note of the group, adds a tempo mark and creates a track with notes of its own. The
// arrangement shows the new track, its group and the tempo mark; one undo takes it all back.
TEST (EndToEndScripts, AUserScriptEditsTheProjectTheViewsFollowAndOneUndoTakesItBack)
{
    const auto [root, program, score] = placeWithScript (
        "end-to-end-user-script", "arrange.js",
        "function getClientInfo() { return { name: 'Arrange Harmony', category: 'Tools' }; }\n"
        "function main() {\n"
        "  var project = QL.getProject();\n"
        "  var notes = QL.getMainEditor().getSelection().getSelectedNotes();\n"
        "  for (var i = 0; i < notes.length; ++i) notes[i].setPitch(notes[i].getPitch() + 12);\n"
        "  var group = project.getTrack(0).getGroupReference(0).getTarget();\n"
        "  for (var i = 0; i < group.getNumNotes(); ++i) group.getNote(i).setLyrics('du');\n"
        "  project.getTimeAxis().addTempoMark(4 * QL.QUARTER, 90);\n"
        "  var harmony = QL.create('NoteGroup');\n"
        "  harmony.setName('Harmony');\n"
        "  for (var i = 0; i < 4; ++i) {\n"
        "    var note = QL.create('Note');\n"
        "    note.setTimeRange(i * QL.QUARTER, QL.QUARTER); note.setPitch(64 + i); note.setLyrics('oo');\n"
        "    harmony.addNote(note);\n"
        "  }\n"
        "  project.addNoteGroup(harmony);\n"
        "  var track = QL.create('Track');\n"
        "  track.setName('Harmony');\n"
        "  track.addGroupReference(QL.create('NoteGroupReference', harmony));\n"
        "  project.addTrack(track);\n"
        "}\n");
    ASSERT_TRUE (program.existsAsFile());

    const auto shots = root.getChildFile ("shots");
    shots.createDirectory();
    const auto lines = runSteps (root, program, score,
                                 { "await-launch", "await-project OK", "rescan-scripts", "report-lyric", "report-arrangement", "select-all",
                                   "run-script Arrange Harmony", "report-lyric", "report-project", "report-arrangement",
                                   "screenshot " + shots.getChildFile ("after-script.png").getFullPathName(), "undo", "report-lyric", "report-project",
                                   "report-arrangement", "quit", "answer Discard" });
    SCOPED_TRACE (lines.joinIntoString ("\n"));
    juce::StringArray observed;
    for (const auto& line : lines)
        if (! line.startsWith ("done: ") && ! line.startsWith ("script "))
            observed.add (line);
    ASSERT_EQ (observed.size(), 16);
    const auto lyric = observed[0].fromFirstOccurrenceOf ("first lyric ", false, false);
    EXPECT_NE (lyric, "du");
    EXPECT_EQ (observed.joinIntoString ("|", 4, 3), "first lyric du|tracks 2|first note 72");
    EXPECT_EQ (observed.joinIntoString ("|", 10, 3), "first lyric " + lyric + "|tracks 1|first note 60");
    // What the arrangement shows: before, after the script and after the undo.
    const auto count = [&] (int line) { return observed[line].fromLastOccurrenceOf (" ", false, false).getIntValue(); };
    EXPECT_EQ (count (1), 1);
    EXPECT_EQ (count (7), 2);                 // the new track's header
    EXPECT_EQ (count (8), count (2) + 2);     // its main group and the placed group
    EXPECT_GT (count (9), count (3));         // the new tempo mark, on the rulers
    EXPECT_EQ (observed.joinIntoString ("|", 13, 3), observed.joinIntoString ("|", 1, 3));
}

TEST (EndToEndLaunch, WithoutADisplayItSaysSoAndEnds)
{
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("end-to-end-no-display");
    root.deleteRecursively();
    const auto program = placeProgram (root.getChildFile ("studio"));
    ASSERT_TRUE (program.existsAsFile());
    auto environment = privateEnvironment (root);
    // An empty name means the first display to the framework: this one names a display no machine runs.
    environment.set ("DISPLAY", ":65432");
    const auto log = root.getChildFile ("studio.log");
    StudioProcess studio (program, {}, environment, log);
    EXPECT_EQ (studio.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (1)) << log.loadFileAsString().getLastCharacters (3000);
    EXPECT_TRUE (log.loadFileAsString().contains ("no display")) << log.loadFileAsString().getLastCharacters (3000);
}

// Without a JACK sound server the library's own connection errors stay off the terminal; the
// studio says once, in its own words, that there is none.
TEST (EndToEndLaunch, WithoutASoundServerTheTerminalSaysSoOnceInTheStudiosWords)
{
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("end-to-end-no-sound-server");
    root.deleteRecursively();
    const auto program = placeProgram (root.getChildFile ("studio"));
    ASSERT_TRUE (program.existsAsFile());
    ql::testing::rememberConsentAnswer (program);
    const auto script = root.getChildFile ("script.txt");
    script.replaceWithText ("await-launch\nanswer OK\nquit\n");
    auto environment = privateEnvironment (root);
    environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
    // A server name no machine runs: none is found, whatever runs here.
    environment.set ("JACK_DEFAULT_SERVER", "quillora-studio-test-no-server");
    const auto log = root.getChildFile ("studio.log");
    StudioProcess studio (program, {}, environment, log);
    EXPECT_EQ (studio.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0))
        << script.withFileExtension ("txt.report").loadFileAsString() << log.loadFileAsString().getLastCharacters (3000);

    const auto said = log.loadFileAsString();
    for (const auto* libraryWords : { "Cannot connect to server", "server is not running", "JackShm" })
        EXPECT_FALSE (said.contains (libraryWords)) << said.getLastCharacters (3000);
    const auto notice = juce::String ("No JACK sound server was found");
    EXPECT_TRUE (said.contains (notice)) << said.getLastCharacters (3000);
    EXPECT_EQ (said.indexOf (notice), said.lastIndexOf (notice)) << said.getLastCharacters (3000);
}

// Ten starts, five in a row in each of two suites (each with its own time): each window is built
// with the application font already in place, so no text is laid out with one typeface and drawn
// with another. The screenshots are for the eye.
class EndToEndStarts : public ::testing::TestWithParam<int>
{
};

TEST_P (EndToEndStarts, EveryStartBuildsTheWindowWithTheApplicationFont)
{
    const auto firstStart = GetParam();
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("end-to-end-starts-" + juce::String (firstStart));
    root.deleteRecursively();
    const auto program = placeProgram (root.getChildFile ("studio"));
    ASSERT_TRUE (program.existsAsFile());
    if (! ApplicationFont::findFontFile (program, root, ApplicationFont::getSystemCjkFaces()).existsAsFile())
        GTEST_SKIP() << "no application font on this machine";
    ql::testing::rememberConsentAnswer (program);
    const auto shots = root.getChildFile ("screenshots");
    shots.createDirectory();
    for (int start = firstStart; start < firstStart + 5; ++start)
    {
        SCOPED_TRACE (start);
        const auto shot = shots.getChildFile ("start-" + juce::String (start) + ".png");
        const auto script = root.getChildFile ("script.txt");
        script.replaceWithText ("await-launch\nreport-typeface\nscreenshot " + shot.getFullPathName() + "\nquit\n");
        auto environment = privateEnvironment (root);
        environment.set ("QL_STUDIO_TEST_SCRIPT", script.getFullPathName());
        const auto log = root.getChildFile ("studio.log");
        StudioProcess studio (program, {}, environment, log);
        ASSERT_EQ (studio.waitForExit (ql::testing::heavyWorkTimeoutMs), std::optional<int> (0)) << log.loadFileAsString().getLastCharacters (3000);
        juce::StringArray lines;
        script.withFileExtension ("txt.report").readLines (lines);
        const auto atStart = lines[lines.indexOf ("done: await-launch") + 1], now = lines[lines.indexOf ("done: await-launch") + 2];
        ASSERT_TRUE (atStart.startsWith ("typeface at start ")) << lines.joinIntoString ("\n");
        EXPECT_TRUE (atStart.startsWith ("typeface at start Noto Sans CJK")) << atStart;
        EXPECT_EQ (atStart.fromFirstOccurrenceOf ("at start ", false, false), now.fromFirstOccurrenceOf ("now ", false, false));
        EXPECT_TRUE (shot.existsAsFile());
    }
}

INSTANTIATE_TEST_SUITE_P (FirstFive, EndToEndStarts, ::testing::Values (1));
INSTANTIATE_TEST_SUITE_P (LastFive, EndToEndStarts, ::testing::Values (6));
