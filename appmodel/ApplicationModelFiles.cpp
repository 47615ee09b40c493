/*
 * Brings projects into the application, merges scores into the open one, and writes it out as a
 * project, MIDI or UST file. Loading starts with a format reader picked by extension; the loaded
 * project then passes through the voice version question and ends in setProject, which replaces
 * the open project, or in mergeImportedProject, which copies its groups and tracks into it.
 * Because dialogs may answer later, the project under way travels through callbacks that own it,
 * and the open project stays untouched until the last of them runs. The flags unsavedImport and
 * recoveredOverSavedFile are cleared by setProject and by a successful save, so callers that want
 * them set do so after setProject.
 */
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/AutomaticPitchSession.h"
#include "appmodel/DatabaseVersionSwitcher.h"
#include "appmodel/FileErrorMessages.h"
#include "appmodel/HeldEdits.h"
#include "appmodel/InstrumentalTracks.h"
#include "editing/SelectedNoteEdits.h"
#include "editing/TrackInnerSelectionState.h"
#include "formats/CCSProjectFormat.h"
#include "formats/MidiProjectFormat.h"
#include "formats/QLAProjectFormat.h"
#include "formats/QLPProjectFormat.h"
#include "formats/UtauUSTFormat.h"
#include "formats/VPRProjectFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "model/CompoundChange.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/ProjectManager.h"
#include "services/analytics/SessionAnalytics.h"
#include "services/backup/ProjectBackupWorker.h"

#include <algorithm>

namespace
{
// The longest gap that still counts as short. Counting and closing share this value, so the
// clean-up deals with the same gaps that led to the question.
constexpr int64_t shortSilenceBlicks = 88200000;

// Expects the extension in lower case and without its dot, as fileExtensionOf returns it. A null
// result is reported as an unsupported file, so an extension added to getImportFileExtensions
// needs a branch here too.
std::unique_ptr<ProjectFormat> makeImportFormat (const juce::String& extension)
{
    if (extension == "qlp")
        return std::make_unique<QLPProjectFormat>();
    if (extension == "qla")
        return std::make_unique<QLAProjectFormat>();
    if (extension == "ust")
        return std::make_unique<UtauUSTFormat>();
    if (extension == "vsqx")
        return std::make_unique<VSQXProjectFormat>();
    if (extension == "vpr")
        return std::make_unique<VPRProjectFormat>();
    if (extension == "ccs")
        return std::make_unique<CCSProjectFormat>();
    if (extension == "mid" || extension == "midi")
        return std::make_unique<MidiProjectFormat>();
    return nullptr;
}

// Notes live in two places, the main group of each track and the project's library groups, and
// both are visited. The mode is written even when off, so it replaces whatever the reader left in
// the notes.
void setInstantModeOfAllNotes (Project& project, bool on)
{
    const auto apply = [on] (NoteGroup& group) {
        for (int i = 0; i < group.getNumNotes(); ++i)
            group.getNote (i)->setInstantMode (on);
    };
    for (auto* track : project.getTracksInDisplayOrder())
        apply (track->mainGroup);
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        apply (*project.getNoteGroup (i));
}

// Overlaps and short silences between neighbouring notes of a group.
int countTimingIssues (const NoteGroup& group)
{
    // Compares each note with the one just before it, so the notes must be in onset order. With a
    // previous note at 0 lasting 100, an onset of 90 is an overlap and counts, 100 touches and
    // does not, 101 is a short silence and counts, and anything beyond 100 + 88200000 is taken as
    // a real rest. Groups of no or one note give 0.
    int issues = 0;
    for (int i = 1; i < group.getNumNotes(); ++i)
    {
        const auto* previous = group.getNote (i - 1);
        const auto end = previous->getOnset() + previous->getDuration();
        const auto onset = group.getNote (i)->getOnset();
        if (onset < end || (onset > end && onset - end <= shortSilenceBlicks))
            ++issues;
    }
    return issues;
}

// References whose voice is not installed sing with the track's voice, keeping their backend.
void forgetVoicesNotInstalled (Project& incoming)
{
    // An empty name already means the track's voice is used, so such a reference is left alone.
    // Otherwise the lookup goes by the effective database, and a missing one is replaced by a
    // fresh DBInfo whose empty name brings the inheritance about.
    const auto check = [] (NoteGroupReference& reference) {
        if (reference.database.name.isEmpty() || DatabaseManager::getInstance()->getCollection (reference.getEffectiveDatabase().name) != nullptr)
            return;
        DBInfo inherited;
        inherited.backendType = reference.database.backendType;
        inherited.version = "-2";
        reference.database = inherited;
    };
    for (int t = 0; t < incoming.getNumTracks(); ++t)
    {
        // The main reference is checked on its own; the loop over placed groups runs from 1 up to
        // and including the count.
        auto& track = *incoming.getTrack (t);
        check (track.mainRef);
        for (int r = 1; r <= track.getNumGroupReferences(); ++r)
            check (*track.getGroupReference (r));
    }
}

// Closes the short silences and overlaps of a track's main group, as the command does with every
// note selected. The project is not open yet: nothing to undo or to tell the views.
void removeShortSilencesOf (Track& track)
{
    // The edit works on a selection, so a temporary one is built on the track's main reference
    // with its notes selected. It lives only for this call and leaves the editor's own selection
    // alone.
    TrackInnerSelectionState selection;
    selection.setCurrentReference (&track.mainRef);
    for (int i = 0; i < track.mainGroup.getNumNotes(); ++i)
        selection.selectNote (track.mainGroup.getNote (i));
    SelectedNoteEdits::removeShortSilences (selection, shortSilenceBlicks);
}

juce::String fileExtensionOf (const juce::String& path)
{
    // "Song.MID" gives "mid". A name without an extension gives an empty string, for which
    // makeImportFormat has no reader.
    return juce::File (path).getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
}
} // namespace

