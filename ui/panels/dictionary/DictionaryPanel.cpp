/*
 * Edits the dictionary choice of the current group reference and the entries of the dictionary
 * found for it. No edited state is cached beyond the list's dictionary: every action calls
 * getContext for the reference, dictionary and voice of that moment. updateContent rebuilds
 * chooser, buttons and list from the same context, at once when the editor switches groups and
 * asynchronously when the project reports a dictionary or database change. Dialog replies arrive
 * later, so they check that the panel still exists and fetch the context again before they change
 * anything.
 */
#include "ui/panels/dictionary/DictionaryPanel.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "lyrics/LanguageManager.h"
#include "lyrics/Phonemizer.h"
#include "model/NoteGroupReference.h"
#include "ui/panels/dictionary/DictionaryRemoval.h"

DictionaryPanel::DictionaryPanel (DictionaryPanelModel* model, BlickBasedEditorModel* editor)
    : SidePanelFrame (model), stack (model->getTypeName()), editorModel (editor)
{
    stack.addSection ({}, false, -1);
    currentLabel = stack.addLabelRow ("Current Dictionary", false);
    stack.addRow (24, false, 8, 0);
    stack.addComponent (&chooser, false, 1.0);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&newButton, false, 1.0);
    stack.addComponent (&removeDictionaryButton, false, 1.0);

    stack.addSection ({}, true, -1);
    stack.addRow (256, true, 8, 0);
    stack.addComponent (&list, false, 1.0);
    listScrollBar = stack.addRowScrollBar();
    wordLabel = stack.addLabelRow ("Word", false);
    stack.addRow (24, false, 6, 0);
    stack.addComponent (&wordEditor, false, 1.0);
    phonemesLabel = stack.addLabelRow ("Phonemes", false);
    stack.addRow (24, false, 10, 0);
    stack.addComponent (&phonemesEditor, false, 1.0);
    stack.addRow (24, false, -1, 0);
    stack.addComponent (&setButton, false, 1.0);
    stack.addComponent (&removeEntryButton, true, 1.0);

    registerEmbeddedList (&list);
    for (auto* button : { &newButton, &removeDictionaryButton, &setButton, &removeEntryButton })
        button->addListener (this);
    chooser.addListener (this);
    wordEditor.addListener (this);
    // The stack is a member, so the viewport is told not to delete it.
    getContentViewport().setViewedComponent (&stack, false);
    listModel.onSelection = [this] (int row) { showEntry (row); };
    lookAndFeelChanged();
    updateContent();
}

DictionaryPanel::~DictionaryPanel()
{
    // An update still queued would call updateContent on a panel being destroyed.
    cancelPendingUpdate();
    // The viewport is reached through the base class, which outlives the stack, so it has to let
    // go of the stack first.
    getContentViewport().setViewedComponent (nullptr, false);
}

void DictionaryPanel::resized()
{
    SidePanelFrame::resized();
    stack.setSize (getWidth(), stack.getHeight());
    // The stack fills at least the visible area, and may be taller and scroll.
    stack.setMinimumHeight (getContentArea().getHeight());
}

void DictionaryPanel::handleMessageEditorModel (ObjectPath path, const juce::Message& event)
{
    // An empty path means the message comes from the editor model itself and not from an object
    // below it.
    if (path.getNumLevels() == 0 && dynamic_cast<const BlickBasedEditorModel::EventGroupSwitched*> (&event) != nullptr)
        updateContent();
}

void DictionaryPanel::handleMessageProject (ObjectPath, const juce::Message& event)
{
    // Several changes in a row collapse into one refresh. The delay also keeps the chooser from
    // being rebuilt while its own callback is still running, as a choice made there changes the
    // reference.
    if (dynamic_cast<const NoteGroupReference::EventDictionaryChange*> (&event) != nullptr
        || dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr)
        triggerAsyncUpdate();
}

// Without an editor or a reference all fields stay empty, so hasDatabase() is false. The other
// methods rely on the reverse: once hasDatabase() holds, the reference is not null and may be used
// unchecked.
DictionaryPanel::Context DictionaryPanel::getContext() const
{
    Context context;
    context.reference = editorModel != nullptr ? editorModel->getCurrentReference() : nullptr;
    if (context.reference == nullptr)
        return context;
    context.dictionary = DictionaryManager::getInstance().findDictionary (context.reference);
    const auto database = context.reference->getEffectiveDatabase();
    context.language = database.language;
    context.phoneset = database.phoneset;
    return context;
}

