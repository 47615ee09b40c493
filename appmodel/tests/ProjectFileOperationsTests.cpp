#include "appmodel/ApplicationCommands.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "formats/MidiProjectFormat.h"
#include "formats/QLPProjectFormat.h"
#include "formats/UtauUSTFormat.h"
#include "model/ProjectBounds.h"
#include "tools/testing/MessageLoop.h"

#include <filesystem>

using ql::testing::ApplicationModelFixture;

namespace
{
struct ProjectFiles : ApplicationModelFixture
{
    void edit()
    {
        project().getTrack (0)->newUndoRecord();
        project().getTrack (0)->setName ("Edited " + juce::String (++edits), true);
    }
    bool invoke (juce::CommandID id) const { return model->getCommandManager()->invokeDirectly (id, false); }
    // The one warning opening (or importing) the file gave, naming it; the open project stays.
    juce::String warningOnReading (const juce::File& read, bool open)
    {
        dialogs->warnings.clear();
        auto* before = &project();
        if (open)
            model->openProject (read.getFullPathName());
        else
            model->importProject (read.getFullPathName());
        EXPECT_EQ (&project(), before);
        EXPECT_EQ (dialogs->warnings.size(), 1);
        const auto warning = dialogs->warnings.joinIntoString ("\n");
        EXPECT_TRUE (warning.contains ("\"" + read.getFullPathName() + "\"")) << warning;
        return warning;
    }
    int edits = 0;
};
} // namespace

TEST_F (ProjectFiles, SaveAsThenOpenRoundTripsAndResetsTheHistory)
{
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    edit();
    const auto path = file ("song.qlp");
    dialogs->chosenPath = path.getFullPathName();
    invoke (ApplicationCommands::fileSave); // never saved: asks where
    ASSERT_TRUE (path.existsAsFile());
    EXPECT_EQ (project().filePath, path.getFullPathName());
    EXPECT_FALSE (model->hasUnsavedChanges());
    EXPECT_EQ (ApplicationSettings::getInstance().getRecentlyOpenedFiles().getFirst(), path);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains ("Project saved to " + path.getFullPathName() + "."); }));

    edit();
    EXPECT_TRUE (model->hasUnsavedChanges());
    dialogs->discard = false;
    invoke (ApplicationCommands::fileOpen);
    EXPECT_EQ (dialogs->questions[0], "Open...: Discard unsaved changes?");
    EXPECT_EQ (project().getTrack (0)->name, "Edited 2"); // kept: the user did not discard

    dialogs->discard = true;
    invoke (ApplicationCommands::fileOpen);
    EXPECT_EQ (project().getTrack (0)->name, "Edited 1");
    EXPECT_EQ (project().getTrack (0)->mainGroup.getNumNotes(), 1);
    EXPECT_FALSE (model->canUndo());
    EXPECT_EQ (model->getCurrentTrack(), project().getTrack (0));
}

// The changed mark says whether the project differs from its file wherever the history goes:
// back to the saved step it is clear again, past it either way it is set, and opening another
// file asks exactly while it is set. Each step runs on the project the step before left.
// Opening a file over a project sets the new one first and frees the one it replaced in a
// message of its own, each of them once, however many opens came before that message.
TEST_F (ProjectFiles, AReplacedProjectIsFreedByAMessageOfItsOwn)
{
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    const auto path = file ("song.qlp");
    model->saveProjectAs (path.getFullPathName());

    struct Ending : Project::EndListener
    {
        explicit Ending (Project& p) : project (&p) { p.addEndListener (this); }
        ~Ending() override
        {
            if (endings == 0) // its project is still there
                project->removeEndListener (this);
        }
        void projectEnding (Project& p) override
        {
            ++endings;
            p.removeEndListener (this);
        }
        Project* project;
        int endings = 0;
    };
    std::vector<std::unique_ptr<Ending>> replaced;
    for (int open = 0; open < 2; ++open)
    {
        replaced.push_back (std::make_unique<Ending> (project()));
        model->openProject (path.getFullPathName());
        ASSERT_NE (&project(), replaced.back()->project);
        EXPECT_EQ (project().getTrack (0)->mainGroup.getNumNotes(), 1);
    }
    for (const auto& each : replaced)
        EXPECT_EQ (each->endings, 0);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return replaced[0]->endings + replaced[1]->endings == 2; }));
    EXPECT_EQ (replaced[0]->endings, 1);
    EXPECT_EQ (replaced[1]->endings, 1);
    EXPECT_TRUE (dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString ("\n");
}