juce::StringArray ApplicationModel::getImportFileExtensions()
{
    // File choosers get their patterns from this list, with the leading dot kept so that putting
    // "*" in front is enough.
    return { ".qlp", ".qla", ".mid", ".midi", ".ust", ".vsqx", ".vpr", ".ccs" };
}

juce::String ApplicationModel::getImportFilePatterns()
{
    // Builds one semicolon-separated string, beginning "*.qlp;*.qla;*.mid".
    juce::StringArray patterns;
    for (const auto& e : getImportFileExtensions())
        patterns.add ("*" + e);
    return patterns.joinIntoString (";");
}

juce::String ApplicationModel::getForeignImportFilePatterns()
{
    juce::StringArray patterns;
    for (const auto& e : getForeignScoreExtensions())
        patterns.add ("*" + e);
    return patterns.joinIntoString (";");
}

// Swaps the extension only when it is a known one, so that a dot inside a plain name is not
// mistaken for it: with "mid", "song.wav" becomes "song.mid" while "song.v2" becomes
// "song.v2.mid". The new extension is passed without a dot.
juce::File ApplicationModel::replaceKnownFileExtension (const juce::String& path, const juce::String& extension)
{
    static const juce::StringArray known { ".qlp", ".qla", ".qlpk", ".mid", ".midi", ".ust", ".vpr", ".vsq", ".vsqx", ".ccs",
                                           ".wav", ".aac", ".mp3", ".flac", ".ogg", ".ape", ".aiff", ".txt", ".json", ".xml" };
    const juce::File file (path);
    if (known.contains (file.getFileExtension()))
        return file.withFileExtension (extension);
    return file.getSiblingFile (file.getFileName() + "." + extension);
}

