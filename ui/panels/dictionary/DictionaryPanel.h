// The dictionary panel: chooses the user pronunciation dictionary of the group reference the
// track editor edits, creates and removes dictionaries of the reference's language and phoneme
// set, and edits their entries, proposing phonemes for a typed word. The dictionaries belong to
// the dictionary manager; choices on the reference are undoable, and so is a removal. Message
// thread only.
#pragma once

#include "lyrics/DictionaryManager.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "ui/panels/dictionary/DictionaryListBox.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/toolkit/PluginSafeTextEditor.h"

class BlickBasedEditorModel;
class NoteGroupReference;

class DictionaryPanel : public SidePanelFrame,
                        public juce::AsyncUpdater,
                        private juce::ComboBox::Listener,
                        private juce::Button::Listener,
                        private juce::TextEditor::Listener
{
public:
    // Ids of the chooser's entries besides the dictionaries (numbered from 1 in the manager's order).
    enum ChooserItemIds
    {
        defaultsItemId = 0x1FFFFFFF,
        noDatabaseItemId = 0x1BADF00D,
        unknownItemId = 0x10DDBA11
    };

    DictionaryPanel (DictionaryPanelModel* model, BlickBasedEditorModel* editorModel);
    ~DictionaryPanel() override;

    void resized() override;
    void handleMessageEditorModel (ObjectPath, const juce::Message&) override;
    void handleMessageProject (ObjectPath, const juce::Message&) override;
    void updateContent() override;
    void handleAsyncUpdate() override { updateContent(); }

    juce::ComboBox& getChooser() noexcept { return chooser; }
    juce::TextButton& getNewButton() noexcept { return newButton; }
    juce::TextButton& getRemoveDictionaryButton() noexcept { return removeDictionaryButton; }
    juce::TextButton& getSetButton() noexcept { return setButton; }
    juce::TextButton& getRemoveEntryButton() noexcept { return removeEntryButton; }
    juce::TextEditor& getWordEditor() noexcept { return wordEditor; }
    juce::TextEditor& getPhonemesEditor() noexcept { return phonemesEditor; }
    DictionaryListBox& getList() noexcept { return list; }

private:
    // What every action starts from: the edited reference, the dictionary it sings with and
    // the language and phoneme set of its voice.
    struct Context
    {
        NoteGroupReference* reference = nullptr;
        std::shared_ptr<DictionaryManager::UserDictionary> dictionary;
        juce::String language, phoneset;
        bool hasDatabase() const { return language.isNotEmpty() && phoneset.isNotEmpty(); }
    };
    Context getContext() const;

    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override;

    void createDictionary();
    // Creates the named dictionary (or takes the one of that name) and makes it the group's in
    // one undo step; a name the manager refuses is refused with a warning instead.
    void adoptNewDictionary (const Context& context, const juce::String& name);
    void askToRemoveDictionary();
    void removeDictionary (const juce::String& name);
    void showEntry (int row);
    void proposePhonemes();

    // The stack's row holds on to its scroll bar until the stack goes.
    std::unique_ptr<juce::ScrollBar> listScrollBar;
    StackingLayoutContainer stack;
    BlickBasedEditorModel* editorModel;
    juce::ComboBox chooser;
    std::unique_ptr<StackingLayoutContainer::LabelRow> currentLabel, wordLabel, phonemesLabel;
    juce::TextButton newButton { "New..." }, removeDictionaryButton { "Remove" };
    juce::TextButton setButton { "Set" }, removeEntryButton { "Remove" };
    PluginSafeTextEditor wordEditor, phonemesEditor;
    DictionaryListBox list;
    DictionaryListBox::Model listModel { list };
};
