/*
 * Shows the takes of the current selection as rows and builds the title, message and buttons above
 * them. The work is split between two updaters: one runs refreshList for the rows, the other runs
 * updateContent for the top section and the enabled states, and the message handlers choose which
 * of them to trigger. The current tab decides between pitch and timbre in both, and it is mirrored
 * into the piano roll model's retakeTargetPitch, which the take list reads. The take list also
 * receives gatherTakes as a callback, so its row actions collect takes by the same rules as the
 * display. Switching notes to automatic pitch runs apart from this, through notesMeant and
 * enterAutoMode.
 */
#include "ui/panels/retakes/DigitalRetakesPanel.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "editing/NoteSelectionSummary.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseModel.h"

#include <set>

void TitleLabelComponent::setText (const juce::String& newText, bool shouldHighlight)
{
    text = newText;
    highlighted = shouldHighlight;
    repaint();
}

void TitleLabelComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (highlighted ? 0x0FF32100 : 0x0FF32002));
    g.setFont (18.0f);
    g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);
}

//==============================================================================
DigitalRetakesPanel::DigitalRetakesPanel (DigitalRetakesModel* model, BlickBasedEditorModel* editor)
    : SidePanelFrame (model), stack (model->getTypeName()), editorModel (editor),
      takeList (editor, [this] { return gatherTakes(); }), takeListHeader (takeList, applicationModel)
{
    // At first this section holds just the tabs. updateContent finds it again by the name "_top"
    // and refills it, so the name has to match in both places.
    stack.addSection ("_top", false, -1);
    stack.addRowLayout (36);
    stack.addComponent (&tabs, true, 1.0);
    tabs.setListener (this);

    stack.addSection ("_takes", true, 0);
    stack.addRow (24, false, 0, 0);
    stack.addComponent (&takeListHeader, true, 1.0);
    stack.addRow (360, true, -1, 0);
    stack.addComponent (&takeList, true, 1.0);
    // The scroll bar belongs to the row added just before, so this call has to follow the take
    // list's row. mouseWheelMove uses it later.
    listScrollBar = stack.addRowScrollBar();
    takeList.setGap (2);

    for (auto* button : { &generateButton, &autoModeButton })
        button->addListener (this);
    registerEmbeddedList (&takeList);
    getContentViewport().setViewedComponent (&stack, false);
    lookAndFeelChanged();
    // The first fill is deferred like later ones, so it runs from the message loop once
    // construction is complete.
    listUpdater.triggerAsyncUpdate();
    contentUpdater.triggerAsyncUpdate();
    // The piano roll starts in agreement with the tab shown here. Without this, the take list's
    // showsPitchTakes could report the other kind until the user first changes tabs.
    if (editorModel != nullptr)
        editorModel->getPianoRollModel().retakeTargetPitch = ! showsTimbre();
}

DigitalRetakesPanel::~DigitalRetakesPanel()
{
    // Both callbacks capture this panel, so a pending one must not outlive it.
    listUpdater.cancelPendingUpdate();
    contentUpdater.cancelPendingUpdate();
    // The stack is a member and is destroyed before the base class that provides the viewport, so
    // the viewport has to let go of it first.
    getContentViewport().setViewedComponent (nullptr, false);
}

bool DigitalRetakesPanel::isContentSelected() const
{
    if (editorModel == nullptr)
        return false;
    const auto& selection = editorModel->getSelection();
    return ! selection.getSelectedNotes().empty() || ! selection.getSelectedGroupReferences().empty();
}

TakeListContainer::Gathered DigitalRetakesPanel::gatherTakes() const
{
    if (editorModel == nullptr)
        return {};
    // Any selected note or group makes the result non-global, even when the merged list comes back
    // empty. The flag passed here is true for pitch and false for timbre.
    if (isContentSelected())
        return { editorModel->getSelection().collectSelectedRetakeLists (! showsTimbre()), false };
    // Nothing selected: the group's own takes, which apply to all its notes.
    auto* reference = editorModel->getCurrentReference();
    if (reference == nullptr)
        return { {}, true };
    // Merging a single list gives the group's own takes the same form as a merged selection, so
    // the rows need no separate case for them.
    return { RetakeList::mergeTakeLists ({ showsTimbre() ? &reference->timbreTakes : &reference->pitchTakes }), true };
}