// Makes the incoming project the open one and takes ownership of it; null leaves everything as it
// was. The order matters: first the users of the old project are detached, then ownership changes
// hands, then the same users are attached to the new one. isNew is merely passed on in the change
// event.
void ApplicationModel::setProject (std::unique_ptr<Project> incoming, bool isNew)
{
    if (incoming == nullptr)
        return;
    // The transport and the render system let go of the old project before it goes.
    tearDownRenderSystem();
    automaticPitch->setProject (nullptr);
    lyricsProcessor.setProject (nullptr);
    noteEvents.forget();
    // The recorded steps belong to the old project, so they are dropped before the undo manager is
    // handed to the new one.
    undoManager.clearUndoHistory();

    // The first track that is not instrumental becomes the current one. The pointer stays valid
    // when the project is moved into the member below, since only ownership moves and not the
    // object.
    Track* first = nullptr;
    for (int i = 0; i < incoming->getNumTracks() && first == nullptr; ++i)
        if (! incoming->getTrack (i)->mainRef.isInstrumental)
            first = incoming->getTrack (i);
    // A project without tracks, or with instrumental ones alone, gets an empty track, so there is
    // something to edit.
    if (first == nullptr)
        first = incoming->getTrack (incoming->addTrack (std::make_unique<Track> (incoming.get()), -1, false));
    // Done while the project has no undo manager from here and no views attached, so the replaced
    // voices do not become an undo step.
    forgetVoicesNotInstalled (*incoming);

    if (project != nullptr)
        project->setUndoManager (nullptr);
    // The current track is a pointer into the old project and has to be cleared, here and in the
    // editor, before that project is given away.
    currentTrack = nullptr;
    if (auto* editor = getBlickBasedEditorModel())
        editor->setCurrentTrack (nullptr, true);
    if (project != nullptr)
    {
        // The old project is parked instead of being destroyed on the spot, so code further up the
        // call stack that still refers to it does not lose it in the middle of this call.
        replacedProjects.push_back (std::move (project));
        replacedProjectsRelease.triggerAsyncUpdate();
    }
    project = std::move (incoming);
    project->setUndoManager (&undoManager);
    // Recorded right after loading, so the project counts as unchanged until the first edit.
    savedState.saved (*project, false);
    // Both flags start out false for whatever is opened. importProject and openRecoveredProject
    // set theirs after this method returns; set earlier, they would be lost here.
    unsavedImport = false;
    recoveredOverSavedFile = false;

    lyricsProcessor.setProject (project.get());
    if (auto* arrangement = getArrangementViewModel())
        arrangement->setProject (project.get());
    uiModel->getLibraryList().setProject (project.get());

    // Must come before the playback source is set below, which takes its audio source from the
    // project manager built here.
    buildProjectManager();
    automaticPitch->setProject (project.get());
    sendEvent (std::make_unique<EventProjectChanged> (isNew));
    extentUpdater.triggerAsyncUpdate();
    setCurrentTrack (first, true);
    playbackModel.setSource (&projectManager->getAudioSource());

    postStatusBarMessage (project->filePath.isNotEmpty() ? juce::String ("Project loaded: _.").replace ("_", project->filePath)
                                                         : juce::String ("Project loaded."),
                          true);
}

void ApplicationModel::newProject()
{
    setProject (std::make_unique<Project>(), true);
}

