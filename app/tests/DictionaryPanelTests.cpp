// The dictionary panel in the real window with the studio's own dialogs: a dictionary made for
// the edited group, its entries added, edited and removed with the lyrics of every group that
// uses it following, and its removal asked first and undone with its entries.
#include "app/StudioDialogs.h"
#include "app/tests/StudioWindowFixture.h"
#include "lyrics/UserDictionary.h"
#include "ui/panels/dictionary/DictionaryPanel.h"

namespace
{
constexpr int dictionaryButton = 4;

class DictionaryPanelWindow : public window_test::StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        model->setDialogs (std::make_unique<StudioDialogs>());
        DBInfo voice;
        voice.name = "Aria";
        voice.language = "english";
        voice.phoneset = "arpabet";
        track().mainRef.setDatabase (voice, false);
        track().mainGroup.addNote (lyric ("tomato", 0), -1, false);
        auto& library = addLibraryGroup ("Verse");
        library.addNote (lyric ("tomato", 0), -1, false);
        placed = &place (library, track(), 4 * window_test::quarter);
        settle();
    }
    void TearDown() override
    {
        DictionaryManager::getInstance().deleteDictionary ("english", "arpabet", dictionaryName);
        StudioWindow::TearDown();
    }
    static std::unique_ptr<Note> lyric (const juce::String& text, int64_t onset)
    {
        auto note = window_test::makeNote (onset, window_test::quarter, 60);
        note->lyrics = text;
        return note;
    }
    DictionaryPanel& openDictionaryPanel() { return openSidePanel<DictionaryPanel> (dictionaryButton, DictionaryPanelModel::itemType); }

    juce::String phonemesOf (const NoteGroupReference& reference)
    {
        const auto* result = model->getLyricsResults().getGroupOf (&reference);
        return result != nullptr && ! result->notes.empty() ? result->notes.front().phonemes : juce::String();
    }
    // Waits until both groups sing the word with these phonemes.
    bool bothSing (const juce::String& phonemes)
    {
        return ql::testing::runMessageLoopUntil ([&] { return phonemesOf (track().mainRef) == phonemes && phonemesOf (*placed) == phonemes; });
    }
    void clickIn (DictionaryPanel& panel, juce::Component& control) { clickAt (shownInPanel (panel, control)); }
    void typeInto (DictionaryPanel& panel, juce::TextEditor& editor, const juce::String& text)
    {
        clickIn (panel, editor);
        pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        for (auto c : text)
            pressKey (juce::KeyPress ((int) c, {}, c));
    }
    void clickRow (DictionaryPanel& panel, int row)
    {
        auto& list = panel.getList();
        shownInPanel (panel, list);
        clickAt (inWindow (list, list.getRowPosition (row, true).getCentre()));
    }

    const juce::String dictionaryName = "panel-test-" + juce::String (juce::Time::currentTimeMillis());
    NoteGroupReference* placed = nullptr;
};
} // namespace

TEST_F (DictionaryPanelWindow, EntriesAreEditedWithTheLyricsFollowingAndARemovalIsAskedAndUndoneWithItsEntries)
{
    auto& panel = openDictionaryPanel();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return phonemesOf (track().mainRef).isNotEmpty(); }));
    const auto spoken = phonemesOf (track().mainRef);
    EXPECT_EQ (panel.getChooser().getText(), "(use program defaults)");
    EXPECT_FALSE (panel.getSetButton().isEnabled()) << "no dictionary yet";

    // "New..." asks for a name and makes the group sing with the new dictionary.
    clickIn (panel, panel.getNewButton());
    ASSERT_EQ (modalFields().size(), 1u);
    for (auto c : dictionaryName)
        modalFields()[0]->insertTextAtCaret (juce::String::charToString (c));
    clickInModalDialog ("OK");
    EXPECT_EQ (track().mainRef.dictionary, dictionaryName);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel.getChooser().getText() == dictionaryName; }));
    EXPECT_TRUE (panel.getSetButton().isEnabled());

    // A typed word gets the front end's phonemes proposed; "Set" stores the edited ones.
    typeInto (panel, panel.getWordEditor(), "tomato");
    EXPECT_EQ (panel.getPhonemesEditor().getText(), spoken);
    typeInto (panel, panel.getPhonemesEditor(), "t ow m aa t ow");
    clickIn (panel, panel.getSetButton());
    EXPECT_EQ (panel.getList().getNumRows(), 1);
    EXPECT_TRUE (bothSing ("t ow m aa t ow")) << "the other placement inherits the track's dictionary";
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "dictionary-panel");

    // Selecting the row fills the editors without a proposal; an edited entry is followed too.
    panel.getWordEditor().clear();
    clickRow (panel, 0);
    EXPECT_EQ (panel.getWordEditor().getText(), "tomato");
    EXPECT_EQ (panel.getPhonemesEditor().getText(), "t ow m aa t ow");
    typeInto (panel, panel.getPhonemesEditor(), "t ah m ey t ow");
    clickIn (panel, panel.getSetButton());
    EXPECT_TRUE (bothSing ("t ah m ey t ow"));

    // Removing the entry empties the editors and gives the words back to the front end.
    clickIn (panel, panel.getRemoveEntryButton());
    EXPECT_EQ (panel.getList().getNumRows(), 0);
    EXPECT_EQ (panel.getWordEditor().getText(), "");
    EXPECT_TRUE (bothSing (spoken));

    // Removing the dictionary asks first; cancelled, nothing happens.
    typeInto (panel, panel.getWordEditor(), "tomato");
    typeInto (panel, panel.getPhonemesEditor(), "t ow m aa t ow");
    clickIn (panel, panel.getSetButton());
    EXPECT_TRUE (bothSing ("t ow m aa t ow"));
    clickIn (panel, panel.getRemoveDictionaryButton());
    clickInModalDialog ("Cancel");
    EXPECT_NE (DictionaryManager::getInstance().getDictionary ("english", "arpabet", dictionaryName), nullptr);

    clickIn (panel, panel.getRemoveDictionaryButton());
    clickInModalDialog ("Remove");
    EXPECT_EQ (DictionaryManager::getInstance().getDictionary ("english", "arpabet", dictionaryName), nullptr);
    EXPECT_EQ (track().mainRef.dictionary, "");
    EXPECT_TRUE (bothSing (spoken));

    // One undo brings the dictionary back with its entry, for every group that used it.
    undoManager().undo();
    settle();
    const auto restored = DictionaryManager::getInstance().getDictionary ("english", "arpabet", dictionaryName);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getNumEntries(), 1);
    EXPECT_TRUE (restored->getFile().existsAsFile());
    EXPECT_EQ (track().mainRef.dictionary, dictionaryName);
    EXPECT_TRUE (bothSing ("t ow m aa t ow"));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel.getChooser().getText() == dictionaryName; }));
    EXPECT_EQ (panel.getList().getNumRows(), 1);

    // Redo removes it again.
    undoManager().redo();
    settle();
    EXPECT_EQ (DictionaryManager::getInstance().getDictionary ("english", "arpabet", dictionaryName), nullptr);
    EXPECT_TRUE (bothSing (spoken));
}