TEST_F (ProjectFiles, TheChangedMarkFollowsTheHistoryAcrossASave)
{
    const auto path = file ("walked.qlp");
    const auto undo = [this] { invoke (ApplicationCommands::editUndo); };
    const auto redo = [this] { invoke (ApplicationCommands::editRedo); };
    const auto edited = [this] { edit(); };
    struct Case
    {
        const char* step;
        std::function<void()> run;
        const char* trackName; // "": the name the project opened with
        bool changed;
    };
    const Case cases[] = {
        { "edit 1", edited, "Edited 1", true },
        { "edit 2", edited, "Edited 2", true },
        { "save", [&] { model->saveProjectAs (path.getFullPathName()); }, "Edited 2", false },
        { "an edit joining the saved step (a running script's)", [&] { project().getTrack (0)->setName ("Joined", true); }, "Joined", true },
        { "undo of that edit", undo, "Edited 2", false },
        { "undo past the save", undo, "Edited 1", true },
        { "undo to the opened state", undo, "", true },
        { "redo", redo, "Edited 1", true },
        { "redo back to the save", redo, "Edited 2", false },
        { "redo past the save", redo, "Joined", true },
        { "undo back to the save", undo, "Edited 2", false },
        { "undo past the save again", undo, "Edited 1", true },
        { "an edit that drops the saved step", edited, "Edited 3", true },
        { "undo of that edit", undo, "Edited 1", true },
        { "save there", [&] { invoke (ApplicationCommands::fileSave); }, "Edited 1", false },
        { "undo to the opened state", undo, "", true },
        { "open the saved file again", [&] { model->openProject (path.getFullPathName()); }, "Edited 1", false },
        { "edit after opening", edited, "Edited 4", true },
        { "undo to the opened file", undo, "Edited 1", false },
    };
    const auto unnamed = project().getTrack (0)->name;
    dialogs->discard = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        c.run();
        EXPECT_EQ (project().getTrack (0)->name, juce::String (c.trackName).isEmpty() ? unnamed : juce::String (c.trackName));
        EXPECT_EQ (model->hasUnsavedChanges(), c.changed);
        dialogs->questions.clear();
        invoke (ApplicationCommands::fileOpen);
        EXPECT_EQ (dialogs->questions.size(), c.changed ? 1 : 0);
    }
    EXPECT_TRUE (dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString ("\n");
}