// Opens a project file in place of the current one. Problems with the path or the contents are
// told in a warning and end the call before setProject is reached.
void ApplicationModel::openProject (juce::String path)
{
    const juce::File file (path);
    if (file.isDirectory())
    {
        dialogs->showWarning ("Open Project", FileErrorMessages::whyNotAFile ("Could not open", file));
        return;
    }
    if (! file.exists())
    {
        dialogs->showWarning ("Open Project", FileErrorMessages::projectMissing (file));
        return;
    }
    std::unique_ptr<ProjectFormat> format;
    // Files other than .qla are read as QLP, so a wrong extension shows up as a reading error
    // further down.
    if (file.hasFileExtension ("qla"))
        format = std::make_unique<QLAProjectFormat>();
    else
        format = std::make_unique<QLPProjectFormat>();

    // The callback has to be in place before loading, because it is during the load that the
    // format hands its parsed document over.
    freeParsedDocumentsAside (*format);
    auto loaded = ProjectFormat::loadProject (*format, file);
    if (loaded == nullptr || format->error.isNotEmpty())
    {
        // The open project stays as it was.
        dialogs->showWarning ("Open Project", FileErrorMessages::projectUnreadable (file, format->error));
        return;
    }
    ApplicationSettings::getInstance().setRecentlyOpenedFiles (file);
    // What a save of it killed midway left beside it would stay there for good otherwise.
    if (auto* backups = ProjectBackupWorker::getInstanceWithoutCreating())
        backups->removeLeftoverTemporariesOf (file);

    // Runs setProject at once when no voice version is in question, otherwise after the dialog is
    // answered. Code placed after this call cannot count on the new project being open.
    launchVersionSwitchDialog (std::move (loaded), [this] (std::unique_ptr<Project> opened) { setProject (std::move (opened), false); });
}

void ApplicationModel::openRecoveredProject (const juce::File& backup)
{
    // Backups are read as QLP whatever project they came from.
    QLPProjectFormat format;
    freeParsedDocumentsAside (format);
    auto loaded = ProjectFormat::loadProject (format, backup);
    if (loaded == nullptr || format.error.isNotEmpty())
    {
        dialogs->showWarning ("Auto Recovery", backup.getFullPathName() + ": "
                                                   + (format.error.isNotEmpty() ? format.error : juce::String ("Failed to open file.")));
        return;
    }
    // The project belongs to the file it was backed up from (audio is named absolutely in a
    // backup); the backup's own place is no home for it.
    loaded->filePath = ProjectBackupWorker::readProjectFileOf (backup).getFullPathName();
    launchVersionSwitchDialog (std::move (loaded), [this, backup] (std::unique_ptr<Project> opened) {
        // Collected before setProject, because the project is moved away by that call. A file used
        // by several references is listed once, and the warning comes after the project is open.
        juce::StringArray missing;
        for (int t = 0; t < opened->getNumTracks(); ++t)
            for (int r = 0; r <= opened->getTrack (t)->getNumGroupReferences(); ++r)
                if (const auto* reference = opened->getTrack (t)->getGroupReference (r); reference != nullptr && reference->getAudio() != nullptr
                                                                                        && ! reference->getAudioFile().existsAsFile())
                    missing.addIfNotAlreadyThere (reference->getAudioFile().getFullPathName());
        setProject (std::move (opened), false);
        // Marks the recovered state as not yet saved. The second flag is set only when the backup
        // names a project file, the one that a save would then overwrite.
        unsavedImport = true;
        recoveredOverSavedFile = project->filePath.isNotEmpty();
        if (! missing.isEmpty())
            dialogs->showWarning ("Auto Recovery", "The recovered project " + backup.getFileName() + " plays audio files that were not found:\n"
                                                       + missing.joinIntoString ("\n"));
    });
}

// Large parsed documents take time to destroy, so the format hands its document to a job on
// parsedDocumentRelease instead of freeing it on the loading path. Call this before each load with
// a new format object.
void ApplicationModel::freeParsedDocumentsAside (ProjectFormat& format)
{
    format.releaseParsedDocument = [this] (juce::var document) {
        // Held in one place, so that the worker lets go of the last reference whenever it runs.
        auto held = std::make_shared<juce::var> (std::move (document));
        parsedDocumentRelease.addJob ([held] { *held = juce::var(); });
    };
}

// Voices installed in another version than the project names may be switched first.
void ApplicationModel::launchVersionSwitchDialog (std::unique_ptr<Project> incoming, ProjectContinuation continuation)
{
    // Shared because the dialog callback is copyable and a unique_ptr inside it would not be. The
    // switcher owns the project until takeProject hands it to the continuation.
    auto switcher = std::make_shared<DatabaseVersionSwitcher> (std::move (incoming));
    if (! switcher->collectMissingVersions())
    {
        continuation (switcher->takeProject());
        return;
    }
    dialogs->askOkCancel ("Open Project", switcher->getQuestionText(), "Yes", "No", [switcher, continuation] (int answer) {
        // Only "Yes" switches versions; with another answer the project goes on as it was loaded.
        // The question therefore never cancels the opening.
        if (answer == 1)
            switcher->switchToSelectedVersions();
        continuation (switcher->takeProject());
    });
}