TEST_F (DictionaryPanelWindow, AFurtherPlacementInheritsAndAChoiceIsOneUndoStep)
{
    DictionaryManager::getInstance().createDictionary ("english", "arpabet", dictionaryName);
    editorModel().switchToGroup (placed->getIndexInParent(), false);
    auto& panel = openDictionaryPanel();
    EXPECT_EQ (panel.getChooser().getText(), "(inherit track defaults)");

    panel.getChooser().grabKeyboardFocus();
    for (int i = 0; i < 20 && panel.getChooser().getText() != dictionaryName; ++i)
        pressKey (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (placed->dictionary, dictionaryName);
    undoManager().undo();
    settle();
    EXPECT_EQ (placed->dictionary, "");
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel.getChooser().getText() == "(inherit track defaults)"; }));

    // A name the manager does not know is shown, disabled, and leaves the entries locked.
    placed->setDictionary ("gone", false);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel.getChooser().getText() == "gone"; }));
    EXPECT_FALSE (panel.getRemoveDictionaryButton().isEnabled());
    EXPECT_FALSE (panel.getWordEditor().isEnabled());
}

// "New..." with a name the manager refuses warns and leaves the group as it was; a name that
// exists already makes that dictionary the group's.
TEST_F (DictionaryPanelWindow, ANewDictionaryNameTheManagerRefusesIsRefusedWithAWarning)
{
    DictionaryManager::getInstance().createDictionary ("english", "arpabet", dictionaryName);
    auto& panel = openDictionaryPanel();
    struct Case
    {
        juce::String typed, warning, assigned;
    };
    const Case cases[] = {
        { "../" + dictionaryName, "\"../" + dictionaryName + "\" cannot name a dictionary: a name may not contain slashes, begin with \"~\" or be \".\" or \"..\".", "" },
        { "~" + dictionaryName, "\"~" + dictionaryName + "\" cannot name a dictionary: a name may not contain slashes, begin with \"~\" or be \".\" or \"..\".", "" },
        { dictionaryName, "", dictionaryName },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        clickIn (panel, panel.getNewButton());
        ASSERT_EQ (modalFields().size(), 1u);
        for (auto ch : c.typed)
            modalFields()[0]->insertTextAtCaret (juce::String::charToString (ch));
        clickInModalDialog ("OK");
        settle();
        auto* warning = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        if (c.warning.isEmpty())
            EXPECT_EQ (warning, nullptr);
        else
        {
            ASSERT_NE (warning, nullptr);
            juce::StringArray texts;
            for (const auto& item : warning->getItems())
                texts.add (item->text);
            EXPECT_EQ (texts, juce::StringArray ("New Dictionary", c.warning));
            clickInModalDialog ("OK");
        }
        EXPECT_EQ (track().mainRef.dictionary, c.assigned);
        EXPECT_TRUE (DictionaryManager::getInstance().getDictionaryNames ("english", "arpabet").contains (c.typed) == c.assigned.isNotEmpty());
    }
}
