// The MIDI questions: the recorded notes' quantization with its remembered choice, and the parts
// of a MIDI file listed with their notes, range and instruments.

#include "app/dialogs/MidiDialogs.h"
#include "app/tests/DialogTestSupport.h"
#include "appmodel/ApplicationSettings.h"
#include "tools/testing/MessageLoop.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Each test opens a dialog, waits until it is modal, sets its controls and presses a button by
// caption. The callbacks write into locals captured by reference, so those must outlive the press.
class MidiDialogs : public dialog_test::DialogTest
{
protected:
    static ApplicationSettings& settings() { return ApplicationSettings::getInstance(); }
};

// The dialog's part rows, wherever in it they sit.
std::vector<juce::ToggleButton*> partRows (juce::Component& dialog)
{
    // Depth first, in child order, so with the rows added top to bottom rows[0] is the first part.
    // Every toggle button in the dialog counts as a row; a checkbox added for another purpose
    // would break the size checks below.
    std::vector<juce::ToggleButton*> rows;
    for (auto* child : dialog.getChildren())
    {
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
            rows.push_back (toggle);
        for (auto* inner : partRows (*child))
            rows.push_back (inner);
    }
    return rows;
}

// The count is not derived from the pitches: part (40, { 48, 55, 67 }, ...) is forty notes over
// three distinct pitches.
MidiProjectFormat::MidiTrackInfo part (int notes, std::vector<int32_t> noteNumbers, std::vector<int32_t> programs)
{
    MidiProjectFormat::MidiTrackInfo info;
    info.noteCount = notes;
    info.noteNumbers = std::move (noteNumbers);
    info.programNumbers = std::move (programs);
    return info;
}
} // namespace

TEST_F (MidiDialogs, RecordedNotesAreQuantizedByTheChosenActionAndTheChoiceIsRememberedWhenAsked)
{
    struct Case
    {
        int choice; // 0: none
        bool remember;
        const char* button;
        // Empty means the callback must not run at all, while { 0 } means it runs once with action
        // 0, for OK with nothing chosen.
        std::vector<int> calls;
        ApplicationSettings::RecordingQuantizationMode stored;
    };
    // With OK the chosen id is the action passed on, and when remembered 1 is stored as smart and
    // 2 as snapToGrid. Cancel never calls back, yet a remembered Cancel still stores a mode: off.
    const Case cases[] = {
        { 2, true, "OK", { 2 }, ApplicationSettings::snapToGrid },
        { 1, true, "OK", { 1 }, ApplicationSettings::smart },
        { 1, false, "OK", { 1 }, ApplicationSettings::askMe },
        { 0, false, "OK", { 0 }, ApplicationSettings::askMe },
        { 1, true, "Cancel", {}, ApplicationSettings::off },
        { 1, false, "Cancel", {}, ApplicationSettings::askMe },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.button) + " " + juce::String (c.choice) + (c.remember ? " remembered" : ""));
        // The setting outlives a round: without this reset the third case would find smart, left
        // by the second, instead of askMe.
        settings().setRecordingQuantizationMode (ApplicationSettings::askMe);
        std::vector<int> calls;
        Dialogs::quantizeRecordedNotesDialog ([&] (int action) { calls.push_back (action); });
        auto* dialog = dialog_test::awaitModalDialog();
        ASSERT_NE (dialog, nullptr);
        auto* action = dialog_test::widgets<juce::ComboBox> (*dialog).at (0);
        EXPECT_EQ (action->getSelectedId(), 0) << "nothing chosen at first";
        if (c.choice != 0)
            action->setSelectedId (c.choice);
        // No notification is sent, so the dialog has to read the box's state when it is answered
        // rather than follow its clicks.
        dialog_test::widgets<juce::ToggleButton> (*dialog).at (0)->setToggleState (c.remember, juce::dontSendNotification);
        dialog_test::press (*dialog, c.button);
        EXPECT_EQ (calls, c.calls);
        EXPECT_EQ (settings().getRecordingQuantizationMode(), c.stored);
    }
}