void DigitalRetakesPanel::refreshList()
{
    const auto gathered = gatherTakes();
    takeList.updateContent (gathered.takes, gathered.global);
}

void DigitalRetakesPanel::updateTitle()
{
    // The editor model must not be null here; updateContent checks it before calling. Notes and
    // groups are counted separately and joined, so 3 notes and 2 groups give "Selection: 3 notes,
    // 2 groups" in untranslated form.
    const auto& selection = editorModel->getSelection();
    juce::StringArray parts;
    if (const auto notes = selection.getSelectedNotes().size(); notes > 0)
        parts.add (juce::translate ("_ notes").replace ("_", juce::String ((int) notes)));
    if (const auto groups = selection.getSelectedGroupReferences().size(); groups > 0)
        parts.add (juce::translate ("_ groups").replace ("_", juce::String ((int) groups)));
    if (! parts.isEmpty())
    {
        titleLabel.setText (juce::translate ("Selection: _").replace ("_", parts.joinIntoString (", ")), true);
        return;
    }
    // With nothing selected the title names what the global takes belong to, without highlight:
    // the track for a main reference, otherwise the group's target. With no current reference it
    // is empty.
    auto* reference = editorModel->getCurrentReference();
    if (reference == nullptr)
        titleLabel.setText ({}, false);
    else if (reference->isMain)
        titleLabel.setText (juce::translate ("Track: _").replace ("_", reference->getTrack() != nullptr ? reference->getTrack()->name : juce::String()), false);
    else
        titleLabel.setText (juce::translate ("Group: _").replace ("_", reference->getTargetName()), false);
}

void DigitalRetakesPanel::updateContent()
{
    if (editorModel == nullptr)
        return;
    updateTitle();

    auto* reference = editorModel->getCurrentReference();
    std::shared_ptr<DatabaseModel> voice;
    if (reference != nullptr)
    {
        const auto database = reference->getEffectiveDatabase();
        // The voice stays null when there is no current reference, and the result of this lookup
        // may be null as well. Every use below therefore tests it first.
        voice = DatabaseManager::getInstance()->findModel (database.name, database.version);
    }
    const auto selected = isContentSelected();
    const auto pitchCapable = voice != nullptr && voice->getPitchModelLevel() > 0;
    bool usable;
    if (showsTimbre())
        usable = voice != nullptr && voice->supportsTimbreRetakes();
    else
    {
        const NoteSelectionSummary summary (editorModel->getSelection());
        // Without a selection the pitch settings apply to the group as a whole, so a capable voice
        // is enough. With a selection, at least one rap or singing note is needed; a selection
        // with neither makes pitch takes unusable even though the voice supports them.
        usable = pitchCapable && (! selected || summary.hasRapNotes || summary.hasSingingNotes);
    }
    // Generating needs something selected, whereas existing takes can be edited without it. That
    // is why the list below follows usable, while the button and the header follow canGenerate.
    const auto canGenerate = usable && selected;

    takeList.setEnabled (usable);
    generateButton.setEnabled (canGenerate);
    takeListHeader.setEnabled (canGenerate);

    message.clear();
    auto showAutoMode = false;
    // Three cases lead here. If takes are usable, only the selection is missing. If they are not
    // but the voice is pitch capable on the pitch tab, the selection must hold neither rap nor
    // singing notes, because nothing else makes usable false there; this is the one case that
    // offers the auto mode button. Anything else is put down to the voice.
    if (! canGenerate)
    {
        if (usable)
            message = juce::translate ("No content is selected. Display global settings that apply to all the notes.");
        else if (! showsTimbre() && pitchCapable)
        {
            message = juce::translate ("For pitch editing, AI Retakes feature is not available under Manual Mode.");
            showAutoMode = true;
        }
        else
            message = juce::translate ("The current voice database does not support AI Retakes.");
    }
    messageLabel.setText (message);
    generateButton.setButtonText (juce::translate ("Generate Take"));
    autoModeButton.setButtonText (juce::translate ("Enter Auto Mode"));

    // Which rows are needed depends on the message, so the section is emptied and laid out again
    // each time, beginning with the tabs.
    stack.selectSection ("_top");
    stack.clearCurrentSection (false);
    stack.addRowLayout (36);
    stack.addComponent (&tabs, false, 1.0);
    // The message takes the place of both the title and the generate button. The title text set
    // earlier is therefore visible only when a take can be generated.
    if (message.isNotEmpty())
    {
        stack.addRow (-1, false, 8, 0);
        stack.addComponent (&messageLabel, false, 1.0);
    }
    else
    {
        stack.addRow (24, false, 8, 0);
        stack.addComponent (&titleLabel, false, 1.0);
        stack.addRow (24, false, 6, 0);
        stack.addComponent (&generateButton, false, 1.0);
    }
    if (showAutoMode)
    {
        stack.addRow (24, false, 6, 0);
        stack.addComponent (&autoModeButton, false, 1.0);
    }
    stack.updateCurrentSection();
}

