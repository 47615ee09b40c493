// Events the X library read off the connection while the program waited for a reply of the
// window system reach their window without anything more coming in: a click or a move made while
// the program asked for the mouse buttons, and the exposure of a window a box covered when the box
// is destroyed (the framework waits for the server there).
#include "tools/testing/MessageLoop.h"
#include "tools/testing/ScreenPointer.h"
#include "tools/testing/Watchdog.h"
#include "tools/testing/XErrors.h"
#include "ui/windowsystem/WindowSystemEventDelivery.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace juce
{
// One turn of the framework's loop: returns once it has dispatched something.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct Pane : juce::Component
{
    explicit Pane (juce::Colour c) : colour (c) { setOpaque (true); }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (colour);
        g.setColour (juce::Colours::white);
        g.drawRect (getLocalBounds().reduced (10), 3);
        ++paints;
    }
    void mouseUp (const juce::MouseEvent&) override { ++clicks; }
    void mouseMove (const juce::MouseEvent& e) override { lastMove = e.getPosition(); }

    juce::Colour colour;
    int paints = 0, clicks = 0;
    juce::Point<int> lastMove;
};

void show (juce::Component& c, juce::Rectangle<int> bounds)
{
    c.setBounds (bounds);
    c.addToDesktop (0);
    c.setVisible (true);
}
} // namespace

TEST (WindowSystemEventDelivery, EventsReadWhileWaitingForAReplyReachTheWindow)
{
    ql::testing::tolerateXErrors();
    ql::testing::ScreenPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());
    Pane window (juce::Colours::darkcyan);
    show (window, { 100, 100, 300, 200 });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window.paints > 0; }));

    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> delivered;
    };
    int clicksBefore = 0;
    Pane box (juce::Colours::orangered);
    const Case cases[] = {
        { "a click while the program asks for the mouse buttons",
          [&] {
              clicksBefore = window.clicks;
              pointer.click (window.getScreenBounds().getCentre());
              juce::ModifierKeys::getCurrentModifiersRealtime();
          },
          [&] { return window.clicks == clicksBefore + 1; } },
        // One event alone in the queue: a click brings two.
        { "a move within the window while the program asks for the mouse buttons",
          [&] {
              pointer.moveTo (window.getScreenBounds().getCentre() + juce::Point<int> (5, 0));
              juce::ModifierKeys::getCurrentModifiersRealtime();
          },
          [&] { return window.lastMove == window.getLocalBounds().getCentre() + juce::Point<int> (5, 0); } },
        { "a box over the window destroyed",
          [&] {
              show (box, { 150, 150, 120, 80 });
              ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return box.paints > 0; }));
              box.removeFromDesktop();
          },
          // The screen shows the window as it paints itself, without the box.
          [&] {
              return ql::testing::differingShare (pointer.grab (window.getScreenBounds()), window.createComponentSnapshot (window.getLocalBounds()))
                     < 0.001;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act();
        EXPECT_TRUE (ql::testing::runMessageLoopUntil (c.delivered));
    }
}

// A turn of the loop that ran a nested loop (a modal question inside a message) comes back as if
// it had dispatched nothing, the framework's record of what it called having been emptied by the
// nested turns: the outermost loop then sleeps on without looking at its quit flag, until some
// event comes. The wake is that event, also when the turn that gives it had found the wake's
// descriptor due at its start: that turn goes on through its emptied record after the message
// and calls what it found due, which must not take the wake in.
TEST (WindowSystemEventDelivery, AWakeEndsTheSleepOfALoopThatRanANestedOne)
{
    for (const bool dueAtTheStart : { false, true })
    {
        SCOPED_TRACE (dueAtTheStart ? "the wake's descriptor due at the start of the turn" : "nothing else due");
        // Its own, as the studio has one; this test is last in the suite, since the end of one
        // also ends the queue watch of the one the test program keeps.
        WindowSystemEventDelivery delivery;
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        bool nestedRan = false;
        juce::MessageManager::callAsync ([&] {
            // Nothing is pending in the nested turns' last: it leaves the record empty.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            nestedRan = true;
            delivery.wakeDispatchLoop();
        });
        if (dueAtTheStart)
            delivery.wakeDispatchLoop();
        // Without the wake this call sleeps until an unrelated event comes, in a quiet program
        // never: the watchdog's message is that event.
        const auto rescued = ql::testing::neededRescue ([] { juce::dispatchNextMessageOnSystemQueue (false); },
                                                        [] { juce::MessageManager::callAsync ([] {}); });
        EXPECT_FALSE (rescued);
        EXPECT_TRUE (nestedRan);
    }
}
