// Every model event of the process passes here after the application model: each goes, by the
// top-level object its path ends in and by the child below that, to the views that show it.
#include "app/MainComponent.h"
#include "app/MainComponentOverlay.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "model/NoteEventGatherer.h"
#include "model/Project.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/arrangement/NoteRangeMeasure.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/library/LibraryPanel.h"
#include "ui/toolkit/StatusBar.h"
#include "ui/trackeditor/BlickBasedEditor.h"
#include "ui/trackeditor/NoteBar.h"
#include "ui/trackeditor/PianoRollNoteArea.h"
#include "ui/trackeditor/PianoRollRenderedOverlay.h"

// The path's last level names the top-level object, which is compared with the project, the
// settings and the application model in turn. An event of any other object, or one whose path is
// not global, ends here without effect. In the project and application branches descend() takes
// that level off, so receivers see a path relative to the object.
void MainComponent::handleMessage (ObjectPath path, const juce::Message& event)
{
    if (! path.isGlobal)
        return;

    const auto top = path.getIndex (-1);
    if (auto* project = applicationModel->getProject(); project != nullptr && top == project->getId())
    {
        path.descend (1);
        // A note's own events reach the receivers folded into one summary per group and change,
        // which the application model's gatherer sends.
        if (! NoteEventGatherer::isNoteEvent (*project, path, event))
            projectRoute.deliver (path, event);
    }
    else if (top == ApplicationSettings::getInstance().getId())
    {
        if (dynamic_cast<const ApplicationSettings::EventInterfaceLanguageChanged*> (&event) != nullptr
            || dynamic_cast<const ApplicationSettings::EventRepaintRequest*> (&event) != nullptr)
        {
            repaint();
            titleUpdater.triggerAsyncUpdate();
        }
        passApplicationMessage (event);
        // The same handler also gets events of the application model further down, there with the
        // top level already taken off the path; here the path is passed whole.
        forEachSidePanelFrame ([&] (SidePanelFrame& frame) { frame.handleMessageSettings (path, event); });
    }
    else if (top == applicationModel->getId())
    {
        path.descend (1);
        if (dynamic_cast<const ApplicationModel::EventProjectChanged*> (&event) != nullptr
            || dynamic_cast<const ApplicationModel::EventProjectSaved*> (&event) != nullptr)
            titleUpdater.triggerAsyncUpdate();

        // Without a status bar the message is dropped here and not kept for a bar shown later.
        // Kind 0 sets a plain text; any other kind sets a timed one that carries the message's
        // time stamp.
        if (auto* status = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&event); status != nullptr && statusBar != nullptr)
        {
            if (status->kind != 0)
                statusBar->setTimedText (status->text, status->timeStamp);
            else
                statusBar->setText (status->text);
        }

        // The two main views get the application model's own events, and coordinate system updates
        // from whatever level they come. The path is not handed on, so the views can only go by
        // the type of the event.
        if (path.getNumLevels() == 0 || dynamic_cast<const CoordinateSystem::EventUpdate*> (&event) != nullptr)
            passApplicationMessage (event);
        // Events from below the UI model are held back from the panels here, because
        // handleUIModelMessage() hands them out itself, child by child.
        if (path.getNumLevels() == 0 || path.getKind (-1) != ApplicationModel::uiModelKind)
            forEachSidePanelFrame ([&] (SidePanelFrame& frame) { frame.handleMessageSettings (path, event); });

        switch (path.getKind (-1))
        {
            case ApplicationModel::uiModelKind:
                path.descend (1);
                handleUIModelMessage (path, event);
                break;
            // Of the two main views only the track editor is told of lyrics; the side panels have
            // had the event already, through the call above.
            case ApplicationModel::lyricsKind:
                if (trackEditor != nullptr)
                    trackEditor->handleMessageLyrics (event);
                break;
            case ApplicationModel::playbackKind:
                if (trackEditor != nullptr)
                    trackEditor->handleMessagePlayback (event);
                if (arrangementView != nullptr)
                    arrangementView->handleMessagePlayback (event);
                break;
            case ApplicationModel::commandsKind:
                if (auto* fired = dynamic_cast<const ApplicationCommands::EventCommandFired*> (&event))
                    handleCommand (fired->info);
                break;
            default: break;
        }
    }
}

