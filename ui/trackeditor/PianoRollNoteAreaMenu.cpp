#include "appmodel/ApplicationModel.h"
#include "editing/SelectedNoteEdits.h"
#include "model/NoteGroup.h"
#include "ui/trackeditor/PianoRollNoteArea.h"

// The menu of a right click on a note: splitting and merging at the pointer, then the commands
// that work on the selection the click made.

namespace
{
enum NoteMenuItem
{
    splitGroupItem = 1,
    splitNoteItem,
    mergeNotesItem
};

void addNoteMenuCommands (juce::PopupMenu& menu, juce::ApplicationCommandManager& commands)
{
    menu.addCommandItem (&commands, 0x3001);
    juce::PopupMenu reset;
    for (const auto id : { 0x3002, 0x3003, 0x3004, 0x3005 })
        reset.addCommandItem (&commands, id);
    menu.addSubMenu (TRANS ("Reset"), reset);
    for (const auto& section : { std::initializer_list<int> { 0x3A07, 0x3A0A, 0x3A05 }, std::initializer_list<int> { 0x1003, 0x1004, 0x1006, 0x1009 },
                                 std::initializer_list<int> { 0x300E, 0x300F, 0x3010 } })
    {
        menu.addSeparator();
        for (const auto id : section)
            menu.addCommandItem (&commands, id);
    }
}
} // namespace

void PianoRollNoteArea::onNoteBarRightClick (NoteBar* bar, const juce::MouseEvent& e)
{
    if (! isEnabled() && editorModel->getCurrentGroupIndex() != 0)
        return;

    auto& selection = editorModel->getSelection();
    auto* note = bar->getNote();
    if (! selection.isNoteSelected (note))
    {
        selection.clearAll (true);
        if (isEnabled())
            selection.selectNote (note);
        else
            selection.selectGroup (reference);
    }

    // Where the user clicked, not where the pointer is by the time the click is handled.
    const auto clicked = e.getEventRelativeTo (this).getPosition();
    const auto at = coordinateState.snap ((int64_t) coordinateState.pixelToTime (clicked.x));
    juce::PopupMenu menu;
    if (selection.getNumSelectedGroups() > 0)
    {
        menu.addItem (splitGroupItem, TRANS ("Split Group"));
    }
    else
    {
        menu.addItem (splitNoteItem, TRANS ("Split Note"));
        menu.addItem (mergeNotesItem, TRANS ("Merge Notes"), SelectedNoteEdits::canMergeSelectedNotes (selection));
    }
    // Chosen command items are carried out by the command manager itself.
    if (auto* commands = applicationModel != nullptr ? applicationModel->getCommandManager() : nullptr)
        addNoteMenuCommands (menu, *commands);

    contextMenuOpen = true;
    const auto mouse = localPointToGlobal (clicked);
    // A track switch deletes the area while its menu is open; the late answer must find it gone.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ mouse.x, mouse.y, 1, 1 }),
                        [area = juce::Component::SafePointer<PianoRollNoteArea> (this), note, at] (int chosen) {
                            if (area == nullptr)
                                return;
                            area->contextMenuOpen = false;
                            auto& chosenSelection = area->editorModel->getSelection();
                            auto* placement = area->reference;
                            // A split may delete the area with its placement; the model stays.
                            auto* model = area->applicationModel;
                            const auto refuse = [model] (const juce::String& title, const juce::String& crossed) {
                                if (model != nullptr)
                                    model->getDialogs().refuseBeyondBound (title, crossed);
                            };
                            if (chosen == splitGroupItem)
                            {
                                placement->newUndoRecord();
                                refuse ("Split Group", NoteGroupReferenceSelectable::splitGroupAt (*placement, at));
                            }
                            else if (chosen == splitNoteItem || chosen == mergeNotesItem)
                            {
                                // The note, or its selection, may have changed while the menu was open.
                                if (placement->getTarget()->getChildIndex (note) < 0)
                                    return;
                                if (chosen == splitNoteItem)
                                {
                                    placement->newUndoRecord();
                                    refuse ("Split Note", chosenSelection.splitNoteAt (note, at - placement->blickOffset));
                                }
                                else if (chosenSelection.isNoteSelected (note) && SelectedNoteEdits::canMergeSelectedNotes (chosenSelection))
                                {
                                    placement->newUndoRecord();
                                    SelectedNoteEdits::mergeSelectedNotes (chosenSelection, *note);
                                }
                            }
                        });
}
