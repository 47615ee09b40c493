// Test support for the application model: a scratch application folder (settings, recovery
// files) with a fresh settings store, and dialogs whose answers the test sets.
#pragma once

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/PlainScriptDialogs.h"
#include "model/Project.h"
#include "render/output/SharedAudioObjects.h"
#include "services/backup/ProjectBackupWorker.h"

#include <gtest/gtest.h>

namespace ql::testing
{
struct ScriptedDialogs : ApplicationDialogs
{
    struct Log
    {
        juce::StringArray warnings; // "title: text"
        juce::StringArray notices;  // "title: text", what finished
        juce::StringArray questions;
        bool discard = true;        // the answer to "Discard unsaved changes?"
        juce::String chosenPath;    // what the choosers answer; empty: cancelled
        juce::String text;          // what askText answers; empty: cancelled
        int answer = 1;             // what the other questions answer
        bool cancelMidiTrackChoice = false; // otherwise every track with notes is chosen
        juce::String initialLyrics;         // what the lyrics dialog was opened with
        bool patternFill = false;           // what the lyrics dialog answers with the text
        int shortSilencesPreview = -1;      // the count the short-silence dialog showed
        int ornamentationQuestions = 0;
        int pastePreference = 0; // what the paste question answers: 1 or 2 stored, 0 dismissed
        int pasteQuestions = 0;
        bool stopBusyScript = false; // the answer to "stop the busy script?"
        int busyScriptQuestions = 0;
    };
    // The threshold the short-silence dialog chooses: a sixteenth of a quarter.
    static constexpr int64_t shortSilenceThreshold = 705600000 / 16;

    // Scripts open the framework's own boxes, which tests look at; the question about a script
    // that runs long, a modal loop of its own, is answered from the log.
    struct ScriptBoxes : PlainScriptDialogs
    {
        explicit ScriptBoxes (std::shared_ptr<Log> l) : log (std::move (l)) {}
        bool askToStopBusyScript (const juce::String&, bool) override
        {
            ++log->busyScriptQuestions;
            return log->stopBusyScript;
        }
        std::shared_ptr<Log> log;
    };

    explicit ScriptedDialogs (std::shared_ptr<Log> l) : log (l), scriptBoxes (std::move (l)) {}

    void askDiscardUnsavedChanges (const juce::String& title, std::function<void()> onDiscard, std::function<void()> onKeep) override
    {
        log->questions.add (title + ": Discard unsaved changes?");
        if (log->discard)
            onDiscard();
        else if (onKeep)
            onKeep();
    }
    void chooseFileToOpen (const juce::String&, const juce::String&, std::function<void (juce::String)> onChosen) override
    {
        if (log->chosenPath.isNotEmpty())
            onChosen (log->chosenPath);
    }
    void chooseFileToSave (const juce::String&, const juce::File&, const juce::String&, std::function<void (juce::String)> onChosen) override
    {
        if (log->chosenPath.isNotEmpty())
            onChosen (log->chosenPath);
    }
    void showWarning (const juce::String& title, const juce::String& text, std::function<void()> onClose) override
    {
        log->warnings.add (title + ": " + text);
        if (onClose)
            onClose();
    }
    void showInformation (const juce::String& title, const juce::String& text) override { log->notices.add (title + ": " + text); }
    void askOkCancel (const juce::String& title, const juce::String& text, const juce::String&, const juce::String&, std::function<void (int)> onAnswer) override
    {
        log->questions.add (title + ": " + text);
        onAnswer (log->answer);
    }
    void askYesNoCancel (const juce::String& title, const juce::String& text, const juce::String&, const juce::String&, const juce::String&,
                         std::function<void (int)> onAnswer) override
    {
        askOkCancel (title, text, {}, {}, std::move (onAnswer));
    }
    void askText (const juce::String&, const juce::String&, std::function<void (juce::String)> onText) override
    {
        if (log->text.isNotEmpty())
            onText (log->text);
    }
    void insertLyricsDialog (const juce::String& initialText, std::function<void (LyricsInsertionOptions)> onAnswer) override
    {
        log->initialLyrics = initialText;
        if (log->text.isNotEmpty())
            onAnswer ({ log->text, log->patternFill, false });
    }
    void smartQuantizationDialog (std::function<void (bool)> onAnswer) override { onAnswer (log->answer == 1); }
    void removeShortSilencesDialog (std::function<void (int64_t)> apply, std::function<int (int64_t)> countAffected) override
    {
        log->shortSilencesPreview = countAffected (shortSilenceThreshold);
        if (log->answer == 1)
            apply (shortSilenceThreshold);
    }
    void autoOrnamentationDialog (std::function<void (OrnamentationOptions)> onAccept) override
    {
        ++log->ornamentationQuestions;
        if (log->answer == 1)
            onAccept ({ 1.0, 1.0 }); // the network's own tendencies
    }
    void quantizeRecordedNotesDialog (std::function<void (int)> onAnswer) override { onAnswer (log->answer); }
    void pastePreferenceDialog (std::function<void()> onStored) override
    {
        ++log->pasteQuestions;
        if (log->pastePreference == 0)
            return;
        ApplicationSettings::getInstance().setEditorPasteBehavior (log->pastePreference);
        onStored();
    }
    void selectMidiTracks (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onChosen) override
    {
        std::vector<bool> chosen;
        for (const auto& track : tracks)
            if (! log->cancelMidiTrackChoice)
                chosen.push_back (track.noteCount > 0);
        onChosen (chosen);
    }
    ScriptDialogs& getScriptDialogs() override { return scriptBoxes; }