// Registers the receivers of project events, each with a name, a handler and a source for the cost
// of its work. The handlers look the views up on delivery instead of capturing them, because
// addMainAreaItem() and removeMainAreaItem() replace and destroy views while the route stays in
// place.
void MainComponent::buildProjectRoute()
{
    // The track editor's cost is the bars it places and the notes its overlay walks to repaint.
    projectRoute.add (
        "track editor",
        [this] (ObjectPath path, const juce::Message& event) {
            if (trackEditor != nullptr)
                trackEditor->handleMessageProject (std::move (path), event);
        },
        [] { return NoteBar::getNumBoundsUpdates() + PianoRollRenderedOverlay::getNumNotesWalkedForRepaints() + PianoRollNoteArea::getNumBarSteps(); });
    // The arrangement's cost is the notes its previews' measures count: scans of their groups, and
    // the notes each change names.
    projectRoute.add (
        "arrangement view",
        [this] (ObjectPath path, const juce::Message& event) {
            if (arrangementView != nullptr)
                arrangementView->handleMessageProject (path, event);
        },
        [] { return NoteRangeMeasure::getNotesScanned(); });
    // The panels refresh once asynchronously, from the selection, whatever a change touched.
    projectRoute.add (
        "side panels",
        [this] (ObjectPath path, const juce::Message& event) {
            forEachSidePanelFrame ([&] (SidePanelFrame& frame) { frame.handleMessageProject (path, event); });
        },
        EventRoute::noNotesWalked);
    // Project events of every type that reach the route ask for a new title; as the update is
    // asynchronous, a burst of them need not set the title each time.
    projectRoute.add ("window title", [this] (ObjectPath, const juce::Message&) { titleUpdater.triggerAsyncUpdate(); }, EventRoute::noNotesWalked);
}

// Takes a path relative to the UI model and settles it from the outside in: the UI model's own
// events, then the library list, the side panel container, size changes of a direct child, and
// last the events of the arrangement and editor models. The early returns matter, since the later
// branches assume that the earlier ones did not apply.
void MainComponent::handleUIModelMessage (ObjectPath path, const juce::Message& event)
{
    using Container = ResizableContainerModel;
    auto& ui = applicationModel->getUIModel();

    if (path.getNumLevels() == 0)
    {
        if (auto* change = dynamic_cast<const Container::EventAddRemoveItem*> (&event))
        {
            // Items of another kind have no view in the main area, but their coming and going
            // still leads to a new layout.
            if (change->kind == ApplicationModel::UIModel::itemKind)
            {
                if (change->added)
                    addMainAreaItem (change->index);
                else
                    removeMainAreaItem (change->index);
            }
            updateLayout();
        }
        else if (dynamic_cast<const Container::EventClearItems*> (&event) != nullptr)
        {
            // Going from the back keeps the index valid, and each call takes one entry out, so the
            // loop ends with an empty main area.
            while (! mainArea.empty())
                removeMainAreaItem ((int) mainArea.size() - 1);
            updateLayout();
        }
        else if (auto* moved = dynamic_cast<const Container::EventReinsertion*> (&event))
        {
            // Only a move within the main area's own kind changes the order of the views; the
            // layout is renewed after any reinsertion.
            if (moved->fromKind == moved->toKind && moved->fromKind == ApplicationModel::UIModel::itemKind)
                moveMainAreaItem (moved->fromIndex, moved->toIndex);
            updateLayout();
        }
        else if (dynamic_cast<const Container::EventToggleReinsertionHint*> (&event) != nullptr)
            hintOverlay->update();
        else if (auto* toggle = dynamic_cast<const ApplicationModel::UIModel::EventToggleStatusBar*> (&event))
            toggleStatusBar (toggle->statusBarShown);
        return;
    }

    // There may be several library panels or none, so the list's events go to every frame that is
    // one.
    if (path.getKind (-1) == ApplicationModel::UIModel::libraryListKind)
    {
        path.descend (1);
        forEachSidePanelFrame ([&] (SidePanelFrame& frame) {
            if (auto* library = dynamic_cast<LibraryPanel*> (&frame))
                library->handleListMessage (path, event);
        });
        return;
    }

    if (path.getKind (-1) == ApplicationModel::UIModel::sidePanelsKind)
    {
        path.descend (1);
        handleSidePanelMessage (path, event);
        return;
    }

    // A size change of a direct child ends here as a new layout and is not passed to the views.
    // The same event from a deeper level goes on to the branches below, as a matter of that
    // child's content.
    if (path.getNumLevels() == 1
        && (dynamic_cast<const ResizableItemModel::EventContentResized*> (&event) != nullptr
            || dynamic_cast<const ResizableItemModel::EventCollapseStatusChange*> (&event) != nullptr))
    {
        updateLayout();
        return;
    }

    // The child has to be looked up before descend() removes the level that names it. It is then
    // compared by identity with the two models the views were made for.
    auto* child = ui.getChild (path.getIndex (-1), path.getKind (-1));
    path.descend (1);
    if (child != nullptr && child == ui.getArrangementViewModel())
    {
        if (arrangementView != nullptr)
            arrangementView->handleMessageViewModel (path, event);
        forEachSidePanelFrame ([&] (SidePanelFrame& frame) { frame.handleMessageArrangementModel (path, event); });
    }
    else if (child != nullptr && child == ui.getEditorModel())
    {
        if (trackEditor != nullptr)
            trackEditor->handleMessageEditorModel (path, event);
        // The arrangement is not sent the editor model's events, so its track headers are
        // repainted from here when the track changes.
        if (dynamic_cast<const BlickBasedEditorModel::EventTrackSwitched*> (&event) != nullptr && arrangementView != nullptr)
            arrangementView->repaintTrackHeaders();
        forEachSidePanelFrame ([&] (SidePanelFrame& frame) { frame.handleMessageEditorModel (path, event); });
    }
}

