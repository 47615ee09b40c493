// The text fields the studio fills from the score, met as a user meets them: the lyrics box
// opened on the selected notes by its key, worked by real keys through the box's own window and
// ended with its button. The box holds no more than its text field answers at once (the pieces
// it lays out and paints), and says so when the selection's lyrics are more.
#include "app/dialogs/EditingDialogs.h"
#include "app/tests/StudioWindowFixture.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/FilledTextBound.h"
#include "ui/toolkit/FilledTextField.h"

namespace
{
using namespace window_test;

class FilledFieldsInWindow : public StudioWindow
{
protected:
    // The real lyrics box, the other questions answered by the test.
    struct RealLyricsBox : ql::testing::ScriptedDialogs
    {
        using ScriptedDialogs::ScriptedDialogs;
        void insertLyricsDialog (const juce::String& initialText, std::function<void (LyricsInsertionOptions)> onAnswer) override
        {
            Dialogs::insertLyricsDialog (initialText, std::move (onAnswer));
        }
    };

    static juce::String messageOf (const CustomModalDialog& box)
    {
        for (const auto& item : box.getItems())
            if (item->type == CustomModalDialog::MessageItem)
                return item->text;
        return {};
    }
    // Keys as the window system hands them to the box's window.
    static void typeIntoBox (juce::Component& box, const juce::Array<juce::KeyPress>& keys)
    {
        for (const auto& key : keys)
        {
            box.getPeer()->handleKeyPress (key);
            settle();
        }
    }
    // The lyrics box opened by its key on every note of the track editor.
    CustomModalDialog* openLyricsBoxOnAllNotes()
    {
        click (pianoRoll());
        press (C::editSelectAll);
        press (C::modifyInsertLyrics);
        return dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
    }
    // The box's field given the keyboard as a user gives it: the box's window brought to the
    // front (without a window manager it gets the input focus only when asked to) and clicked.
    static bool focusInBox (CustomModalDialog& box, juce::TextEditor& field)
    {
        box.toFront (true);
        if (! ql::testing::runMessageLoopUntil ([&] { return box.getPeer()->isFocused(); }))
            return false;
        arrangement_test::PeerMouse (box).click (box.getLocalPoint (&field, field.getLocalBounds().getCentre()));
        return ql::testing::runMessageLoopUntil ([&] { return field.hasKeyboardFocus (false); });
    }
};
} // namespace

TEST_F (FilledFieldsInWindow, TheLyricsBoxHoldsWhatItAnswersAtOnceAndSaysWhenTheSelectionsLyricsAreMore)
{
    model->setDialogs (std::make_unique<RealLyricsBox> (answers));
    auto& group = *track().getGroupReference (0)->getTarget();
    struct Case
    {
        const char* name;
        int notes;
        bool shown;
    };
    for (const auto& c : { Case { "a song's notes", 600, true }, Case { "ten thousand notes", 10000, false }, Case { "fifty thousand notes", 50000, false } })
    {
        SCOPED_TRACE (c.name);
        fillGroupTo (group, c.notes, 0);
        auto* box = openLyricsBoxOnAllNotes();
        ASSERT_NE (box, nullptr);
        ASSERT_EQ ((int) editorModel().getSelection().getSelectedNoteArray().size(), c.notes);
        auto fields = modalFields();
        ASSERT_EQ (fields.size(), 1u);
        auto& field = *fields[0];
        // What the field lays out and paints, piece by piece, on every key and repaint.
        EXPECT_LE (FilledTextBound::countPieces (field.getText()), FilledTextBound::maximumPieces);
        EXPECT_EQ (field.getText().isNotEmpty(), c.shown);
        EXPECT_EQ (messageOf (*box).contains ("too many to show here"), ! c.shown) << messageOf (*box);
        if (! c.shown)
        {
            EXPECT_TRUE (messageOf (*box).contains (juce::String (c.notes))) << messageOf (*box);
        }
        if (c.notes == 10000)
            toolkit_test::saveScreenshot (toolkit_test::paint (*box), "lyrics-box-many-notes");

        // The natural way to replace them: all of it selected, deleted, new lyrics, OK.
        ASSERT_TRUE (focusInBox (*box, field));
        typeIntoBox (*box, { juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0), juce::KeyPress (juce::KeyPress::backspaceKey) });
        EXPECT_TRUE (field.getText().isEmpty());
        typeIntoBox (*box, typedKeys ("do re mi"));
        EXPECT_EQ (field.getText(), "do re mi");
        clickInModalDialog ("OK");
        EXPECT_EQ (group.getNote (0)->lyrics, "do");
        EXPECT_EQ (group.getNote (2)->lyrics, "mi");
    }
}

// A long text pasted into the lyrics box (a song's lyrics over ten thousand notes, copied from
// elsewhere): the field holds no more than it answers at once and says what it keeps, and OK
// inserts the pasted lyrics whole. Typed over, the typed lyrics are inserted instead.
TEST_F (FilledFieldsInWindow, ALongTextPastedIntoTheLyricsBoxIsKeptWholeAndSaidSo)
{
    model->setDialogs (std::make_unique<RealLyricsBox> (answers));
    auto& group = *track().getGroupReference (0)->getTarget();
    fillGroupTo (group, 600, 0);
    const auto pasted = "sol " + juce::String::repeatedString ("la ", 10000) + "ti";
    for (const bool typedOver : { false, true })
    {
        SCOPED_TRACE (typedOver ? "typed over" : "left as pasted");
        auto* box = openLyricsBoxOnAllNotes();
        ASSERT_NE (box, nullptr);
        auto fields = modalFields();
        ASSERT_EQ (fields.size(), 1u);
        auto& field = *fields[0];
        ASSERT_TRUE (focusInBox (*box, field));

        // Pasted over the selected notes' lyrics, then all of it selected, as a user checks it.
        juce::SystemClipboard::copyTextToClipboard (pasted);
        typeIntoBox (*box, { juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0), juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0),
                             juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0) });
        EXPECT_LE (FilledTextBound::countPieces (field.getText()), FilledTextBound::maximumPieces);
        auto* filled = dynamic_cast<FilledTextField*> (&field);
        ASSERT_NE (filled, nullptr);
        EXPECT_TRUE (filled->describeKeptAside().contains (juce::String (pasted.length()) + " characters")) << filled->describeKeptAside();
        if (! typedOver)
            toolkit_test::saveScreenshot (toolkit_test::paint (*box), "lyrics-box-long-paste");
        else
            typeIntoBox (*box, typedKeys ("do re"));
        clickInModalDialog ("OK");
        EXPECT_EQ (group.getNote (0)->lyrics, typedOver ? "do" : "sol");
        EXPECT_EQ (group.getNote (1)->lyrics, typedOver ? "re" : "la");
        if (! typedOver)
        {
            EXPECT_EQ (group.getNote (599)->lyrics, "la");
        }
    }
}