TEST_F (MidiDialogs, ThePartsOfAFileAreListedAndTheTickedOnesHandedOn)
{
    // With 60 as C4, the first part's lowest note 48 is C3 and its highest 67 is G4. Programs
    // count from 0 in families of eight: 0 falls in the pianos, 41 / 8 = 5 in the strings.
    const std::vector<MidiProjectFormat::MidiTrackInfo> parts { part (40, { 48, 55, 67 }, { 0, 41 }), part (0, {}, {}), part (3, { 60 }, {}) };
    std::vector<std::vector<bool>> answers;
    Dialogs::selectMidiTrackDialog (parts, [&] (std::vector<bool> chosen) { answers.push_back (chosen); });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    auto rows = partRows (*dialog);
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0]->getButtonText(), "Track 1 (40 notes, C3 - G4, Piano, Strings)");
    // Without pitches both ends of the range read as note 0, which is C-1, five octaves below 60.
    // Without programs no instrument is named.
    EXPECT_EQ (rows[1]->getButtonText(), "Track 2 (0 notes, C-1 - C-1)");
    EXPECT_EQ (rows[2]->getButtonText(), "Track 3 (3 notes, C4 - C4)");
    EXPECT_TRUE (rows[0]->getToggleState());
    EXPECT_FALSE (rows[1]->getToggleState()) << "a part without notes starts unticked";
    toolkit_test::saveScreenshot (toolkit_test::paint (*dialog), "import-midi-dialog");
    for (auto* row : rows)
        row->setToggleState (false, juce::dontSendNotification);
    dialog_test::press (*dialog, "OK");
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0], (std::vector<bool> { false, false, false })) << "every row unticked is a full-length answer";

    Dialogs::selectMidiTrackDialog (parts, [&] (std::vector<bool> chosen) { answers.push_back (chosen); });
    dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    dialog_test::press (*dialog, "Cancel");
    ASSERT_EQ (answers.size(), 2u);
    // A cancel also calls back, but with an empty vector, which keeps it distinct from the three
    // false values of an OK with nothing ticked.
    EXPECT_TRUE (answers[1].empty());
}

// A file of many parts: the rows scroll, and OK and Cancel stay on the screen.
TEST_F (MidiDialogs, ManyPartsScrollAndTheButtonsStayOnTheScreen)
{
    const std::vector<MidiProjectFormat::MidiTrackInfo> parts (80, part (4, { 60, 64 }, {}));
    std::vector<bool> answer;
    Dialogs::selectMidiTrackDialog (parts, [&] (std::vector<bool> chosen) { answer = chosen; });
    auto* dialog = dialog_test::awaitModalDialog();
    ASSERT_NE (dialog, nullptr);
    // The user area leaves out task bars and docks, so a dialog hidden partly behind one fails
    // too.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE (screen.contains (dialog->getScreenBounds())) << dialog->getScreenBounds().toString();
    for (int i = 0; i < dialog->getNumButtons(); ++i)
        EXPECT_TRUE (screen.contains (dialog->getButton (i)->getScreenBounds())) << dialog->getButton (i)->getButtonText();
    toolkit_test::saveScreenshot (toolkit_test::paint (*dialog), "import-midi-dialog-many-parts");

    // The last row, scrolled to with the wheel and unticked with a click, as a user does.
    const auto rows = partRows (*dialog);
    ASSERT_EQ (rows.size(), parts.size());
    auto* last = rows.back();
    auto* list = last->findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE (list, nullptr);
    // Worked out anew at each call, because scrolling moves the row relative to the viewport. The
    // whole row must fit, not just a part of it.
    const auto shown = [&] { return list->getLocalBounds().contains (list->getLocalArea (last, last->getLocalBounds())); };
    // The row has to start out of view, or the scrolling below would prove nothing.
    EXPECT_FALSE (shown());
    // The limit of 200 ends the loop if the list does not scroll. A negative vertical delta
    // scrolls down, and adding i keeps the event times rising even within one millisecond.
    for (int i = 0; i < 200 && ! shown(); ++i)
        dialog->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                             dialog->getLocalPoint (list, list->getLocalBounds().getCentre()).toFloat(),
                                             juce::Time::currentTimeMillis() + i, { 0.0f, -0.5f, false, false, false });
    ASSERT_TRUE (shown());
    arrangement_test::PeerMouse mouse (*dialog);
    // The click needs the row in view, since a clipped row gets no mouse events. The point is
    // given in the row's coordinates and converted to the dialog's.
    mouse.click (dialog->getLocalPoint (last, juce::Point<int> (10, last->getHeight() / 2)));
    EXPECT_FALSE (last->getToggleState());
    dialog_test::press (*dialog, "OK");
    ASSERT_EQ (answer.size(), parts.size());
    // Every part here has notes and so starts ticked; only the clicked row may differ in the
    // answer.
    EXPECT_TRUE (answer.front());
    EXPECT_FALSE (answer.back());
}