void MainComponent::passApplicationMessage (const juce::Message& event)
{
    if (trackEditor != nullptr)
        trackEditor->handleMessageApplication (event);
    if (arrangementView != nullptr)
        arrangementView->handleMessageApplication (event);
}

// Makes the view for the model's item at this index. Which view it is follows from the item's
// identity with the editor or arrangement model; a null item or any other makes none.
void MainComponent::addMainAreaItem (int index)
{
    auto& ui = applicationModel->getUIModel();
    auto* item = ui.getItem (ApplicationModel::UIModel::itemKind, index);
    // A view made again replaces the one before it, also in the main area.
    const auto place = [this] (auto& slot, auto fresh) {
        // mainArea holds plain pointers and the slot owns the view, so the old pointer must go
        // before the assignment below destroys what it points to.
        std::erase (mainArea, slot.get());
        slot = std::move (fresh);
        // Position 0 places the view behind its siblings, which leaves the docks and the overlays
        // above it.
        addAndMakeVisible (*slot, 0);
        mainArea.push_back (slot.get());
    };
    // The check captures the model and not this component, so it depends only on the model being
    // alive when playback is about to start.
    auto* model = applicationModel;
    const auto mayStart = [model] { return model->outputDevicePlays(); };
    if (item != nullptr && item == ui.getEditorModel())
    {
        place (trackEditor, std::make_unique<BlickBasedEditor> (ui.getEditorModel()));
        trackEditor->getTransport().mayStart = mayStart;
    }
    else if (item != nullptr && item == ui.getArrangementViewModel())
    {
        place (arrangementView, std::make_unique<ArrangementView> (ui.getArrangementViewModel()));
        arrangementView->getPlaybackControls().mayStart = mayStart;
    }
}

// A view closed by the user goes with its model: nothing may reach the model after this.
void MainComponent::removeMainAreaItem (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) mainArea.size()))
        return;
    auto* view = mainArea[(size_t) index];
    // The entry is taken out before the reset, so no code that walks mainArea during the view's
    // destruction can meet a half-destroyed view.
    mainArea.erase (mainArea.begin() + index);
    if (view == arrangementView.get())
        arrangementView.reset();
    else if (view == trackEditor.get())
        trackEditor.reset();
}

// The target counts places after the removal: with views A and B, moving 0 to 1 gives B, A. A
// target out of range, a negative one too, puts the view last; moveSidePanel() differs there and
// puts a negative target first.
void MainComponent::moveMainAreaItem (int from, int to)
{
    if (from == to || ! juce::isPositiveAndBelow (from, (int) mainArea.size()))
        return;
    auto* view = mainArea[(size_t) from];
    mainArea.erase (mainArea.begin() + from);
    const auto at = juce::isPositiveAndBelow (to, (int) mainArea.size() + 1) ? to : (int) mainArea.size();
    mainArea.insert (mainArea.begin() + at, view);
}

void MainComponent::toggleStatusBar (bool shown)
{
    // The old bar goes first in either case, so showing it twice still leaves a single bar.
    statusBar.reset();
    if (shown)
    {
        statusBar = std::make_unique<StatusBar> (&applicationModel->getUIModel());
        addAndMakeVisible (*statusBar);
    }
    // Called by hand, because the component's own size has not changed and the framework would not
    // lay it out again.
    resized();
}
