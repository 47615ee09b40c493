#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/LabelValueSlider.h"
#include "ui/toolkit/ThreadWithCustomModalDialog.h"

#include "ToolkitTestSupport.h"
#include "tools/testing/MessageLoop.h"

#include <atomic>

namespace dialog_tests
{
// Work that runs until asked to stop, then finishes its step before returning.
struct SlowWork : ThreadWithCustomModalDialog
{
    explicit SlowWork (bool ignoresExitForAWhile)
        : ThreadWithCustomModalDialog ("Working", true, true, 50, CustomModalDialog::PitchIcon, nullptr),
          stubborn (ignoresExitForAWhile)
    {
    }

    void run() override
    {
        for (int step = 0; step < 1000 && ! threadShouldExit(); ++step)
        {
            setProgress (step / 1000.0);
            setStatusMessage ("Step " + juce::String (step));
            wait (2);
        }
        // A worker that finishes its file before looking at the exit flag again.
        if (stubborn && threadShouldExit())
            while (! releaseWorker)
                wait (1);
        finishedNormally = true;
    }

    void threadComplete (bool userPressedCancel) override
    {
        completions.push_back (userPressedCancel);
        completedWhileRunning = isThreadRunning();
    }

    const bool stubborn;
    std::atomic<bool> releaseWorker { false };
    std::atomic<bool> finishedNormally { false };
    std::vector<bool> completions;
    bool completedWhileRunning = false;
};

struct QuickWork : ThreadWithCustomModalDialog
{
    QuickWork() : ThreadWithCustomModalDialog ("Quick", false, true, 1000, CustomModalDialog::NoIcon, nullptr) {}
    void run() override { setStatusMessage ("done"); }
    void threadComplete (bool userPressedCancel) override { completions.push_back (userPressedCancel); }
    std::vector<bool> completions;
};
} // namespace dialog_tests

using namespace dialog_tests;

class Dialogs : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
    }
};

TEST_F (Dialogs, MessageBoxGeometry)
{
    CustomModalDialog plain ("Title", "A message that wraps", CustomModalDialog::NoIcon);
    EXPECT_TRUE (plain.isMessageBox());
    EXPECT_EQ (plain.getPreferredWidth(), 420);
    plain.addButton ("A", 1, {}, 100);
    plain.addButton ("B", 0, {}, 100);
    plain.setSize (420, plain.getPreferredHeight());
    EXPECT_EQ (plain.getButton (0)->getX(), 192);
    EXPECT_EQ (plain.getButton (1)->getX(), 300);

    CustomModalDialog withIcon ("Title", "Message", CustomModalDialog::WarningIcon);
    withIcon.setSize (420, withIcon.getPreferredHeight());
    EXPECT_EQ (withIcon.getContentWidth(), 380) << "the text column starts at x = 60";

    CustomModalDialog empty ({}, {}, CustomModalDialog::NoIcon);
    EXPECT_EQ (empty.getPreferredHeight(), 84);
    EXPECT_EQ (empty.getButtonRowY(), 28);

    CustomModalDialog titled ("Title", {}, CustomModalDialog::NoIcon);
    titled.setMessage ("Inserted");
    EXPECT_EQ (titled.getItems()[1]->type, CustomModalDialog::MessageItem);

    const auto box = CustomModalDialog::createYesNoCancelBox (juce::MessageBoxIconType::QuestionIcon, "Save?", "Unsaved changes", {}, {}, {});
    box->setSize (box->getPreferredWidth(), box->getPreferredHeight());
    EXPECT_EQ (box->getButton (0)->getButtonText(), "Yes");
    EXPECT_EQ (box->getButton (2)->getButtonText(), "Cancel");
    toolkit_test::saveScreenshot (toolkit_test::paint (*box), "dialog-question");
}

TEST_F (Dialogs, FormGeometry)
{
    CustomModalDialog form ("Options", {}, CustomModalDialog::NoIcon);
    auto toggle = form.addToggleButton();
    auto second = form.addToggleButton();
    auto name = form.addTextEditor ("Name");
    auto choice = form.addComboBox ("Mode", { "One", "Two" });
    form.addLabelValueSlider (std::make_shared<LabelValueSlider> ("Amount", "%", "%.0f", "", "", 0.0, 100.0, 1.0, 40.0));
    form.addButton ("OK", 1, {}, 0);
    form.addButton ("Cancel", 0, {}, 0);
    EXPECT_FALSE (form.isMessageBox());
    EXPECT_EQ (form.getPreferredWidth(), 320);
    form.setSize (form.getPreferredWidth(), form.getPreferredHeight());

    EXPECT_EQ (name->getBounds().getX(), 20);
    EXPECT_EQ (name->getWidth(), 280);
    const auto& items = form.getItems();
    EXPECT_EQ (items[2]->y, items[1]->y + 20 + 12 - 6) << "a component after a toggle moves up 6 px";
    EXPECT_EQ (second->getY(), items[2]->y);
    EXPECT_EQ (form.getButton (0)->getBounds(), juce::Rectangle<int> (20, form.getButtonRowY(), 136, 32));
    EXPECT_EQ (form.getButton (1)->getX(), 164);
    EXPECT_EQ (choice->getNumItems(), 2);
    toggle->setButtonText ("Keep existing notes");
    toolkit_test::saveScreenshot (toolkit_test::paint (form), "dialog-form");
}

TEST_F (Dialogs, ProgressFinishesAtTheNextTick)
{
    QuickWork work;
    work.launchThread();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! work.completions.empty(); }));
    EXPECT_EQ (work.completions, std::vector<bool> { false });
    EXPECT_FALSE (work.getDialog().isVisible());
}

TEST_F (Dialogs, CancelWaitsForTheWorkerInsteadOfKillingIt)
{
    SlowWork work (true);
    work.launchThread();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return work.getDialog().getItems().size() >= 2; }));
    work.getDialog().getButton (0)->triggerClick();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return work.isCancelling(); }));

    // Far past the cancel time-out the worker still runs and nothing has been reported.
    ql::testing::runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_TRUE (work.isThreadRunning());
    EXPECT_TRUE (work.completions.empty());
    EXPECT_TRUE (work.getDialog().isVisible());
    const auto& items = work.getDialog().getItems();
    EXPECT_TRUE (std::any_of (items.begin(), items.end(), [] (const auto& item) { return item->text.startsWith ("Cancelling"); }));

    work.releaseWorker = true;
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! work.completions.empty(); }));
    EXPECT_EQ (work.completions, std::vector<bool> { true });
    EXPECT_TRUE (work.finishedNormally) << "the worker ran to its end";
    EXPECT_FALSE (work.completedWhileRunning);
}

TEST_F (Dialogs, StaticBoxReportsTheClickedButton)
{
    int result = -1;
    CustomModalDialog::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete?", "The take is removed.", {}, {},
                                        nullptr, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }));
    CustomModalDialog* shown = nullptr;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        shown = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        return shown != nullptr;
    }));
    EXPECT_EQ (shown->getWidth(), 420);
    shown->getButton (1)->triggerClick();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return result != -1; }));
    EXPECT_EQ (result, 0) << "Cancel";
}
