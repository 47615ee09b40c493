/*
 * Exercises the modal dialog, the worker thread that comes with a dialog, and how a box behaves
 * among real windows. The geometry tests build a dialog, give it its preferred size and read
 * positions directly. The others pump the message loop until a condition holds, because threads,
 * clicks and the X server answer later. The stacking test asks the X server itself, through
 * functions looked up at run time, which window lies on top.
 */
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/LabelValueSlider.h"
#include "ui/toolkit/ThreadWithCustomModalDialog.h"

#include "ToolkitTestSupport.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/ScreenPointer.h"

#include <atomic>
#include <dlfcn.h>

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
        // At 2 ms or so a step the loop lasts about two seconds, which leaves time to cancel it in
        // the middle.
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
        // Sampled inside the callback, because the thread could have ended by the time the test
        // looks.
        completedWhileRunning = isThreadRunning();
    }

    const bool stubborn;
    // Set by the test and read by the worker, while finishedNormally goes the other way, so both
    // are atomic. With stubborn set, run does not return after a cancel until this is true.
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
    // The buttons are right-aligned: the last ends at 300 + 100 = 400, 20 px from the edge, and
    // the first ends at 292, 8 px before it.
    plain.setSize (420, plain.getPreferredHeight());
    EXPECT_EQ (plain.getButton (0)->getX(), 192);
    EXPECT_EQ (plain.getButton (1)->getX(), 300);

    CustomModalDialog withIcon ("Title", "Message", CustomModalDialog::WarningIcon);
    withIcon.setSize (420, withIcon.getPreferredHeight());
    EXPECT_EQ (withIcon.getContentWidth(), 380) << "the text column starts at x = 60";

    CustomModalDialog empty ({}, {}, CustomModalDialog::NoIcon);
    // The button row starts at 28; with buttons 32 px high, as in the form test, 24 px remain
    // under it.
    EXPECT_EQ (empty.getPreferredHeight(), 84);
    EXPECT_EQ (empty.getButtonRowY(), 28);

    CustomModalDialog titled ("Title", {}, CustomModalDialog::NoIcon);
    // The dialog was made without a message, so setMessage has to insert an item, right after the
    // title at index 0.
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
    // Buttons added with width 0 share the row: 320 less two margins of 20 and a gap of 8 leaves
    // 272, or 136 each. The second then starts at 20 + 136 + 8 = 164.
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
    // The second item is the status message, so waiting for it makes sure that the worker has
    // begun before Cancel is pressed.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return work.getDialog().getItems().size() >= 2; }));
    work.getDialog().getButton (0)->triggerClick();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return work.isCancelling(); }));

    // Far past the cancel time-out the worker still runs and nothing has been reported.
    ql::testing::runMessageLoopUntil ([] { return false; }, 300);
    // The wait of 300 is six times the 50 given to the constructor, so a stop by force would have
    // shown by now.
    EXPECT_TRUE (work.isThreadRunning());
    EXPECT_TRUE (work.completions.empty());
    EXPECT_TRUE (work.getDialog().isVisible());
    const auto& items = work.getDialog().getItems();
    EXPECT_TRUE (std::any_of (items.begin(), items.end(), [] (const auto& item) { return item->text.startsWith ("Cancelling"); }));

    // From here the worker can leave its loop, and the completion has to come after the thread has
    // ended.
    work.releaseWorker = true;
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! work.completions.empty(); }));
    EXPECT_EQ (work.completions, std::vector<bool> { true });
    EXPECT_TRUE (work.finishedNormally) << "the worker ran to its end";
    EXPECT_FALSE (work.completedWhileRunning);
}