// Sorts a chosen path by extension: foreign scores are imported, project files are opened, and the
// rest gets a message saying why it cannot be opened. An empty path, as from a cancelled chooser,
// does nothing.
void ApplicationModel::openChosenFile (const juce::String& path)
{
    for (const auto& e : getForeignScoreExtensions())
        if (path.endsWith (e))
        {
            importProject (path);
            return;
        }
    if (path.isEmpty())
        return;
    if (path.endsWith (".qlp") || path.endsWith (".qla"))
        openProject (path);
    else if (path.endsWithIgnoreCase (".qlpk"))
        dialogs->showWarning ("Open Project", FileErrorMessages::voicePackageOpened (juce::File (path)));
    else
        dialogs->showWarning ("Open Project", FileErrorMessages::notAProject (juce::File (path)));
}

// Reads a file with the reader for its extension and hands the result to the continuation, which
// runs only on success. For MIDI it runs after the track choice and perhaps a clean-up question;
// for other formats it runs before this method returns. trackNamesInUse reaches the MIDI reader
// alone.
void ApplicationModel::asyncProjectImporter (const juce::String& path, ProjectContinuation continuation, const juce::StringArray& trackNamesInUse)
{
    if (path.isEmpty())
        return;
    // Read once at the start, so a setting changed while the MIDI dialog is open does not affect
    // this import.
    const auto sing = ApplicationSettings::getInstance().getDefaultPitchMode() == "sing";
    const juce::File file (path);
    const auto extension = fileExtensionOf (path);
    auto format = makeImportFormat (extension);
    if (format == nullptr)
    {
        dialogs->showWarning ("Import...", FileErrorMessages::importUnsupported (file, getImportFilePatterns()));
        return;
    }
    // A reader would only say it failed to open it, and the advice would blame the file.
    if (const auto missing = FileErrorMessages::whyNotAFile ("Could not import", file); missing.isNotEmpty())
    {
        dialogs->showWarning ("Import...", missing);
        return;
    }

    // MIDI is imported in two steps: the file is read first to list its tracks, and a project is
    // created only from those the user ticks.
    if (auto* midi = dynamic_cast<MidiProjectFormat*> (format.get()))
    {
        midi->trackNamesInUse = trackNamesInUse;
        if (! midi->readFile (file))
        {
            dialogs->showWarning ("Import...", FileErrorMessages::importUnreadable (file, midi->error));
            return;
        }
        // Ownership moves from the unique_ptr to a shared one that the dialog callback keeps alive
        // until the answer. The static_cast is sound because the dynamic_cast above has already
        // proved the type, and format is empty from here on.
        std::shared_ptr<MidiProjectFormat> shared (static_cast<MidiProjectFormat*> (format.release()));
        dialogs->selectMidiTracks (shared->trackInfos, [this, file, shared, sing, continuation] (std::vector<bool> chosen) {
            // An empty answer ends the import silently, unlike a full list with nothing ticked,
            // which gets a message.
            if (chosen.empty())
                return;
            // The file is whole: the user left nothing ticked.
            if (std::find (chosen.begin(), chosen.end(), true) == chosen.end())
            {
                dialogs->showWarning ("Import...", FileErrorMessages::nothingChosenToImport (file));
                return;
            }
            auto imported = shared->createProject (chosen);
            if (imported == nullptr)
            {
                dialogs->showWarning ("Import...", FileErrorMessages::importUnreadable (file, shared->error));
                return;
            }
            // What the import left out or will not sing; the score opens all the same.
            if (shared->warning.isNotEmpty())
                dialogs->showWarning ("Import...", shared->warning);
            setInstantModeOfAllNotes (*imported, sing && shared->supportsInstantMode());
            asyncProcessImportedMidi (std::move (imported), continuation);
        });
        return;
    }

    freeParsedDocumentsAside (*format);
    // A format that already carries an error before loading is not asked to load; its error is
    // reported instead.
    auto imported = format->error.isEmpty() ? ProjectFormat::loadProject (*format, file) : nullptr;
    if (imported == nullptr || format->error.isNotEmpty())
    {
        dialogs->showWarning ("Import...", FileErrorMessages::importUnreadable (file, format->error));
        return;
    }
    // QLP files keep the instant mode stored with their notes. Other formats, QLA included, get it
    // from the default pitch mode, and it is switched off where the format does not support it.
    if (dynamic_cast<QLPProjectFormat*> (format.get()) == nullptr)
        setInstantModeOfAllNotes (*imported, sing && format->supportsInstantMode());
    continuation (std::move (imported));
}

