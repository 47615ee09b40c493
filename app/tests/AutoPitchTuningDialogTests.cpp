// The options of Auto Pitch Tuning: what the dialog opens with, what "OK" stores and hands on,
// the singing styles' keys, and the seed taken from any text.

#include "app/dialogs/AutoPitchTuningOptionsDialog.h"
#include "app/tests/DialogTestSupport.h"
#include "appmodel/ApplicationSettings.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/LabelValueSlider.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
class AutoPitchTuningDialog : public dialog_test::DialogTest
{
protected:
    // A ValueTree is a handle to shared data, so setting a property on the returned copy changes
    // the settings the dialog reads.
    static juce::ValueTree editor() { return ApplicationSettings::getInstance().getEditorSection(); }
    // Matches the whole text of an item, not a part of it; a dialog without items gives false.
    static bool showsText (const CustomModalDialog& dialog, const juce::String& text)
    {
        for (const auto& item : dialog.getItems())
            if (item->text == text)
                return true;
        return false;
    }
};
} // namespace

TEST_F (AutoPitchTuningDialog, OpensWithTheDefaultsAndOkStoresAndHandsOnTheChoice)
{
    juce::Array<AutoPitchStyleField> styles;
    styles.add ({ "Soft Voice", -1.0, 1.0 });
    styles.add ({ "belt", 0.0, 2.0 });
    std::optional<AutoPitchOptions> accepted;
    Dialogs::autoPitchTuningDialog ([&] (AutoPitchOptions o) { accepted = o; }, styles);
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    // One slider for expressiveness comes first, then one for each style in the order of the
    // array, so index 1 is "Soft Voice".
    const auto shown = dialog_test::widgets<LabelValueSlider> (*dialog);
    ASSERT_EQ (shown.size(), 3u);
    EXPECT_EQ (shown[0]->getText(), "100");
    EXPECT_EQ (shown[1]->getText(), " 0");
    EXPECT_TRUE (showsText (*dialog, "Singing style"));
    toolkit_test::saveScreenshot (toolkit_test::paint (*dialog), "auto-pitch-tuning-dialog");

    // Sliders work in percent while options and settings hold fractions: -50 here becomes -0.5 in
    // both places below.
    shown[1]->setValue (-50.0, true);
    dialog_test::press (*dialog, "OK");
    ASSERT_TRUE (accepted.has_value());
    EXPECT_DOUBLE_EQ (accepted->expressiveness, 1.0);
    // The seed field holds the text "0", which is hashed rather than parsed: the character code of
    // '0' is 48. The settings keep the text itself, so they still read "0".
    EXPECT_EQ (accepted->randomSeed, 48);
    EXPECT_FALSE (accepted->enableCorrection);
    EXPECT_TRUE (accepted->improviseAttackRelease);
    EXPECT_DOUBLE_EQ ((double) accepted->styleValues["Soft Voice"], -0.5);
    EXPECT_DOUBLE_EQ ((double) accepted->styleValues["belt"], 0.0);
    // The style's name becomes part of the property key, with its space replaced by an underscore;
    // the options keep the name unchanged.
    EXPECT_DOUBLE_EQ ((double) editor()["autoPitchTuningStyle_Soft_Voice"], -0.5);
    EXPECT_EQ (editor()["autoPitchTuningRandomSeed"].toString(), "0");
    EXPECT_DOUBLE_EQ ((double) editor()["autoPitchTuningImprovisation"], 1.0);

    // The next opening starts from what was stored; "Cancel" stores nothing and calls nothing.
    accepted.reset();
    // The callback writes to a local by reference and runs only when a button is pressed, after
    // this call has returned, so the local must outlive the dialog.
    Dialogs::autoPitchTuningDialog ([&] (AutoPitchOptions o) { accepted = o; }, styles);
    dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog_test::widgets<LabelValueSlider> (*dialog)[1]->getText(), "-50");
    // Moved away from the stored 100 percent, so that a "Cancel" which stored its values would
    // show up as 0.1 instead of 1.0 below.
    dialog_test::widgets<LabelValueSlider> (*dialog)[0]->setValue (10.0, true);
    dialog_test::press (*dialog, "Cancel");
    EXPECT_FALSE (accepted.has_value());
    EXPECT_DOUBLE_EQ ((double) editor()["autoPitchTuningImprovisation"], 1.0);
}

TEST_F (AutoPitchTuningDialog, WithoutStylesThereIsNoStyleSectionAndNoWeights)
{
    // Set before the dialog opens, since the stored values are read at that point.
    editor().setProperty ("autoPitchTuningImprovisation", "not a number", nullptr);
    std::optional<AutoPitchOptions> accepted;
    Dialogs::autoPitchTuningDialog ([&] (AutoPitchOptions o) { accepted = o; }, {});
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog_test::widgets<LabelValueSlider> (*dialog).size(), 1u);
    EXPECT_FALSE (showsText (*dialog, "Singing style"));
    dialog_test::press (*dialog, "OK");
    ASSERT_TRUE (accepted.has_value());
    EXPECT_EQ (accepted->styleValues.size(), 0);
    EXPECT_DOUBLE_EQ (accepted->expressiveness, 0.0) << "a stored text that is no number reads as 0, the slider's lowest";
}

TEST (AutoPitchTuningSeed, AnyTextIsASeed)
{
    EXPECT_EQ (Dialogs::seedFromText (""), 0);
    EXPECT_EQ (Dialogs::seedFromText ("0"), 48);
    // Each step multiplies by 101 and adds the next character: 97, then 97 * 101 + 98 = 9895, then
    // 9895 * 101 + 99 = 999494. Starting from 0, an empty text stays 0.
    EXPECT_EQ (Dialogs::seedFromText ("abc"), 999494);
    // One code point gives 0xe9, which is 233; hashing the two UTF-8 bytes would give 195 * 101 +
    // 169 = 19864.
    EXPECT_EQ (Dialogs::seedFromText (juce::String::fromUTF8 ("\xc3\xa9")), 0xe9) << "code points, not bytes";
    const auto longText = juce::String::repeatedString ("seed", 40);
    uint64_t acc = 0;
    for (auto c : longText.toStdString())
        acc = acc * 101u + (uint64_t) (unsigned char) c;
    // Unsigned arithmetic wraps without undefined behaviour over the 160 characters; the low 32
    // bits are then read as signed, so a seed can be negative. Going byte by byte matches code
    // points here because the text is ASCII.
    EXPECT_EQ (Dialogs::seedFromText (longText), (int32_t) (uint32_t) acc) << "wraps in 64 bits";
}