void DictionaryPanel::updateContent()
{
    const auto context = getContext();
    // The name set on the reference itself. It can be empty although a dictionary was found for
    // the reference, and it can name a dictionary that was not found.
    const auto ownName = context.reference != nullptr ? context.reference->dictionary : juce::String();
    listModel.setDictionary (context.dictionary);

    // Every change to the chooser here is silent: a notification would reach comboBoxChanged and
    // write the displayed state back to the reference as if the user had chosen it.
    chooser.clear (juce::dontSendNotification);
    if (! context.hasDatabase())
    {
        chooser.addItem ("(no database specified)", noDatabaseItemId);
        chooser.setItemEnabled (noDatabaseItemId, false);
    }
    else
    {
        const bool isMain = context.reference->getIndexInParent() == 0;
        chooser.addItem (juce::translate (isMain ? "(use program defaults)" : "(inherit track defaults)"), defaultsItemId);
    }
    // Item 0 is whichever of the two entries was added above, so a reference with no name of its
    // own shows either the missing database or the defaults.
    if (ownName.isEmpty())
        chooser.setSelectedId (chooser.getItemId (0), juce::dontSendNotification);

    const bool hasDictionary = context.dictionary != nullptr;
    newButton.setEnabled (context.hasDatabase());
    // Removal needs a name on the reference itself; a dictionary found without one can be edited
    // here but not removed.
    removeDictionaryButton.setEnabled (context.hasDatabase() && ownName.isNotEmpty() && hasDictionary);
    for (juce::Component* control : { (juce::Component*) &setButton, (juce::Component*) &removeEntryButton, (juce::Component*) &wordEditor,
                                       (juce::Component*) &phonemesEditor })
        control->setEnabled (hasDictionary);

    if (context.hasDatabase())
    {
        const auto names = DictionaryManager::getInstance().getDictionaryNames (context.language, context.phoneset);
        for (int i = 0; i < names.size(); ++i)
        {
            // Ids start at 1 because a combo box uses 0 for "nothing selected": the names {"a",
            // "b"} get the ids 1 and 2.
            chooser.addItem (names[i], i + 1);
            if (hasDictionary && names[i] == ownName)
                chooser.setSelectedId (i + 1, juce::dontSendNotification);
        }
    }
    // Nothing selected means that the reference has a name which is not on offer, since an empty
    // name has selected item 0 already. The name is shown as a disabled item, so the user sees
    // what is set but cannot choose it again.
    if (chooser.getSelectedId() == 0)
    {
        chooser.addItem (ownName, unknownItemId);
        chooser.setItemEnabled (unknownItemId, false);
        chooser.setSelectedId (unknownItemId, juce::dontSendNotification);
    }
}

void DictionaryPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &chooser)
        return;
    auto* reference = getContext().reference;
    const int id = chooser.getSelectedId();
    // An id of 0 and the two disabled entries stand for no choice, so they leave the reference
    // alone.
    if (reference == nullptr || id == 0 || id == unknownItemId || id == noDatabaseItemId)
        return;
    if (id == defaultsItemId)
    {
        // Joins the transaction that is open.
        reference->setDictionary ({}, true);
        return;
    }
    if (chooser.getSelectedItemIndex() < 0)
        return;
    // A new record makes this choice an undo step of its own. The text of a dictionary item is the
    // bare name, so it can be set as it stands.
    reference->newUndoRecord();
    reference->setDictionary (chooser.getText(), true);
}

void DictionaryPanel::buttonClicked (juce::Button* button)
{
    const auto context = getContext();
    if (button == &newButton)
    {
        createDictionary();
    }
    else if (button == &removeDictionaryButton)
    {
        askToRemoveDictionary();
    }
    else if (button == &setButton)
    {
        const auto word = wordEditor.getText();
        if (context.dictionary == nullptr || word.isEmpty())
            return;
        // Double spaces yield empty tokens, which must not become phonemes: "a  b" splits into
        // "a", "" and "b", and leaves "a" and "b". An empty field passes an empty list on.
        auto phonemes = juce::StringArray::fromTokens (phonemesEditor.getText(), " ", "");
        phonemes.removeEmptyStrings();
        context.dictionary->setEntry (word, phonemes);
        // updateContent takes in a changed row count; the repaint is needed when the count stays
        // the same and only a pronunciation differs.
        list.updateContent();
        list.repaint();
    }
    else if (button == &removeEntryButton)
    {
        if (context.dictionary == nullptr)
            return;
        // The word in the editor decides what is removed, not the selected row.
        context.dictionary->removeEntry (wordEditor.getText());
        list.updateContent();
        // The selection is an index, so the fields now show whatever entry has that position; with
        // no row selected (-1) they are cleared.
        showEntry (list.getSelectedRow());
    }
}

void DictionaryPanel::createDictionary()
{
    const auto context = getContext();
    if (applicationModel == nullptr || ! context.hasDatabase())
        return;
    const auto message = juce::translate ("A new dictionary will be created for \"_\" and \"_\".")
                             .replaceFirstOccurrenceOf ("_", context.language)
                             .replaceFirstOccurrenceOf ("_", context.phoneset);
    // The dialog answers after this method has returned, when the panel may be gone; the safe
    // pointer is null then.
    juce::Component::SafePointer<DictionaryPanel> panel (this);
    applicationModel->getDialogs().askTextWithMessage (juce::translate ("New Dictionary"), message, juce::translate ("Dictionary Name"),
                                                       [panel] (juce::String name) {
                                                           if (panel == nullptr || name.isEmpty())
                                                               return;
                                                           // The user may have switched groups while the dialog
                                                           // was open, so the dictionary is made for the
                                                           // reference and voice current at the reply.
                                                           const auto now = panel->getContext();
                                                           if (! now.hasDatabase())
                                                               return;
                                                           panel->adoptNewDictionary (now, name);
                                                       });
}