// Seeded walks of edits, undos, redos and saves, with edits held open across saves and steps (a
// note's pitch, a track's fader): whenever nothing is held the mark says exactly whether the
// project differs from what the last save wrote, and while an edit is held it is set. Every edit
// gives a value never given before, so two states are equal only where an edit came back.
TEST_F (ProjectFiles, TheMarkSaysWhetherTheProjectIsItsFileOverWalksWithEditsHeldAcrossSaves)
{
    const auto path = file ("walked.qlp");
    auto& track = *project().getTrack (0);
    auto& group = track.mainGroup;
    for (int i = 0; i < 3; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = i * 705600000LL;
        note->duration = 705600000;
        note->pitch = 60;
        group.addNote (std::move (note), -1, false);
    }
    const auto differsFromTheFile = [&] { return QLPProjectFormat().writeProjectToString (project()) != ProjectFormat::readTextFile (path); };

    int checks = 0, wrong = 0, fresh = 100;
    for (int seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        model->saveProjectAs (path.getFullPathName());
        // The held edit: a note's pitch (0 to 2) or the fader (-1); none when `held` is empty.
        std::optional<int> held;
        std::vector<int> heldValues; // what the held edit has shown, its first value first
        const auto setHeld = [&] (int value) {
            if (*held >= 0)
                group.getNote (*held)->pitch = value;
            else
                track.mixer.gainDecibel = value / 1000.0;
            heldValues.push_back (value);
        };
        juce::String walk;
        for (int step = 0; step < 60 && wrong == 0; ++step)
        {
            const auto choice = random.nextInt (held ? 3 : 5);
            if (held && choice == 0)
            {
                // Back where it began (a note's finish then files nothing), to a value it showed,
                // or to a new one; a fader's finish always files a step, so it never comes back.
                const auto back = random.nextInt (3);
                const auto firstShown = *held >= 0 ? 0 : 1;
                if (back < 2 && (int) heldValues.size() > firstShown)
                    setHeld (heldValues[(size_t) (firstShown + random.nextInt ((int) heldValues.size() - firstShown))]);
                else
                    setHeld (++fresh);
                walk << " move";
            }
            else if (held && choice == 1)
            {
                if (*held >= 0)
                    group.finishNoteEdit (*held, -1, true);
                else
                    track.mixer.finishEdit (true);
                held.reset();
                walk << " release";
            }
            else if (held || choice == 0)
            {
                ASSERT_TRUE (model->saveProject());
                walk << (held ? " save-held" : " save");
            }
            else if (choice == 1 || choice == 2)
            {
                // An edit: closed at once, or held from here on.
                const auto which = random.nextInt (4) - 1;
                track.newUndoRecord();
                held = which;
                heldValues.clear();
                if (which >= 0)
                    group.beginNoteEdit (which);
                else
                    track.mixer.beginEdit();
                heldValues.push_back (which >= 0 ? group.getNote (which)->pitch : juce::roundToInt (track.mixer.gainDecibel * 1000.0));
                setHeld (++fresh);
                walk << " hold";
                if (choice == 1)
                {
                    if (which >= 0)
                        group.finishNoteEdit (which, -1, true);
                    else
                        track.mixer.finishEdit (true);
                    held.reset();
                    walk << "-release";
                }
            }
            else
            {
                invoke (choice == 3 ? ApplicationCommands::editUndo : ApplicationCommands::editRedo);
                walk << (choice == 3 ? " undo" : " redo");
            }

            ++checks;
            if (held ? ! model->hasUnsavedChanges() : model->hasUnsavedChanges() != differsFromTheFile())
            {
                ++wrong;
                ADD_FAILURE() << "the mark is " << (model->hasUnsavedChanges() ? "set" : "clear") << " after" << walk;
            }
        }
        if (held)
            *held >= 0 ? (void) group.finishNoteEdit (*held, -1, true) : track.mixer.finishEdit (true);
    }
    EXPECT_EQ (wrong, 0) << "in " << checks << " checks";
}

// An undo whose target has gone fails part way and the history is cleared: what is left is
// neither the opened file nor anything the history can return to.
TEST_F (ProjectFiles, AnUndoThatFailsLeavesTheProjectChanged)
{
    edit();
    project().removeTrack (0, false); // the edited track goes outside the history
    invoke (ApplicationCommands::editUndo);
    EXPECT_FALSE (model->canUndo() || model->canRedo());
    EXPECT_TRUE (model->hasUnsavedChanges());
    model->saveProjectAs (file ("kept.qlp").getFullPathName());
    EXPECT_FALSE (model->hasUnsavedChanges());
}

TEST_F (ProjectFiles, NewAsksBeforeDiscardingChanges)
{
    edit();
    auto* before = &project();
    dialogs->discard = false;
    invoke (ApplicationCommands::fileNew);
    EXPECT_EQ (&project(), before);
    dialogs->discard = true;
    invoke (ApplicationCommands::fileNew);
    EXPECT_NE (&project(), before);
    EXPECT_FALSE (model->hasUnsavedChanges());
}

TEST_F (ProjectFiles, FailedOpensAndSavesLeaveTheProjectAndItsFileAsTheyWere)
{
    const auto path = file ("kept.qlp");
    model->saveProjectAs (path.getFullPathName());
    const auto savedText = path.loadFileAsString();
    auto* open = &project();
    auto* rendering = model->getProjectManager();

    model->openProject (file ("missing.qlp").getFullPathName());
    file ("broken.qlp").replaceWithText ("{ \"version\": 133, \"tracks\": [ { \"mainGroup\": 5");
    model->openProject (file ("broken.qlp").getFullPathName());
    EXPECT_EQ (&project(), open);
    EXPECT_EQ (model->getProjectManager(), rendering); // its rendering goes on untouched
    ASSERT_EQ (dialogs->warnings.size(), 2);
    EXPECT_EQ (dialogs->warnings[0], "Open Project: There is no project file \"" + file ("missing.qlp").getFullPathName()
                                         + "\".\nIt may have been moved, renamed or deleted: choose it again with Open Project.");
    EXPECT_TRUE (dialogs->warnings[1].startsWith ("Open Project: Could not read the project \"" + file ("broken.qlp").getFullPathName() + "\": "))
        << dialogs->warnings[1];
    EXPECT_TRUE (dialogs->warnings[1].endsWith ("Open a backup copy of it instead.")) << dialogs->warnings[1];

    // A folder where the file should go: the save fails, says why, and the project keeps
    // pointing at the file it came from.
    edit();
    const auto blocked = file ("blocked.qlp");
    blocked.createDirectory();
    model->saveProjectAs (blocked.getFullPathName());
    EXPECT_EQ (project().filePath, path.getFullPathName());
    EXPECT_TRUE (dialogs->warnings[2].startsWith ("Save Project: Could not save the project to \"" + blocked.getFullPathName() + "\""))
        << dialogs->warnings[2];
    EXPECT_TRUE (dialogs->warnings[2].endsWith ("or choose another place with Save As.")) << dialogs->warnings[2];
    EXPECT_TRUE (model->hasUnsavedChanges());
    EXPECT_EQ (path.loadFileAsString(), savedText);
}