    std::shared_ptr<Log> log;
    ScriptBoxes scriptBoxes;
};

// Collects what the model forwards to the window.
struct Forwarded : ApplicationModel::Listener
{
    void modelEventReceived (const ObjectPath&, const juce::Message& event) override
    {
        if (auto* status = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&event))
            texts.add (status->text);
        if (auto* changed = dynamic_cast<const ApplicationModel::EventProjectChanged*> (&event))
            projectChanges.push_back (changed->newProject);
        if (auto* midi = dynamic_cast<const ApplicationModel::EventMidiMessageArrived*> (&event))
            midiMessages.push_back (midi->message);
        if (dynamic_cast<const ApplicationModel::UIModel::EventToggleStatusBar*> (&event) != nullptr)
            ++statusBarToggles;
        if (dynamic_cast<const LyricsProcessor::EventLyricsUpdate*> (&event) != nullptr)
            ++lyricsUpdates;
    }
    juce::StringArray texts;
    std::vector<bool> projectChanges;
    std::vector<juce::MidiMessage> midiMessages;
    int statusBarToggles = 0;
    int lyricsUpdates = 0;
};

// Makes `folder` the test's application folder, with a fresh settings store: the folders beside
// the test executable outlive the run, so what a test stored there would be found by every later
// run. End it with endScratchApplicationFolder.
inline std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> beginScratchApplicationFolder (const juce::File& folder)
{
    folder.createDirectory();
    auto scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (folder);
    ApplicationSettings::deleteInstance();
    return scope;
}

// Ends a test's scratch application folder once its models are gone: the process's backup worker
// (made in the folder of the first model it served, with a timer and a writing thread), the
// settings store and the audio objects go first, then the folder. Nothing may write into it after
// that, or a later test would find the worker still writing into a folder deleted under it; a
// clean end leaves no backup and no session marker behind.
inline void endScratchApplicationFolder (std::unique_ptr<ApplicationPaths::ScopedApplicationFolder>& scope, const juce::File& folder)
{
    ProjectBackupWorker::deleteInstance();
    ApplicationSettings::deleteInstance();
    SharedAudioObjects::deleteInstance();
    scope.reset();
    juce::StringArray left;
    for (const auto& file : folder.getChildFile ("recovery").findChildFiles (juce::File::findFilesAndDirectories, true))
        left.add (file.getRelativePathFrom (folder));
    EXPECT_TRUE (left.isEmpty()) << "left in the recovery folder: " << left.joinIntoString (", ");
    EXPECT_TRUE (folder.deleteRecursively() && ! folder.exists()) << folder.getFullPathName() << " could not be deleted";
}

// A scratch application folder for a test that reaches the settings or makes a model outside the
// fixture below.
struct ScratchApplicationFolder
{
    ~ScratchApplicationFolder() { endScratchApplicationFolder (scope, folder.getFile()); }

    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope = beginScratchApplicationFolder (folder.getFile());
};

// A model without devices in a scratch application folder, its window layout built, with a
// first project; the settings store is fresh for each test.
struct ApplicationModelFixture : ::testing::Test
{
    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;
    std::shared_ptr<ScriptedDialogs::Log> dialogs = std::make_shared<ScriptedDialogs::Log>();
    std::unique_ptr<ApplicationModel> model;
    Forwarded forwarded;

    void SetUp() override
    {
        scope = beginScratchApplicationFolder (folder.getFile());
        model = makeModel();
    }
    void TearDown() override
    {
        if (model != nullptr)
            model->removeListener (&forwarded);
        model.reset();
        endScratchApplicationFolder (scope, folder.getFile());
    }
    std::unique_ptr<ApplicationModel> makeModel()
    {
        auto m = std::make_unique<ApplicationModel> (false);
        m->setDialogs (std::make_unique<ScriptedDialogs> (dialogs));
        m->addListener (&forwarded);
        m->getUIModel().createViewModels();
        m->newProject();
        return m;
    }
    Project& project() const { return *model->getProject(); }
    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
};
} // namespace ql::testing
