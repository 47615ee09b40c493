// The clipboard and selection commands of the arrangement, on group references.
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ArrangementViewModel.h"
#include "model/Project.h"
#include "ui/arrangement/ArrangementView.h"

// Each command runs to its end here except a paste that is not direct, which may finish in a later
// callback. Ids without a case fall through untouched.
void ArrangementView::handleCommand (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    switch (info.commandID)
    {
        case ApplicationCommands::editCopy:
            copySelection();
            break;
        case ApplicationCommands::editCut:
            // The copy has to come first, since it reads the selection that the deletion then
            // empties of its groups. With nothing selected both calls return early.
            copySelection();
            deleteSelection();
            break;
        case ApplicationCommands::editDelete:
            deleteSelection();
            break;
        case ApplicationCommands::editPaste:
            paste (info.invocationMethod == juce::ApplicationCommandTarget::InvocationInfo::direct);
            break;
        case ApplicationCommands::editSelectAll:
            selectAll();
            break;
        case ApplicationCommands::editUnselect:
            model.getSelection().clearAll (true);
            break;
        default:
            break;
    }
}

void ArrangementView::copySelection()
{
    // Nothing selected copies nothing: the clipboard keeps what it holds.
    if (! model.getSelection().hasSelectedContent())
        return;
    // The left edge of the visible time range, cut to a whole blick, goes along as the origin of
    // the copied groups.
    const auto origin = (int64_t) model.getCoordinateSystem().getTimeViewRange().first;
    application.getClipboard().copyFromArrangementSelection (model.getSelection(), origin, true);
}

void ArrangementView::deleteSelection()
{
    auto* project = application.getProject();
    if (project == nullptr || ! model.getSelection().hasSelectedContent())
        return;
    // Opened only after the checks, so a delete with nothing selected adds no undo record, and
    // before the deletion, so that it lands in the new record.
    project->newUndoRecord();
    model.getSelection().deleteSelectedGroups();
}

void ArrangementView::paste (bool direct)
{
    if (application.getProject() == nullptr)
        return;
    const auto& geometry = model.getCoordinateSystem();
    if (! direct)
    {
        // From a key, a menu or a button: where the paste goes is the user's preference, which
        // may first have to be asked.
        application.getPasteOptions (CoordinateState (geometry), [safe = juce::Component::SafePointer<ArrangementView> (this)] (Clipboard::PasteOptions options) {
            // The answer may come after this view is gone; the pointer is then null and the paste
            // is dropped.
            if (safe != nullptr)
                safe->pasteWith (options);
        });
        return;
    }
    // From the lanes' menu: at the snapped time under the right click.
    Clipboard::PasteOptions options;
    options.mode = Clipboard::PasteOptions::earliestAtTime;
    // The pixel becomes a time, is cut to a whole blick and only then snapped to the grid.
    options.time = geometry.snap ((int64_t) geometry.pixelToTime ((double) lanes.getLastMouseDownX()));
    pasteWith (options);
}

void ArrangementView::pasteWith (const Clipboard::PasteOptions& options)
{
    // Both ways of pasting end here. The project is fetched again because it may have been closed
    // while the options were being asked for.
    if (auto* project = application.getProject())
        application.getClipboard().pasteIntoArrangement (*project, options, &model.getSelection());
}

void ArrangementView::selectAll()
{
    auto* project = application.getProject();
    auto& selection = model.getSelection();
    // Cleared before the project check, so without a project the command still leaves an empty
    // selection.
    selection.clearAll (true);
    if (project == nullptr)
        return;
    // Tracks are numbered from 0 but group references from 1, hence the inclusive bound: a track
    // with three references is asked for 1, 2 and 3.
    for (int t = 0; t < project->getNumTracks(); ++t)
        if (auto* track = project->getTrack (t))
            for (int number = 1; number <= track->getNumGroupReferences(); ++number)
                selection.selectGroup (track->getGroupReference (number));
}
