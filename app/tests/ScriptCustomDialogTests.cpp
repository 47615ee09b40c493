// The forms user scripts describe: which buttons and widgets a description gives, what the
// answer holds for each closing button, and a form answered with the mouse and keyboard.

#include "app/dialogs/ScriptCustomDialog.h"
#include "app/tests/DialogTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/LabelValueSlider.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The forms are checked by two routes. buildScriptForm gives a dialog and an answerFor function,
// so the captions and the answers for a closing result can be read without a click or a modal
// state. showCustomDialog puts the form up and hands its answer to a callback, so those tests wait
// for the modal dialog, send keys or clicks through its window and run the message loop until the
// callback has been called.
class ScriptCustomDialog : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
    }
};

// Malformed JSON gives a void var, not an error, so a typing mistake in a description shows up
// only as a form without the described parts.
juce::var parse (const char* json) { return juce::JSON::parse (juce::String (json)); }

juce::StringArray captions (const CustomModalDialog& dialog)
{
    juce::StringArray texts;
    for (int i = 0; i < dialog.getNumButtons(); ++i)
    {
        auto* button = dialog.getButton (i);
        // The star stands for Return or Escape without telling which. In "OK,Cancel*" OK has
        // neither, because that form holds a TextArea, which needs Return for new lines.
        const auto hasShortcut = button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey))
                              || button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        texts.add (button->getButtonText() + (hasShortcut ? "*" : ""));
    }
    return texts;
}

} // namespace

TEST_F (ScriptCustomDialog, ButtonSetsAndTheirAnswers)
{
    struct Case
    {
        const char* description;
        const char* buttons; // captions, "*" marking a keyboard shortcut
        // The result the dialog closes with: 1 and 2 are the first and second button, 0 is Cancel.
        int result;
        const char* answer;
    };
    // The rows also fix what odd descriptions do. "Ok" alone gives a single Cancel button, whose
    // status is null. The lower-case type "slider" and the bare 3 add no answer, so only "c" is
    // left. Of two widgets named "x" the later one answers, false instead of "one". A description
    // that is no object still gives the OK and Cancel form.
    const Case cases[] = {
        { R"({"title": "Only a title"})", "OK*,Cancel*", 1, R"({"status": true, "answers": {}})" },
        { R"({"title": "Only a title"})", "OK*,Cancel*", 0, R"({"status": false, "answers": {}})" },
        { R"({"buttons": "YesNoCancel"})", "Yes*,No,Cancel*", 2, R"({"status": "No", "answers": {}})" },
        { R"({"buttons": "Ok"})", "Cancel*", 0, R"({"status": null, "answers": {}})" },
        { R"({"widgets": [{"name": "s", "type": "slider"}, 3, {"name": "c", "type": "CheckBox", "default": true}]})", "OK*,Cancel*", 0,
          R"({"status": false, "answers": {"c": true}})" },
        { R"({"widgets": [{"name": "t", "type": "TextArea", "default": "la"}, {"name": "u", "type": "TextBox"}]})", "OK,Cancel*", 1,
          R"({"status": true, "answers": {"t": "la", "u": ""}})" },
        { R"({"widgets": [{"name": "x", "type": "TextBox", "default": "one"}, {"name": "x", "type": "CheckBox"}]})", "OK*,Cancel*", 1,
          R"({"status": true, "answers": {"x": false}})" },
        { "\"not an object\"", "OK*,Cancel*", 1, R"({"status": true, "answers": {}})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        auto form = Dialogs::buildScriptForm (parse (c.description));
        EXPECT_EQ (captions (*form.dialog).joinIntoString (","), c.buttons);
        // Compared as text, since two vars holding objects are equal only when they share the same
        // object. The order of the properties therefore counts too.
        EXPECT_EQ (juce::JSON::toString (form.answerFor (c.result), true), juce::JSON::toString (parse (c.answer), true));
    }
}

TEST_F (ScriptCustomDialog, WidgetsStartFromTheirDefaultsAndAnswerTheirValues)
{
    // Default 5 lies past the three choices, so nothing is selected and the answer is -1. Default
    // 2 means "c" counted with the empty choice; without it "c" is entry 1.
    auto form = Dialogs::buildScriptForm (parse (R"({"widgets": [
        {"name": "amount", "type": "Slider", "minValue": 0, "maxValue": 2, "interval": 0.5, "default": 0.75},
        {"name": "none", "type": "ComboBox", "choices": ["a", "b", "c"], "default": 5},
        {"name": "gap", "type": "ComboBox", "choices": ["a", "", "c"], "default": 2}]})"));
    auto* slider = dialog_test::widget<LabelValueSlider> (*form.dialog);
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getText(), "0.75") << "the default format shows the value with two decimals";
    auto* none = dialog_test::widget<juce::ComboBox> (*form.dialog, 0);
    auto* gap = dialog_test::widget<juce::ComboBox> (*form.dialog, 1);
    ASSERT_TRUE (none != nullptr && gap != nullptr);
    EXPECT_EQ (gap->getNumItems(), 2) << "an empty choice adds no entry";

    auto answers = form.answerFor (1)["answers"];
    EXPECT_EQ ((int) answers["none"], -1);
    EXPECT_EQ ((int) answers["gap"], 1) << "the entry after the empty choice answers one lower";

    // With an interval of 0.5 from 0, 1.9 goes to the nearest step, 2.0, which is also the
    // maximum.
    slider->setValue (1.9, false);
    none->setSelectedItemIndex (2, juce::dontSendNotification);
    // Answers are read when asked for, so they are fetched again after the change. Result 0 shows
    // that cancelling still reports the widgets' current values.
    answers = form.answerFor (0)["answers"];
    EXPECT_EQ ((double) answers["amount"], 2.0) << "kept on the slider's interval and range";
    EXPECT_EQ ((int) answers["none"], 2);
    // Nothing shows the form here, so it gets its size by hand before it is painted.
    form.dialog->setSize (form.dialog->getPreferredWidth(), form.dialog->getPreferredHeight());
    toolkit_test::saveScreenshot (toolkit_test::paint (*form.dialog), "script-custom-dialog");
}