void ApplicationModel::asyncProcessImportedMidi (std::unique_ptr<Project> imported, ProjectContinuation continuation)
{
    // These pointers refer to tracks owned by the imported project. They stay valid while it waits
    // in the holder, since moving the unique_ptr does not move the project.
    std::vector<Track*> untidy;
    bool ask = false;
    for (int i = 0; i < imported->getNumTracks(); ++i)
    {
        const auto& group = imported->getTrack (i)->mainGroup;
        const auto issues = countTimingIssues (group);
        // More than a tenth of the notes, in whole numbers, makes a track untidy; asking takes at
        // least 11 issues in one such track. With 200 notes, 21 issues pass both tests. With 50
        // notes, 6 issues make the track untidy without a question of its own, but it is cleaned
        // along if another track brings the question up.
        if (issues > group.getNumNotes() / 10)
        {
            untidy.push_back (imported->getTrack (i));
            ask = ask || issues >= 11;
        }
    }
    if (! ask)
    {
        continuation (std::move (imported));
        return;
    }
    // The question's answer arrives later: the project waits for it in a shared holder.
    auto pending = std::make_shared<std::unique_ptr<Project>> (std::move (imported));
    dialogs->askYesNoCancel ("Import...", "Clean up the imported project?", "Yes", "I will process it manually.", "Cancel",
                             [pending, untidy, continuation] (int answer) {
                                 // 0 drops the import, 1 tidies the listed tracks first, and
                                 // another answer passes the project on untouched. Once handed on,
                                 // the holder is empty, so a repeated answer does nothing.
                                 if (answer == 0 || *pending == nullptr)
                                     return;
                                 if (answer == 1)
                                     for (auto* track : untidy)
                                         removeShortSilencesOf (*track);
                                 continuation (std::move (*pending));
                             });
}

void ApplicationModel::importProject (const juce::String& path)
{
    // Replaces the open project with the imported one. Only the application's own formats enter
    // the recent files; a foreign score has no project file yet, so it counts as unsaved.
    asyncProjectImporter (path, [this] (std::unique_ptr<Project> imported) {
        const juce::File file (imported->filePath);
        const auto ownFormat = file.hasFileExtension ("qlp") || file.hasFileExtension ("qla");
        if (ownFormat)
            ApplicationSettings::getInstance().setRecentlyOpenedFiles (file);
        launchVersionSwitchDialog (std::move (imported), [this, ownFormat] (std::unique_ptr<Project> opened) {
            setProject (std::move (opened), false);
            unsavedImport = ! ownFormat;
        });
    });
}

void ApplicationModel::importProjectAsTracks (const juce::String& path)
{
    // Gathered from the open project so that the MIDI reader knows which track names are already
    // taken.
    juce::StringArray namesInUse;
    if (project != nullptr)
        for (int t = 0; t < project->getNumTracks(); ++t)
            namesInUse.add (project->getTrack (t)->name);
    asyncProjectImporter (
        path,
        [this] (std::unique_ptr<Project> imported) {
            launchVersionSwitchDialog (std::move (imported), [this] (std::unique_ptr<Project> merged) { mergeImportedProject (std::move (merged)); });
        },
        namesInUse);
}

