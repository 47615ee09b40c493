// The editing commands' questions: remembered values read (hostile ones refused) and stored only
// after "OK", the values handed on, the live count of Remove Short Silences, and the lyrics box
// keeping Return and Escape for itself.

#include "app/dialogs/EditingDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "appmodel/ApplicationSettings.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/LabelValueSlider.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
class EditingDialogs : public dialog_test::DialogTest
{
protected:
    // A ValueTree is a handle to shared data, so a property set on the returned copy is what the
    // dialogs then read as remembered.
    static juce::ValueTree editor() { return ApplicationSettings::getInstance().getEditorSection(); }

    // The text of the first message item, or an empty string when the dialog has none.
    static juce::String messageOf (const CustomModalDialog& dialog)
    {
        for (const auto& item : dialog.getItems())
            if (item->type == CustomModalDialog::MessageItem)
                return item->text;
        return {};
    }
};
} // namespace

// The slider's position p stands for a threshold of 705600000 / 2^p: position 4 shows "1/16
// Quarter" and gives 44100000, position 7 shows "1/128 Quarter" and gives 5512500.
TEST_F (EditingDialogs, RemoveShortSilencesPassesTheThresholdOfItsPositionAndCountsLive)
{
    struct Case
    {
        double position; // -1: as remembered (nothing)
        const char* shown;
        int64_t threshold;
    };
    // The order matters. The first case needs settings nobody has written yet, and each OK stores
    // a position that the next dialog opens with.
    for (const auto& c : { Case { -1.0, "1/16 Quarter", 44100000 }, Case { 0.0, "1/1 Quarter", 705600000 }, Case { 7.0, "1/128 Quarter", 5512500 } })
    {
        SCOPED_TRACE (c.shown);
        // No threshold is negative, so -1 left here would show that OK never called back.
        int64_t applied = -1;
        std::vector<int64_t> asked;
        Dialogs::removeShortSilencesDialog ([&] (int64_t t) { applied = t; }, [&] (int64_t t) {
            asked.push_back (t);
            // Only the 1/1 threshold lies above 100000000. Moving from 1/16 to 1/1 therefore turns
            // the count from 1 to 3, and moving on to 1/128 turns it back to 1, so a message left
            // stale is noticed.
            return t > 100000000 ? 3 : 1;
        });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        auto* slider = dialog_test::widget<LabelValueSlider> (*dialog);
        ASSERT_NE (slider, nullptr);
        if (c.position >= 0.0)
            slider->setValue (c.position, true);
        EXPECT_EQ (slider->getText(), c.shown);
        const auto expectedMessage = juce::String (c.threshold > 100000000 ? "3" : "1") + " notes will be modified to close up the gaps.";
        // The new count may reach the message only after the loop has run, hence a wait and not a
        // plain comparison.
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return messageOf (*dialog) == expectedMessage; })) << messageOf (*dialog);
        dialog_test::press (*dialog, "OK");
        EXPECT_EQ (applied, c.threshold);
        EXPECT_FALSE (asked.empty());
    }
    // What is remembered is the slider's position from the last OK, 7, and not the threshold of
    // 5512500.
    EXPECT_EQ ((int) editor()["shortSilenceBeatPowerFraction"], 7);

    // Cancel applies and stores nothing.
    bool applied = false;
    Dialogs::removeShortSilencesDialog ([&] (int64_t) { applied = true; }, [] (int64_t) { return 2; });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    dialog_test::widget<LabelValueSlider> (*dialog)->setValue (1.0, true);
    dialog_test::widget<LabelValueSlider> (*dialog)->getText();
    dialog_test::press (*dialog, "Cancel");
    // Runs whatever is still queued, so that a callback posted as the dialog closed would have set
    // the flag before it is checked.
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_FALSE (applied);
    EXPECT_EQ ((int) editor()["shortSilenceBeatPowerFraction"], 7);
}

