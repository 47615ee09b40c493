// The boxes of scripts in the plain alert windows: a box given a stop carries the button that
// stops its script, and a click on it stops instead of answering.

#include "appmodel/PlainScriptDialogs.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/XErrors.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Runs the message loop until an alert window is the modal component. The result stays null if the
// wait ends without one, so callers check it before use.
juce::AlertWindow* awaitBox()
{
    juce::AlertWindow* box = nullptr;
    ql::testing::runMessageLoopUntil ([&] { return (box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; });
    return box;
}

// The box's buttons, in the order they were added.
std::vector<juce::Button*> buttonsOf (const juce::AlertWindow& box)
{
    // Other children, such as text fields, are skipped. The order matters to the test: the front
    // button answers the box, and the back one is the stop button when there is one.
    std::vector<juce::Button*> buttons;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (button);
    return buttons;
}

juce::StringArray captions (const juce::AlertWindow& box)
{
    juce::StringArray texts;
    for (auto* button : buttonsOf (box))
        texts.add (button->getButtonText());
    return texts;
}

// A left click through the window's peer, as the windowing system delivers it.
void click (juce::Component& window, juce::Component& target)
{
    auto& peer = *window.getPeer();
    // The peer expects positions relative to its window, so the centre of the button is converted
    // from the button's own coordinates.
    const auto at = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    auto time = juce::Time::currentTimeMillis();
    // Three events: a move that brings the mouse over the button, the press and the release. The
    // times are 20 ms apart, so they stay in order.
    for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
    {
        // JUCE also keeps the current modifiers globally, so they are set along with those in the
        // event. The last round leaves no button marked as held.
        juce::ModifierKeys::currentModifiers = mods;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time += 20);
    }
}

TEST (PlainScriptDialogs, ABoxGivenAStopCarriesTheStopButtonAndItsClickStopsInsteadOfAnswering)
{
    struct Case
    {
        const char* kind;
        const char* captions; // without the stop button
        // The boxes answer with an int, a string or a var. Each entry drops that value and calls
        // answered, so one loop can count the answers of all kinds.
        std::function<void (PlainScriptDialogs&, std::function<void()> answered, ScriptDialogs::Stop)> show;
    };
    const Case cases[] = {
        { "message", "OK", [] (auto& d, auto answered, auto stop) { d.showMessageBox ("T", "M", [answered] (int) { answered(); }, stop); } },
        { "ok/cancel", "OK,Cancel", [] (auto& d, auto answered, auto stop) { d.showOkCancelBox ("T", "M", [answered] (int) { answered(); }, stop); } },
        { "yes/no/cancel", "Yes,No,Cancel",
          [] (auto& d, auto answered, auto stop) { d.showYesNoCancelBox ("T", "M", [answered] (int) { answered(); }, stop); } },
        { "input", "OK,Cancel",
          [] (auto& d, auto answered, auto stop) { d.showTextInput ("T", "M", "la", [answered] (juce::String) { answered(); }, stop); } },
        { "form", "OK,Cancel",
          [] (auto& d, auto answered, auto stop) { d.showCustomDialog (juce::var(), [answered] (juce::var) { answered(); }, stop); } },
    };
    ql::testing::tolerateXErrors();
    PlainScriptDialogs dialogs;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        int answers = 0, stops = 0;
        // An empty stop function: the box has to show its plain buttons only.
        c.show (dialogs, [&] { ++answers; }, {});
        auto* plain = awaitBox();
        ASSERT_NE (plain, nullptr);
        EXPECT_EQ (captions (*plain).joinIntoString (","), c.captions);
        click (*plain, *buttonsOf (*plain).front());
        // The answer may arrive only after the click returns, so the message loop runs until it
        // has been counted.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answers == 1; }));

        c.show (dialogs, [&] { ++answers; }, [&] { ++stops; });
        auto* stoppable = awaitBox();
        ASSERT_NE (stoppable, nullptr);
        // The stop button is added after the usual ones and leaves their order alone, for example
        // "Yes,No,Cancel,Stop Script".
        EXPECT_EQ (captions (*stoppable).joinIntoString (","), juce::String (c.captions) + ",Stop Script");
        click (*stoppable, *buttonsOf (*stoppable).back());
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return stops == 1; }));
        // The stopped box has to be gone; otherwise awaitBox would pick it up again in the next
        // case.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        // The one answer is from the plain box above.
        EXPECT_EQ (answers, 1); // not answered as well
    }
}
} // namespace