// Copies the library groups and the non-instrumental tracks of another project into the open one;
// the imported project itself is discarded at the end. The checks and the renaming of clashing ids
// happen before the open project is changed.
void ApplicationModel::mergeImportedProject (std::unique_ptr<Project> imported)
{
    if (project == nullptr || imported == nullptr)
        return;
    // Counts the whole addition up front, so an import beyond the bounds is refused as a whole and
    // never left half done. Instrumental tracks are not counted because they are skipped below.
    ProjectBounds::Addition addition;
    addition.libraryGroups = imported->getNumNoteGroups();
    addition.notes = ProjectBounds::countNotes (*imported);
    for (int t = 0; t < imported->getNumTracks(); ++t)
        addition.tracks += imported->getTrack (t)->mainRef.isInstrumental ? 0 : 1;
    if (const auto crossed = ProjectBounds::findExcessOfAddition (project.get(), addition); crossed.isNotEmpty())
    {
        dialogs->showWarning ("Import...", "Nothing was imported. " + crossed);
        return;
    }
    for (int i = 0; i < imported->getNumNoteGroups(); ++i)
    {
        auto* group = imported->getNoteGroup (i);
        if (project->findNoteGroupByUUID (group->getUuid()) == nullptr)
            continue;
        // Importing the same file twice brings groups whose ids the project already holds. Such a
        // group gets a new id, and the imported placements naming the old one are changed along
        // with it; otherwise they would end up playing the group already there.
        const auto old = group->getUuid();
        group->loadUuid (juce::Uuid().toString());
        for (int t = 0; t < imported->getNumTracks(); ++t)
            for (int r = 1; r <= imported->getTrack (t)->getNumGroupReferences(); ++r)
                if (auto* reference = imported->getTrack (t)->getGroupReference (r); reference->groupID == old)
                    reference->groupID = group->getUuid();
    }

    // One undo step, and one change for the listeners: the editor shows an added track once its
    // groups are in.
    project->newUndoRecord();
    // Stays in effect until the end of the method, so it spans both loops below.
    const CompoundChange merge;
    // Groups go in before tracks, because the placements of an added track look up their groups in
    // the project by id.
    for (int i = 0; i < imported->getNumNoteGroups(); ++i)
    {
        // The copy keeps the uuid its placements name.
        auto copy = std::make_unique<NoteGroup> (*imported->getNoteGroup (i));
        copy->loadUuid (imported->getNoteGroup (i)->getUuid());
        project->addNoteGroup (std::move (copy), -1, true);
    }
    for (auto* track : imported->getTracksInDisplayOrder())
    {
        if (track->mainRef.isInstrumental)
            continue;
        auto copy = std::make_unique<Track> (*track);
        // The project grows with each round, so a name is compared with the tracks merged just
        // before as well as with the older ones.
        for (int t = 0; t < project->getNumTracks(); ++t)
            if (project->getTrack (t)->name == copy->name)
            {
                copy->name = project->makeUniqueTrackName();
                break;
            }
        // Joining the project points the copy's placements at the groups with their uuids.
        project->addTrack (std::move (copy), -1, true);
    }
}

void ApplicationModel::importInstrumentalAsNewTrack (const juce::String& path)
{
    // Used by both routes. The MP3 prompt may call it later, so the project is looked at when it
    // runs and not when it is created; the text that append returns goes to refuseBeyondBound.
    const auto place = [this] (const juce::File& audio) {
        if (project != nullptr)
            dialogs->refuseBeyondBound ("Import Instrumental", InstrumentalTracks::append (*project, audio));
    };
    if (path.endsWithIgnoreCase (".mp3"))
        dialogs->mp3ToWavConversionPrompt (juce::File (path), place);
    else
        place (juce::File (path));
}