TEST_F (Dialogs, StaticBoxReportsTheClickedButton)
{
    // -1 means that no button has answered yet, since 0 is the result of Cancel. The callback
    // writes to this local, so the test has to wait for it before returning.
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

namespace dialog_tests
{
// The X server's stacking of the top-level windows, bottom first: what a user sees when no
// window manager raises anything.
std::vector<unsigned long> stackingOrder()
{
    using Display = void;
    using Window = unsigned long;
    // RTLD_NOLOAD gives a handle if the process has already loaded the library; otherwise the
    // order comes back empty. The local aliases replace the X11 types, so no X11 header is needed.
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr)
        return {};
    const auto open = reinterpret_cast<Display* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
    const auto root = reinterpret_cast<Window (*) (Display*)> (dlsym (x11, "XDefaultRootWindow"));
    const auto query = reinterpret_cast<int (*) (Display*, Window, Window*, Window*, Window**, unsigned int*)> (dlsym (x11, "XQueryTree"));
    const auto release = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFree"));
    const auto close = reinterpret_cast<int (*) (Display*)> (dlsym (x11, "XCloseDisplay"));
    auto* display = open != nullptr ? open (nullptr) : nullptr;
    if (display == nullptr)
        return {};
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> order;
    if (query (display, root (display), &rootWindow, &parent, &children, &count) != 0 && children != nullptr)
    {
        // XQueryTree lists the children from bottom to top in memory that the caller has to free,
        // so they are copied before XFree.
        order.assign (children, children + count);
        release (children);
    }
    close (display);
    return order;
}

// One snapshot of the order gives both positions, and a higher index is nearer the top. A window
// that is not listed gets order.size() as its position: if it is the lower one the comparison
// fails, and if it is the upper one the last condition does. The peers are checked first because
// the lambda dereferences them.
bool isStackedAbove (juce::Component& upper, juce::Component& lower)
{
    const auto order = stackingOrder();
    const auto at = [&] (juce::Component& c) {
        const auto window = (unsigned long) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle();
        return std::find (order.begin(), order.end(), window) - order.begin();
    };
    return upper.getPeer() != nullptr && lower.getPeer() != nullptr && at (upper) > at (lower) && at (upper) < (std::ptrdiff_t) order.size();
}
} // namespace dialog_tests

// A window mapped after the box (as a main window shown late at start-up is) lies above it, and
// without a window manager asking to come to the front changes nothing: a click on the blocked
// window must bring the box back above it, or every click is lost.
TEST_F (Dialogs, AModalBoxComesAboveTheWindowItBlocks)
{
    CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, {}, "No audio device is available.", {}, nullptr, nullptr);
    CustomModalDialog* box = nullptr;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        box = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        return box != nullptr;
    }));

    juce::Component window;
    window.setBounds (0, 0, 800, 600);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    // Waits for the situation under test: if the box were still on top, the click below would
    // prove nothing.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return isStackedAbove (window, *box); })) << "the window was mapped last";

    auto* peer = window.getPeer();
    const auto now = juce::Time::getMillisecondCounter();
    // A press and, 1 ms later, a release are handed to the peer, so that they pass through JUCE's
    // blocking of windows behind a modal one.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 20.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 20.0f, 20.0f }, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, now + 1);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return isStackedAbove (*box, window); }));

    // Closes the box and waits until nothing is modal, or a later test could pick up this box as
    // the current one.
    box->getButton (0)->triggerClick();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

// A box may appear while its window is still getting its final place (the saved state restored
// a moment later, a window manager maximising it): the box follows the window, centred on it,
// until the user moves the box.
TEST_F (Dialogs, ABoxStaysCentredOnItsWindowUntilTheUserMovesIt)
{
    juce::Component window;
    window.setBounds (40, 60, 640, 480);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, {}, "No audio device is available.", {}, &window, nullptr);
    CustomModalDialog* box = nullptr;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        box = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        return box != nullptr;
    }));
    // The centres may differ by 1 px, because halving odd sizes rounds.
    const auto centredOnWindow = [&] { return box->getScreenBounds().getCentre().getDistanceFrom (window.getScreenBounds().getCentre()) <= 1; };
    EXPECT_TRUE (centredOnWindow());

    struct Case
    {
        const char* what;
        juce::Rectangle<int> bounds;
    };
    // The position changes alone, then the size alone, then both. The checks follow setBounds with
    // no message loop between, so the box has to follow at once.
    for (const auto& c : { Case { "moved", { 300, 200, 640, 480 } }, Case { "resized", { 300, 200, 900, 760 } },
                           Case { "filling the screen", { 0, 0, 1280, 1024 } } })
    {
        SCOPED_TRACE (c.what);
        window.setBounds (c.bounds);
        EXPECT_TRUE (centredOnWindow());
    }

    // The user drags the box by its background; from then on it stays where it was put.
    ql::testing::ScreenPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());
    const auto startedAt = box->getScreenPosition();
    const auto grip = startedAt + juce::Point<int> (20, 10);
    pointer.drag (grip, grip + juce::Point<int> (60, 40));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return box->getScreenPosition() == startedAt + juce::Point<int> (60, 40); }));
    const auto placedAt = box->getScreenPosition();
    window.setBounds (100, 100, 800, 600);
    EXPECT_EQ (box->getScreenPosition(), placedAt);

    // The window is a local, so the box centred on it is closed before it goes out of scope.
    box->getButton (0)->triggerClick();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}