TEST_F (ScriptCustomDialog, ATextAreaKeepsReturnForNewLinesAndTheMouseAnswers)
{
    juce::Array<juce::var> answers;
    Dialogs::showCustomDialog (parse (R"({"title": "Lyrics", "widgets": [{"name": "text", "type": "TextArea", "label": "Words"}]})"),
                               [&] (juce::var answer) { answers.add (answer); });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    auto* area = dialog_test::widget<juce::TextEditor> (*dialog);
    ASSERT_NE (area, nullptr);
    // Keys sent to the peer go to the focused component, so the area needs the focus first.
    area->grabKeyboardFocus();
    auto* peer = dialog->getPeer();
    ASSERT_NE (peer, nullptr);
    for (const auto& key : { juce::KeyPress ('a', {}, 'a'), juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress ('b', {}, 'b') })
        peer->handleKeyPress (key);
    EXPECT_EQ (area->getText(), "a\nb");
    EXPECT_TRUE (answers.isEmpty()) << "Return started a new line instead of answering";

    auto* ok = dialog->getButton (0);
    arrangement_test::PeerMouse mouse (*dialog);
    mouse.click (ok->getBounds().getCentre());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! answers.isEmpty(); }));
    // Runs what is still queued, so that a second answer to the same click would be counted below.
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    ASSERT_EQ (answers.size(), 1);
    EXPECT_EQ (answers[0]["status"], juce::var (true));
    EXPECT_EQ (answers[0]["answers"]["text"].toString(), "a\nb");
}

TEST_F (ScriptCustomDialog, AFormGivenAStopHasTheStopButtonWhichStopsInsteadOfAnswering)
{
    juce::Array<juce::var> answers;
    int stops = 0;
    Dialogs::showCustomDialog (parse (R"({"title": "Again?", "buttons": "YesNoCancel"})"), [&] (juce::var answer) { answers.add (answer); }, [&] { ++stops; });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    // The stop button comes after the described ones and has no shortcut, so neither Return nor
    // Escape can stop the script.
    EXPECT_EQ (captions (*dialog).joinIntoString (","), "Yes*,No,Cancel*,Stop Script");

    arrangement_test::PeerMouse mouse (*dialog);
    mouse.click (dialog->getButton (dialog->getNumButtons() - 1)->getBounds().getCentre());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return stops == 1; }));
    // An answer posted behind the stop would arrive here, before the check that there is none.
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_TRUE (answers.isEmpty());
}