// A damaged file of each kind: the warning names the file, says what is wrong with it and what to
// do, and the open project stays.
TEST_F (ProjectFiles, AFileThatCannotBeReadIsNamedInItsWarning)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool open;
        const char* reason;
    };
    const Case cases[] = {
        { "null.qlp", "null", true, "Expected Project object, got: null" },
        { "cut.mid", "MThd\0\0", false, "" },
        { "garbage.vsqx", "<not xml", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto damaged = file (c.name);
        damaged.replaceWithText (c.text);
        const auto warning = warningOnReading (damaged, c.open);
        EXPECT_TRUE (warning.contains (c.reason)) << warning;
        EXPECT_FALSE (warning.contains ("Failed to open")) << warning;
        EXPECT_TRUE (warning.fromFirstOccurrenceOf ("\n", false, false).contains ("damaged")) << warning; // what to do
    }
}

// A file one past a bound of the studio may be sound: the warning names the bound and its number,
// and says nothing of damage nor of making the file again.
TEST_F (ProjectFiles, AFileOnePastABoundIsToldSoAndNotCalledDamaged)
{
    const auto elements = [] (int count, const juce::String& element) {
        return juce::String::repeatedString (element + ",", count - 1) + element;
    };
    const auto groupOf = [&] (int notes) { return R"({"mainGroup":{"notes":[)" + elements (notes, "null") + "]}}"; };
    const auto sized = [] (juce::int64 bytes) {
        return [bytes] (const juce::File& f) { std::filesystem::resize_file (f.getFullPathName().toStdString(), (std::uintmax_t) bytes); };
    };
    const auto text = [] (const juce::String& content) { return [content] (const juce::File& f) { f.replaceWithText (content); }; };
    juce::String keys;
    for (int i = 0; i <= 8192; ++i)
        keys << (i == 0 ? "{" : ",") << "\"k" << i << "\":0";
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
        const char* bound; // as the warning names it
        bool open = true;   // otherwise imported
    };
    const Case cases[] = {
        { "tracks.qlp", text (R"({"tracks":[)" + elements (ProjectBounds::maximumTracks + 1, "null") + "]}"), "1,000 tracks" },
        { "library.qlp", text (R"({"library":[)" + elements (ProjectBounds::maximumLibraryGroups + 1, "null") + "]}"), "10,000 note groups" },
        { "group.qlp", text (R"({"tracks":[)" + groupOf (ProjectBounds::maximumNotesPerGroup + 1) + "]}"), "100,000 notes" },
        { "notes.qlp", text (R"({"tracks":[)" + elements (6, groupOf (ProjectBounds::maximumNotesPerGroup)) + "]}"), "500,000 notes in all" },
        { "file.qlp", sized ((juce::int64 (256) << 20) + 1), "256 MB" },
        { "nesting.qlp", text (juce::String::repeatedString ("[", 257) + juce::String::repeatedString ("]", 257)), "256 levels of nesting" },
        { "keys.qlp", text (keys + "}"), "8,192 different keys" },
        { "memory.qlp", text ("[" + elements (1000000, "[]") + "]"), "16 times its length in memory" },
        { "group.ust",
          text ("[#SETTING]\nTempo=120\n" + juce::String::repeatedString ("[#0000]\nLength=480\nLyric=a\nNoteNum=60\n", ProjectBounds::maximumNotesPerGroup + 1)),
          "100,000 notes", false },
        { "file.mid", sized (MidiProjectFormat::maximumFileBytes + 1), "64 MB", false },
        { "file.vsqx", sized ((juce::int64 (256) << 20) + 1), "256 MB", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto beyond = file (c.name);
        beyond.create();
        c.write (beyond);
        const auto warning = warningOnReading (beyond, c.open);
        EXPECT_TRUE (warning.contains ("the studio's bound of " + juce::String (c.bound))) << warning;
        for (const auto* misleading : { "damaged", "again", "backup" })
            EXPECT_FALSE (warning.contains (misleading)) << warning;
        beyond.deleteFile();
    }
}