void DigitalRetakesPanel::handleMessageEditorModel (ObjectPath path, const juce::Message& event)
{
    // The last level of the path is tested, so a change is recognised as a selection change
    // however deep the selection sits in the path.
    if (path.getNumLevels() > 0 && path.getKind (-1) == BlickBasedEditorModel::selectionKind)
    {
        listUpdater.triggerAsyncUpdate();
        contentUpdater.triggerAsyncUpdate();
    }
    else if (path.getNumLevels() == 0 && dynamic_cast<const BlickBasedEditorModel::EventGroupSwitched*> (&event) != nullptr)
    {
        // Another group means another current reference, which can change the global takes, the
        // title and the voice, so both parts are rebuilt.
        listUpdater.triggerAsyncUpdate();
        contentUpdater.triggerAsyncUpdate();
    }
}

void DigitalRetakesPanel::handleMessageSettings (ObjectPath path, const juce::Message& event)
{
    // A switched take moves the list's selected index directly, without gathering takes again.
    // Other settings messages go to the base class.
    if (auto* switched = dynamic_cast<const ApplicationModel::EventTakeSwitched*> (&event))
        takeList.setSelectedIndex (switched->takeId);
    else
        SidePanelFrame::handleMessageSettings (path, event);
}

void DigitalRetakesPanel::handleMessageProject (ObjectPath, const juce::Message& event)
{
    // Added, removed or modified takes affect the rows alone. A database change can also alter
    // what the voice supports, so it refreshes the messages and enabled states too.
    if (dynamic_cast<const RetakeList::EventTakeModified*> (&event) != nullptr || dynamic_cast<const RetakeList::EventAddRemove*> (&event) != nullptr)
        listUpdater.triggerAsyncUpdate();
    else if (dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr)
    {
        listUpdater.triggerAsyncUpdate();
        contentUpdater.triggerAsyncUpdate();
    }
}

void DigitalRetakesPanel::tabChanged (const juce::String&, int index)
{
    listUpdater.triggerAsyncUpdate();
    contentUpdater.triggerAsyncUpdate();
    if (editorModel == nullptr)
        return;
    auto& pianoRoll = editorModel->getPianoRollModel();
    // Index 0 is the pitch tab, matching showsTimbre, which tests for 1. The updates triggered
    // above run later, so by then the rows and this flag agree on the kind of take.
    pianoRoll.retakeTargetPitch = index == 0;
    pianoRoll.postChanged (true, false);
}

void DigitalRetakesPanel::buttonClicked (juce::Button* button)
{
    // The second argument makes the command run synchronously, before this handler returns.
    if (button == &generateButton && applicationModel != nullptr)
        applicationModel->getCommandManager()->invokeDirectly (ApplicationCommands::autoGenerateTake, false);
    else if (button == &autoModeButton)
        enterAutoMode();
}