// The count walks the selection: it is taken when the threshold changes, not each time the
// dialog paints (which once recounted and repainted without end while the dialog was open).
TEST_F (EditingDialogs, RemoveShortSilencesCountsWhenTheThresholdChangesNotWhenItPaints)
{
    // The counter answers with the number of times it has been asked, so a needless recount shows
    // both in this list and in the dialog's message.
    std::vector<int64_t> asked;
    Dialogs::removeShortSilencesDialog ([] (int64_t) {}, [&] (int64_t t) {
        asked.push_back (t);
        return (int) asked.size();
    });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    auto* slider = dialog_test::widget<LabelValueSlider> (*dialog);
    ASSERT_NE (slider, nullptr);
    const auto paintAndSettle = [&] {
        for (int i = 0; i < 3; ++i)
            toolkit_test::paint (*dialog);
        // A recount or repaint that painting had posted would run here, before the list is
        // compared.
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    };
    paintAndSettle();
    EXPECT_EQ (asked, std::vector<int64_t> { 44100000 }) << "once, for the remembered threshold";

    // Dragged by its thumb to the left end, through the dialog's own window.
    arrangement_test::PeerMouse mouse (*dialog);
    const auto thumb = slider->getThumbBounds().getCentre().toInt();
    // The target lies 200 pixels left of the slider, so the drag ends at its first position, 1/1,
    // wherever the thumb began. Both points are converted because the mouse works in the dialog's
    // coordinates.
    mouse.drag (dialog->getLocalPoint (slider, thumb), dialog->getLocalPoint (slider, juce::Point<int> (-200, thumb.y)));
    paintAndSettle();
    ASSERT_FALSE (asked.empty());
    EXPECT_EQ (asked.back(), 705600000);
    // The drag may pass 88200000, 176400000 and 352800000 on its way from 1/16 to 1/1. How many of
    // them are counted is left open, but none may be counted twice.
    EXPECT_EQ (std::set<int64_t> (asked.begin(), asked.end()).size(), asked.size()) << "each threshold counted once";
    EXPECT_EQ (messageOf (*dialog), juce::String (asked.size()) + " notes will be modified to close up the gaps.");
    dialog_test::press (*dialog, "Cancel");
}

// This dialog calls back on Cancel too, with false, so the caller always learns how it ended.
TEST_F (EditingDialogs, SmartQuantizationAnswersEitherWayAndStoresOnlyAfterOk)
{
    editor().setProperty ("smartQuantizationRhythmicSimplicity", 2.5, nullptr);
    for (const auto* caption : { "Cancel", "OK" })
    {
        SCOPED_TRACE (caption);
        // A list and not a single flag, so that a missing answer and a repeated one both fail the
        // comparison.
        std::vector<bool> answers;
        Dialogs::smartQuantizationDialog ([&] (bool ok) { answers.push_back (ok); });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        auto* slider = dialog_test::widget<LabelValueSlider> (*dialog);
        EXPECT_EQ (slider->getText(), "2.5");
        slider->setValue (-1.0, true);
        dialog_test::press (*dialog, caption);
        EXPECT_EQ (answers, std::vector<bool> { juce::String (caption) == "OK" });
        EXPECT_EQ ((double) editor()["smartQuantizationRhythmicSimplicity"], juce::String (caption) == "OK" ? -1.0 : 2.5);
        // Puts the remembered value back after OK has stored -1, so each pass starts from 2.5
        // whatever the order of the captions.
        editor().setProperty ("smartQuantizationRhythmicSimplicity", 2.5, nullptr);
    }
}

TEST_F (EditingDialogs, OrnamentationOpensAtEightyPercentOrTheRememberedValueInRange)
{
    struct Case
    {
        juce::var remembered;
        const char* shown;
        double passed;
    };
    // Percentages are handed on as fractions: 120 becomes 1.2. A value too large, one below the
    // range and one that is no number each fall back to 80%, and are not clamped to the nearest
    // limit.
    const Case cases[] = { { {}, "80%", 0.8 }, { 120, "120%", 1.2 }, { 1e9, "80%", 0.8 }, { "abc", "80%", 0.8 }, { -3, "80%", 0.8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.remembered.toString());
        // The void case leaves the setting untouched and so has to come first, while the scratch
        // folder still holds no attack; each later case overwrites what the previous OK stored.
        if (! c.remembered.isVoid())
            editor().setProperty ("autoOrnamentationAttack", c.remembered, nullptr);
        std::optional<Dialogs::OrnamentationOptions> accepted;
        Dialogs::autoOrnamentationDialog ([&] (Dialogs::OrnamentationOptions o) { accepted = o; });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog_test::widget<LabelValueSlider> (*dialog, 0)->getText(), c.shown);
        // The second slider is the release. No case seeds it, so it stays at 80% and shows that a
        // bad attack does not affect it.
        EXPECT_EQ (dialog_test::widget<LabelValueSlider> (*dialog, 1)->getText(), "80%");
        dialog_test::press (*dialog, "OK");
        ASSERT_TRUE (accepted.has_value());
        EXPECT_DOUBLE_EQ (accepted->attack, c.passed);
        EXPECT_DOUBLE_EQ (accepted->release, 0.8);
    }

    // Cancelled, this dialog does not call back at all, unlike the quantization and lyrics
    // dialogs, and the 60 set on the slider does not replace the remembered 90.
    bool called = false;
    editor().setProperty ("autoOrnamentationAttack", 90, nullptr);
    Dialogs::autoOrnamentationDialog ([&] (auto) { called = true; });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    dialog_test::widget<LabelValueSlider> (*dialog, 0)->setValue (60.0, true);
    dialog_test::press (*dialog, "Cancel");
    EXPECT_FALSE (called);
    EXPECT_EQ ((int) editor()["autoOrnamentationAttack"], 90);
}