TEST_F (ProjectFiles, SavingIntoTheRecoveryFolderOffersSaveAs)
{
    const auto recovered = ApplicationPaths::getRecoveryFolder().getChildFile ("backup.qlp");
    project().filePath = recovered.getFullPathName();
    dialogs->chosenPath = file ("rescued.qlp").getFullPathName();
    EXPECT_FALSE (model->saveProject());
    EXPECT_FALSE (recovered.exists());
    EXPECT_EQ (dialogs->warnings[0], "Save Failed: Projects cannot be saved to the recovery folder. Please select another location.");
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return file ("rescued.qlp").existsAsFile(); })); // Save As ran from the warning
}

TEST_F (ProjectFiles, FileKindsAreChosenByTheirEndings)
{
    model->openChosenFile ("/somewhere/Score.MID");
    model->openChosenFile ("/somewhere/a.txt");
    model->importProject (file ("a.txt").getFullPathName());
    ASSERT_EQ (dialogs->warnings.size(), 3);
    const juce::String notAProject = "\".\nOpen Project opens .qlp and .qla projects; bring scores of other programs in with Import.";
    EXPECT_EQ (dialogs->warnings[0], "Open Project: Cannot open \"/somewhere/Score.MID" + notAProject);
    EXPECT_EQ (dialogs->warnings[1], "Open Project: Cannot open \"/somewhere/a.txt" + notAProject);
    EXPECT_EQ (dialogs->warnings[2], "Import...: Cannot import \"" + file ("a.txt").getFullPathName()
                                         + "\": files ending in '.txt' are not supported.\nChoose a file of one of these kinds: "
                                           "*.qlp, *.qla, *.mid, *.midi, *.ust, *.vsqx, *.vpr, *.ccs.");

    struct Case
    {
        const char* path;
        const char* expected;
    };
    for (const auto& c : { Case { "/x/out.txt", "/x/out.mid" }, Case { "/x/out", "/x/out.mid" }, Case { "/x/out.final", "/x/out.final.mid" },
                           Case { "/x/take.2", "/x/take.2.mid" }, Case { "/x/song.QLP", "/x/song.QLP.mid" } })
        EXPECT_EQ (ApplicationModel::replaceKnownFileExtension (c.path, "mid"), juce::File (c.expected)) << c.path;
    EXPECT_EQ (ApplicationModel::getImportFilePatterns(), "*.qlp;*.qla;*.mid;*.midi;*.ust;*.vsqx;*.vpr;*.ccs");
    EXPECT_EQ (ApplicationModel::getForeignImportFilePatterns(), "*.mid;*.midi;*.ust;*.vsqx;*.vpr;*.ccs");
}