void DictionaryPanel::adoptNewDictionary (const Context& context, const juce::String& name)
{
    // A name taken already makes that dictionary the group's; one the manager refuses (a path
    // rather than a name, or a folder it cannot write) must not become a name the group sings
    // without.
    auto& manager = DictionaryManager::getInstance();
    // A null result alone is no refusal, because the name may belong to an existing dictionary.
    // Only a name that is also missing from the manager's list is turned down.
    if (manager.createDictionary (context.language, context.phoneset, name) == nullptr
        && ! manager.getDictionaryNames (context.language, context.phoneset).contains (name))
    {
        const auto reason = DictionaryManager::isSafeName (name)
                                ? juce::translate ("The dictionary \"_\" cannot be created for this voice's language.")
                                : juce::translate ("\"_\" cannot name a dictionary: a name may not contain slashes, begin with \"~\" "
                                                   "or be \".\" or \"..\".");
        if (applicationModel != nullptr)
            applicationModel->getDialogs().showWarning (juce::translate ("New Dictionary"), reason.replaceFirstOccurrenceOf ("_", name));
        return;
    }
    context.reference->newUndoRecord();
    context.reference->setDictionary (name, true);
}

void DictionaryPanel::askToRemoveDictionary()
{
    const auto context = getContext();
    if (applicationModel == nullptr || context.dictionary == nullptr)
        return;
    // The name travels with the question, so that the reply can be matched against the dictionary
    // current by then.
    const auto name = context.dictionary->getName();
    // The entries go for every group that uses the dictionary: the user confirms, and undo brings them back.
    const auto question = juce::translate ("Remove the dictionary \"_\"? Every group that uses it will sing without its entries.")
                              .replaceFirstOccurrenceOf ("_", name);
    juce::Component::SafePointer<DictionaryPanel> panel (this);
    applicationModel->getDialogs().askOkCancel (juce::translate ("Remove Dictionary"), question, juce::translate ("Remove"),
                                                juce::translate ("Cancel"), [panel, name] (int answer) {
                                                    if (panel != nullptr && answer == 1)
                                                        panel->removeDictionary (name);
                                                });
}

void DictionaryPanel::removeDictionary (const juce::String& name)
{
    const auto context = getContext();
    // If another group with another dictionary became current during the question, the answer no
    // longer applies and nothing is removed.
    if (context.dictionary == nullptr || context.dictionary->getName() != name)
        return;
    // The cleared name and the removal go into the record opened here, so they belong to one undo
    // step. Other groups keep the name they have set.
    context.reference->newUndoRecord();
    context.reference->setDictionary ({}, true);
    // The constructor already removes the dictionary; submitting only hands the finished action to
    // the undo history.
    auto removal = std::make_unique<DictionaryRemoval> (*context.reference, DictionaryManager::getInstance(), context.language,
                                                        context.phoneset, name);
    // With nothing removed there is nothing to restore, so the action is dropped.
    if (removal->removedAny())
        context.reference->submitAction (std::move (removal));
}

// Fills both fields from a row, or clears them for -1 or a row past the end. The texts are set
// without a change message: one from the word editor would run proposePhonemes and replace the
// stored pronunciation with a proposal.
void DictionaryPanel::showEntry (int row)
{
    const auto& dictionary = listModel.getDictionary();
    if (dictionary != nullptr && juce::isPositiveAndBelow (row, dictionary->getNumEntries()))
    {
        const auto entry = dictionary->getEntry (row);
        wordEditor.setText (entry.word, false);
        phonemesEditor.setText (entry.pronunciation, false);
    }
    else
    {
        wordEditor.setText ({}, false);
        phonemesEditor.setText ({}, false);
    }
}

void DictionaryPanel::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == &wordEditor)
        proposePhonemes();
}

// Replaces the phonemes field with a proposal each time the user changes the word. Without a voice
// or a valid phonemizer the field keeps its text.
void DictionaryPanel::proposePhonemes()
{
    const auto context = getContext();
    if (! context.hasDatabase())
        return;
    auto* phonemizer = LanguageManager::getInstance()->getCache().get ({ context.language, context.phoneset, false });
    if (phonemizer == nullptr || ! phonemizer->isValid())
        return;
    // The whole text goes in as a single lyric, but the result may still hold several words.
    juce::StringArray lyrics { wordEditor.getText() };
    juce::StringArray words;
    // Phonemes, syllables and words are all joined with single spaces, the form the Set button
    // splits again: syllables {"h", "a"} and {"l", "o"} become "h a l o".
    for (const auto& word : phonemizer->convert (lyrics))
    {
        juce::StringArray syllables;
        for (const auto& syllable : word.syllables)
            syllables.add (syllable.phonemes.joinIntoString (" "));
        words.add (syllables.joinIntoString (" "));
    }
    phonemesEditor.setText (words.joinIntoString (" "), false);
}