// Writes the open project to its own filePath and returns whether that worked. A project must be
// open. The saved state, the flags and the events are touched only after the file has been
// written.
bool ApplicationModel::saveProject()
{
    const auto recovery = ApplicationPaths::getRecoveryFolder().getFullPathName();
    // The test for an empty folder name is needed because every path starts with an empty string,
    // which would refuse all saves.
    if (recovery.isNotEmpty() && project->filePath.startsWith (recovery))
    {
        dialogs->showWarning ("Save Failed", "Projects cannot be saved to the recovery folder. Please select another location.",
                              [this] { commandManager->invokeDirectly (ApplicationCommands::fileSaveAs, true); });
        // Reports failure straight away; "Save As" is a separate command started from the
        // warning's callback.
        return false;
    }

    QLPProjectFormat format;
    if (! ProjectFormat::saveProject (format, *project))
    {
        dialogs->showWarning ("Save Project", FileErrorMessages::saveFailed (juce::File (project->filePath), format.error));
        return false;
    }
    ApplicationSettings::getInstance().setRecentlyOpenedFiles (juce::File (project->filePath));
    // Placed after the write, so a failed save leaves the project marked as changed. Edits still
    // held at this moment are passed along as a flag.
    savedState.saved (*project, HeldEdits::anyIn (*project));
    // What comes after the save is a step of its own: an edit joining the saved transaction (a
    // running script's) would change the project without moving it off the saved place.
    undoManager.beginNewTransaction();
    unsavedImport = false;
    recoveredOverSavedFile = false;
    SessionAnalytics::getInstance().logSaveProject (*project, false);
    sendEvent (std::make_unique<EventProjectChanged> (false));
    sendEvent (std::make_unique<EventStatusBarMessage> (juce::String ("Project saved to _.").replace ("_", project->filePath), 1), true);
    return true;
}

void ApplicationModel::saveProjectAs (const juce::String& path)
{
    if (path.isEmpty() || project == nullptr)
        return;
    // A failed save leaves the project pointing at the file it came from.
    const auto previous = project->filePath;
    // Set before saving, because saveProject takes both its target and its recovery folder check
    // from filePath.
    project->filePath = juce::File (path).getFullPathName();
    if (! saveProject())
        project->filePath = previous;
}

bool ApplicationModel::exportMidi (const juce::String& path)
{
    const juce::File chosen (path);
    // A path ending in .mid or .midi is used as given; otherwise "song.qlp" is written as
    // "song.mid". The error message names this final target.
    const auto target = chosen.hasFileExtension ("mid;midi") ? chosen : replaceKnownFileExtension (path, "mid");
    MidiProjectFormat format;
    if (format.save (*project, target))
    {
        // A warning does not make the export fail: the file has been written and the result is
        // still true.
        if (format.warning.isNotEmpty())
            dialogs->showWarning ("Export as Midi", format.warning);
        return true;
    }
    dialogs->showWarning ("Export as Midi", FileErrorMessages::exportFailed (target, format.error));
    return false;
}

bool ApplicationModel::exportCurrentGroupAsUST (const juce::String& path)
{
    const juce::File chosen (path);
    const auto target = chosen.hasFileExtension ("ust") ? chosen : replaceKnownFileExtension (path, "ust");
    auto* editor = getBlickBasedEditorModel();
    // The exported group is the one open in the editor. Without an editor or a current group the
    // reference is null, the export is not tried, and the message says so instead of blaming the
    // file.
    auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;
    UtauUSTFormat format;
    if (reference != nullptr && format.exportGroupReference (*reference, target))
    {
        if (format.warning.isNotEmpty())
            dialogs->showWarning ("Export as UST", format.warning);
        return true;
    }
    dialogs->showWarning ("Export as UST", reference == nullptr ? juce::String ("No group is being edited.") : FileErrorMessages::exportFailed (target, format.error));
    return false;
}