TEST_F (ProjectFiles, ExportsAndImportsOfForeignScores)
{
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    note->pitch = 64;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);

    ASSERT_TRUE (model->exportMidi (file ("out.txt").getFullPathName()));
    ASSERT_TRUE (file ("out.mid").existsAsFile());
    ASSERT_TRUE (model->exportCurrentGroupAsUST (file ("group").getFullPathName()));
    ASSERT_TRUE (file ("group.ust").existsAsFile());

    // Imports replace the project and reset its history; imported notes follow the default
    // pitch mode ("sing": instant mode on).
    edit();
    model->importProject (file ("out.mid").getFullPathName());
    ASSERT_TRUE (dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString ("\n");
    EXPECT_FALSE (model->canUndo());
    ASSERT_EQ (project().getNumTracks(), 1);
    ASSERT_EQ (project().getTrack (0)->mainGroup.getNumNotes(), 1);
    EXPECT_EQ (project().getTrack (0)->mainGroup.getNote (0)->pitch, 64);
    EXPECT_TRUE (project().getTrack (0)->mainGroup.getNote (0)->isInstantMode());

    model->importProject (file ("group.ust").getFullPathName());
    ASSERT_TRUE (dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString ("\n");
    EXPECT_EQ (project().getTrack (0)->mainGroup.getNumNotes(), 1);

    // Import as tracks adds the imported tracks as one undo step.
    model->importProjectAsTracks (file ("out.mid").getFullPathName());
    EXPECT_EQ (project().getNumTracks(), 2);
    EXPECT_NE (project().getTrack (1)->name, project().getTrack (0)->name);
    ASSERT_TRUE (model->canUndo());
    model->getUndoManager().undo();
    EXPECT_EQ (project().getNumTracks(), 1);

    // A cancelled MIDI track choice changes nothing.
    dialogs->cancelMidiTrackChoice = true;
    auto* before = &project();
    model->importProject (file ("out.mid").getFullPathName());
    EXPECT_EQ (&project(), before);
}

// A MIDI export opens again in the project's metre; a time signature the file cannot hold is
// named once the file is written.
TEST_F (ProjectFiles, AMidiExportKeepsTheMetreAndNamesWhatItLeftOut)
{
    auto& axis = project().getTimeAxis();
    axis.editMeasureMark (false, MeasureMark { 0, 3, 4 });
    axis.addMeasureMark (false, MeasureMark { 4, 7, 3 });
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);

    ASSERT_TRUE (model->exportMidi (file ("metre.mid").getFullPathName()));
    EXPECT_EQ (dialogs->warnings, juce::StringArray ("Export as Midi: 1 time signature has no form in a MIDI file and was left out; the first is 7/3 at bar 5."));

    dialogs->warnings.clear();
    model->importProject (file ("metre.mid").getFullPathName());
    EXPECT_TRUE (dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString ("\n");
    const auto& marks = project().getTimeAxis().getMeasureMarks();
    ASSERT_EQ (marks.size(), 1u);
    EXPECT_EQ (marks[0].numerator, 3);
    EXPECT_EQ (marks[0].denominator, 4);
}

// The same MIDI file imported twice beside its own tracks: each warning about overlapping notes
// names the track the notes joined, by the name the studio shows.
TEST_F (ProjectFiles, AnOverlapWarningNamesTheImportedTrackAsTheStudioShowsIt)
{
    auto& group = project().getTrack (0)->mainGroup;
    for (const auto& [onset, pitch] : { std::pair<int64_t, int> { 0, 60 }, { 600000000, 62 } })
    {
        auto note = std::make_unique<Note>();
        note->onset = onset;
        note->duration = 705600000;
        note->pitch = pitch;
        group.addNote (std::move (note), -1, false);
    }
    ASSERT_TRUE (model->exportMidi (file ("overlap.mid").getFullPathName()));

    for (int import = 1; import <= 2; ++import)
    {
        SCOPED_TRACE (import);
        model->importProjectAsTracks (file ("overlap.mid").getFullPathName());
        ASSERT_EQ (project().getNumTracks(), 1 + import);
        ASSERT_EQ (dialogs->warnings.size(), import);
        const auto& joined = project().getTrack (import)->name;
        EXPECT_TRUE (dialogs->warnings[import - 1].contains ("the first is in " + joined + " at bar 1, beat 1.")) << dialogs->warnings[import - 1];
    }
    EXPECT_NE (project().getTrack (1)->name, project().getTrack (2)->name);
}

TEST_F (ProjectFiles, AnImportedScoreStaysUnsavedUntilItIsSaved)
{
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    ASSERT_TRUE (model->exportMidi (file ("score.mid").getFullPathName()));
    ASSERT_TRUE (model->exportCurrentGroupAsUST (file ("score.ust").getFullPathName()));
    model->saveProjectAs (file ("own.qlp").getFullPathName());

    // Each step runs on the project the step before left; nothing of an import can be undone,
    // yet closing it unsaved would lose it.
    struct Case
    {
        const char* step;
        std::function<void()> run;
        bool unsaved;
    };
    const Case cases[] = {
        { "import a MIDI file", [&] { model->importProject (file ("score.mid").getFullPathName()); }, true },
        { "save it", [&] { model->saveProjectAs (file ("saved.qlp").getFullPathName()); }, false },
        { "import a UST file", [&] { model->importProject (file ("score.ust").getFullPathName()); }, true },
        { "open an own project", [&] { model->openProject (file ("own.qlp").getFullPathName()); }, false },
        { "import through Open", [&] { model->openChosenFile (file ("score.mid").getFullPathName()); }, true },
        { "start a new project", [&] { model->newProject(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        c.run();
        ASSERT_TRUE (dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString ("\n");
        EXPECT_FALSE (model->canUndo());
        EXPECT_EQ (model->hasUnsavedChanges(), c.unsaved);
    }
}

TEST_F (ProjectFiles, MessyMidiAsksForACleanUp)
{
    // 100 notes with 11 short silences ask (11 > 100 / 10); with 10 they do not. "Yes" closes
    // the silences, the second answer keeps them, "Cancel" keeps the open project.
    struct Case
    {
        int silences;
        int answer;
        bool asks;
        int silencesLeft; // -1: the import did not happen
    };
    for (const auto& c : { Case { 11, 2, true, 11 }, Case { 10, 1, false, 10 }, Case { 11, 1, true, 0 }, Case { 11, 0, true, -1 } })
    {
        SCOPED_TRACE (juce::String (c.silences) + " silences, answer " + juce::String (c.answer));
        Project source;
        auto& group = source.getTrack (0)->mainGroup;
        for (int i = 0; i < 100; ++i)
        {
            auto note = std::make_unique<Note>();
            note->onset = (int64_t) i * 705600000;
            note->duration = i < c.silences ? 705600000 - 44100000 : 705600000; // a gap of a sixteenth of a quarter
            group.addNote (std::move (note), -1, false);
        }
        const auto midi = file ("messy" + juce::String (c.silences) + ".mid");
        MidiProjectFormat format;
        ASSERT_TRUE (format.save (source, midi));
        model->newProject();
        auto* before = &project();
        dialogs->questions.clear();
        dialogs->answer = c.answer;
        model->importProject (midi.getFullPathName());
        EXPECT_EQ (dialogs->questions.contains ("Import...: Clean up the imported project?"), c.asks);
        if (c.silencesLeft < 0)
        {
            EXPECT_EQ (&project(), before);
            continue;
        }
        const auto& imported = project().getTrack (0)->mainGroup;
        ASSERT_EQ (imported.getNumNotes(), 100);
        int gaps = 0;
        for (int i = 1; i < 100; ++i)
            gaps += imported.getNote (i)->onset > imported.getNote (i - 1)->getEnd() ? 1 : 0;
        EXPECT_EQ (gaps, c.silencesLeft);
    }
}

// A stuck note of fourteen hours would render gigabytes: the import leaves it out and says so,
// and the rest of the score opens.
TEST_F (ProjectFiles, AMidiNoteOfHoursIsLeftOutAndReported)
{
    Project source;
    auto& group = source.getTrack (0)->mainGroup;
    for (const auto& [onset, quarters] : { std::pair<int64_t, int64_t> { 0, 1 }, { 1, 100000 } })
    {
        auto note = std::make_unique<Note>();
        note->onset = onset * 705600000;
        note->duration = quarters * 705600000;
        group.addNote (std::move (note), -1, false);
    }
    const auto midi = file ("stuck.mid");
    MidiProjectFormat format;
    ASSERT_TRUE (format.save (source, midi));

    model->importProject (midi.getFullPathName());
    EXPECT_EQ (dialogs->warnings.joinIntoString ("\n"),
               "Import...: 1 note lasts longer than ten minutes and was left out; the first is in Track 2 at bar 1, beat 2.");
    ASSERT_EQ (project().getNumTracks(), 1);
    EXPECT_EQ (project().getTrack (0)->mainGroup.getNumNotes(), 1);
}

TEST_F (ProjectFiles, EachForeignScoreOpensThroughTheModel)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int pitch;
    };
    const Case cases[] = {
        { "song.vsqx",
          R"(<?xml version="1.0" encoding="UTF-8"?><vsq3 xmlns="http://www.example.com/vsq3/"><masterTrack><resolution>480</resolution>
             <timeSig><posMes>0</posMes><nume>4</nume><denomi>4</denomi></timeSig><tempo><posTick>0</posTick><bpm>12000</bpm></tempo></masterTrack>
             <vsTrack><vsTrackNo>0</vsTrackNo><trackName>Lead</trackName><musicalPart><posTick>0</posTick>
             <note><posTick>0</posTick><durTick>480</durTick><noteNum>62</noteNum><lyric>a</lyric></note></musicalPart></vsTrack></vsq3>)",
          62 },
        { "song.ccs",
          R"(<Scenario><Sequence><Scene><Units><Unit Category="SingerSong" Group="g"><Song><Tempo><Sound Clock="0" Tempo="120"/></Tempo>
             <Beat><Time Clock="0" Beats="4" BeatType="4"/></Beat><Score><Note Clock="0" Duration="960" PitchStep="0" PitchOctave="4" Lyric="a"/></Score>
             </Song></Unit></Units><Groups><Group Category="SingerSong" Id="g" Name="g"/></Groups></Scene></Sequence></Scenario>)",
          60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = file (c.name);
        ASSERT_TRUE (path.replaceWithText (c.text));
        edit();
        dialogs->chosenPath = path.getFullPathName();
        invoke (ApplicationCommands::fileOpen); // the Open chooser hands foreign scores to the importer
        ASSERT_TRUE (dialogs->warnings.isEmpty()) << dialogs->warnings.joinIntoString ("\n");
        EXPECT_FALSE (model->canUndo());
        ASSERT_GE (project().getNumTracks(), 1);
        // Parts become library groups placed on the track, or notes of the track's main group.
        const auto& main = model->getCurrentTrack()->mainGroup;
        const auto* group = main.getNumNotes() > 0 || project().getNumNoteGroups() == 0 ? &main : project().getNoteGroup (0);
        ASSERT_GT (group->getNumNotes(), 0);
        EXPECT_EQ (group->getNote (0)->pitch, c.pitch);
    }
}

// Nothing enters a project beyond what a project may hold, and a save that would write one the
// studio could not open again writes nothing: the user is told which bound, the file is kept.
TEST_F (ProjectFiles, AnImportAsTracksOrASaveBeyondWhatAProjectMayHoldIsRefusedSayingWhich)
{
    auto note = std::make_unique<Note>();
    note->duration = 705600000;
    project().getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
    ASSERT_TRUE (model->exportMidi (file ("one.mid").getFullPathName()));
    const auto path = file ("kept.qlp");
    model->saveProjectAs (path.getFullPathName());
    const auto savedText = path.loadFileAsString();

    while (project().getNumTracks() < ProjectBounds::maximumTracks)
        project().addTrack (std::make_unique<Track>(), -1, false);
    model->importProjectAsTracks (file ("one.mid").getFullPathName());
    EXPECT_EQ (project().getNumTracks(), ProjectBounds::maximumTracks);
    EXPECT_FALSE (model->canUndo());
    ASSERT_EQ (dialogs->warnings.size(), 1);
    EXPECT_EQ (dialogs->warnings[0], "Import...: Nothing was imported. " + ProjectBounds::tooManyTracks (ProjectBounds::Tense::wouldHold));

    project().addTrack (std::make_unique<Track>(), -1, false);
    EXPECT_FALSE (model->saveProject());
    ASSERT_EQ (dialogs->warnings.size(), 2);
    EXPECT_TRUE (dialogs->warnings[1].startsWith ("Save Project: Could not save the project to \"" + path.getFullPathName() + "\": "
                                                  + ProjectBounds::tooManyTracks().trimCharactersAtEnd (".")))
        << dialogs->warnings[1];
    EXPECT_EQ (path.loadFileAsString(), savedText);

    // A refused write is no damaged file: it says nothing was written and how to write again.
    const auto exported = file ("one.mid");
    const auto exportedData = exported.loadFileAsString();
    EXPECT_FALSE (model->exportMidi (exported.getFullPathName()));
    EXPECT_EQ (exported.loadFileAsString(), exportedData);
    ASSERT_EQ (dialogs->warnings.size(), 3);
    for (const auto& [warning, retry] : { std::pair (dialogs->warnings[1], "then save again."), std::pair (dialogs->warnings[2], "then export again.") })
    {
        SCOPED_TRACE (warning.toStdString());
        EXPECT_TRUE (warning.contains ("nothing was written, and the file there is kept as it was"));
        EXPECT_TRUE (warning.contains ("(Undo takes back the last additions)"));
        EXPECT_TRUE (warning.endsWith (retry));
        EXPECT_FALSE (warning.contains ("may be sound"));
    }
}