TEST_F (EditingDialogs, TheLyricsBoxAppendsKeepsReturnAndEscapeAndCancelHandsOverNothing)
{
    // Collects the answers of both dialogs below, so its size also tells that the keys typed in
    // the box sent none.
    std::vector<Dialogs::LyricsInsertionOptions> answers;
    Dialogs::insertLyricsDialog ("la li", [&] (auto answer) { answers.push_back (answer); });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    auto* lyrics = dialog_test::widget<juce::TextEditor> (*dialog);
    auto* patternFill = dialog_test::widget<juce::ToggleButton> (*dialog, 0);
    ASSERT_TRUE (lyrics != nullptr && patternFill != nullptr);
    EXPECT_FALSE (patternFill->getToggleState());
    EXPECT_FALSE (dialog_test::widget<juce::ToggleButton> (*dialog, 1)->getToggleState());
    // Keys given to the window's peer go to the focused component, so typing has to wait until the
    // box has the focus.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return lyrics->hasKeyboardFocus (false); }));

    auto* peer = dialog->getPeer();
    ASSERT_NE (peer, nullptr);
    for (const auto& key : { juce::KeyPress (' ', {}, ' '), juce::KeyPress ('u', {}, 'u'), juce::KeyPress (juce::KeyPress::returnKey),
                             juce::KeyPress ('o', {}, 'o') })
        peer->handleKeyPress (key);
    // The caret starts behind the given text: "la li" followed by space, u, Return and o makes "la
    // li u\no", with Return as a line break and not as OK.
    EXPECT_EQ (lyrics->getText(), "la li u\no");
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! lyrics->hasKeyboardFocus (false); })) << "Escape moves on";
    EXPECT_TRUE (answers.empty()) << "neither Return nor Escape in the box closes the dialog";

    // Ticked just before Cancel, so that the checks below can tell a discarded choice from one
    // that was never made.
    patternFill->setToggleState (true, juce::dontSendNotification);
    dialog_test::press (*dialog, "Cancel");
    // Cancel does call back, once, with empty text and the options off. The tick is neither handed
    // over nor written to the settings.
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_TRUE (answers[0].text.isEmpty());
    EXPECT_FALSE (answers[0].usePatternFill);
    EXPECT_FALSE (editor().hasProperty ("insertLyricsUsePatternFill"));

    Dialogs::insertLyricsDialog ("a", [&] (auto answer) { answers.push_back (answer); });
    // The press above returned only once nothing was modal, so this finds the second dialog and
    // not the first.
    dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    dialog_test::widget<juce::ToggleButton> (*dialog, 1)->setToggleState (true, juce::dontSendNotification);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return dialog_test::widget<juce::TextEditor> (*dialog)->hasKeyboardFocus (false); }));
    // Select all and Backspace empty the box. OK then still hands over the ticked option, so empty
    // text alone does not mean that the dialog was cancelled.
    dialog->getPeer()->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    toolkit_test::saveScreenshot (toolkit_test::paint (*dialog), "insert-lyrics-dialog");
    dialog_test::press (*dialog, "OK");
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_TRUE (answers[1].text.isEmpty());
    EXPECT_TRUE (answers[1].separateIntoCharacters);
    EXPECT_TRUE ((bool) editor()["insertLyricsSeparatedChars"]);
    // Reads as false whether the setting is absent or stored as false; either way the tick from
    // the cancelled dialog has not come through.
    EXPECT_FALSE ((bool) editor()["insertLyricsUsePatternFill"]);
}