std::vector<InstantModeProgressWindow::Target> DigitalRetakesPanel::notesMeant() const
{
    // The selected notes; with none, every note of the selected groups, once per group however
    // often it is placed.
    std::vector<InstantModeProgressWindow::Target> meant;
    const auto& selection = editorModel->getSelection();
    // Targets hold positions within the group rather than note pointers, so each note is looked up
    // in its parent. A note without a parent gives -1.
    const auto indexOf = [] (const Note* note) {
        const auto* parent = note->getParent();
        return parent != nullptr ? parent->getChildIndex (note) : -1;
    };
    if (const auto notes = selection.getSelectedNotes(); ! notes.empty())
    {
        if (auto* reference = editorModel->getCurrentReference())
        {
            // Selected notes share one target, built on the current reference. Without a current
            // reference the result stays empty and nothing is switched.
            meant.push_back ({ reference, {} });
            for (const auto* note : notes)
                meant.back().noteIndices.add (indexOf (note));
        }
        return meant;
    }
    std::set<const NoteGroup*> groups;
    // When several selected references place the same group, the first one stands for it. The
    // insert fails for the later ones, so their notes are not listed twice.
    for (auto* reference : selection.getSelectedGroupReferences())
        if (auto* group = reference->getTarget(); group != nullptr && groups.insert (group).second)
        {
            meant.push_back ({ reference, {} });
            for (int i = 0; i < group->getNumNotes(); ++i)
                meant.back().noteIndices.add (i);
        }
    return meant;
}

void DigitalRetakesPanel::enterAutoMode()
{
    if (editorModel == nullptr)
        return;
    editorModel->getSelection().newUndoRecord();
    // As the note properties panel does: a rap note, or any note when the settings say so,
    // starts afresh; otherwise its manual deviation is kept and re-expressed against the
    // automatic pitch once that is computed.
    const auto keepManualPitch = ! ApplicationSettings::getInstance().getResetPitchFromManualToSingMode();
    std::vector<InstantModeProgressWindow::Target> kept;
    for (const auto& [reference, indices] : notesMeant())
    {
        auto* group = reference->getTarget();
        if (group == nullptr)
            continue;
        juce::Array<int> keptHere;
        for (const auto k : indices)
        {
            const auto* note = group->getNote (k);
            // Notes already in automatic mode are left alone, so a mixed selection changes only
            // its manual notes and the others are not handed to the progress window.
            if (note == nullptr || note->isInstantMode())
                continue;
            // With the reset setting off, a singing note is switched with reset false and goes
            // into keptHere, while a rap note in the same selection is reset and left out. With
            // the setting on, every note switched here is reset and the kept list stays empty.
            const auto reset = note->musicalType == Note::rap || ! keepManualPitch;
            reference->enterInstantMode (k, reset);
            if (! reset)
                keptHere.add (k);
        }
        if (! keptHere.isEmpty())
            kept.push_back ({ reference, keptHere });
    }
    // The window is launched once for all groups together, and only when some note kept its
    // deviation. Notes that were reset need no further step here.
    if (! kept.empty() && applicationModel != nullptr)
        InstantModeProgressWindow::launch (applicationModel, std::move (kept));
}

void DigitalRetakesPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Wheel movement over the list or any of its children drives the list's own scroll bar. The
    // event is converted to the scroll bar's coordinates first, because it arrives relative to
    // another component.
    if (listScrollBar != nullptr && (e.eventComponent == &takeList || takeList.isParentOf (e.eventComponent)))
        listScrollBar->mouseWheelMove (e.getEventRelativeTo (listScrollBar.get()), wheel);
}

void DigitalRetakesPanel::resized()
{
    SidePanelFrame::resized();
    // The stack fills at least the visible content area, so a short layout leaves no gap below it.
    // Its width follows the panel, while the height passed on is the stack's own.
    stack.setMinimumHeight (getContentArea().getHeight());
    stack.setSize (getWidth(), stack.getHeight());
}
