/*
 * Works the toolkit's buttons, button sets, combo box and image store and checks what comes out.
 * Small listeners append what they hear to a list, so a test can compare the order of calls as
 * well as their content. JUCE's triggerClick posts the click instead of running it, so posted
 * messages have to be dispatched before the result is checked. Looks are checked by painting a
 * component into an image and reading single pixels.
 */
#include "appmodel/ApplicationModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "ui/toolkit/ButtonSet.h"
#include "ui/toolkit/LightComboBox.h"
#include "ui/toolkit/PitchModeButtonSet.h"
#include "ui/toolkit/UIResourceManager.h"

#include "ToolkitTestSupport.h"
#include "tools/testing/MessageLoop.h"

using toolkit_test::paint;
using toolkit_test::pixelAt;

namespace button_tests
{
struct SetListener : ButtonSet::Listener
{
    void buttonSetStateChanged (ButtonSet*, int index, bool on) override { calls.push_back ({ index, on }); }
    std::vector<std::pair<int, bool>> calls;
};

struct ComboListener : LightComboBox::Listener
{
    void lightComboBoxChanged (LightComboBox*, int id) override { ids.push_back (id); }
    std::vector<int> ids;
};

struct PitchListener : PitchModeButtonSet::Listener
{
    void pitchModeSelected (PitchModeButtonSet*, int index) override { events.add ("select " + juce::String (index)); }
    void manualModeCancelled (PitchModeButtonSet*) override { events.add ("cancel manual"); }
    juce::StringArray events;
};

// Hears the status messages the application model receives.
struct StatusMessages : ApplicationModel::Listener
{
    void modelEventReceived (const ObjectPath&, const juce::Message& m) override
    {
        // The callback takes the base message type, so the cast picks out status messages and
        // drops the rest.
        if (auto* status = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&m))
            texts.add (status->text);
    }
    juce::StringArray texts;
};

// Builds a set whose buttons are 24 px wide and side by side, so button i covers x from 24 * i to
// 24 * i + 23; the pixel checks rely on this. The drawings cycle through 2, 3 and 4.
std::unique_ptr<ButtonSet> makeSet (int mode, int buttons)
{
    auto set = std::make_unique<ButtonSet> (mode, 24);
    for (int i = 0; i < buttons; ++i)
        set->addButton (UIResourceManager::getPaintFunction (2 + i % 3));
    set->setSize (24 * buttons, 20);
    return set;
}
} // namespace button_tests

using namespace button_tests;

class Buttons : public toolkit_test::ThemedTest
{
};

TEST_F (Buttons, GraphicalButtonPaintsByState)
{
    GraphicalButton plain (GraphicalButton::plainTemplate);
    plain.setSize (10, 10);
    EXPECT_EQ (pixelAt (paint (plain), 5, 5), 0xFF7F7F7Fu) << "white at half alpha over black";
    // The same grey on a white ground needs a dark drawing, so hovering has to switch the colour
    // from white to black.
    plain.setState (juce::Button::buttonOver);
    EXPECT_EQ (pixelAt (paint (plain, juce::Colours::white), 5, 5), 0xFF7F7F7Fu) << "black at half alpha";
    // Over black a black drawing would leave 0, so this grey shows that pressing goes back to the
    // light drawing.
    plain.setState (juce::Button::buttonDown);
    EXPECT_EQ (pixelAt (paint (plain), 5, 5), 0xFF7F7F7Fu);

    GraphicalButton link (GraphicalButton::linkTemplate);
    link.setSize (17, 17);
    EXPECT_TRUE (link.isToggleButton);
    const auto offLook = paint (link);
    link.setState (juce::Button::buttonDown);
    const auto pressedLook = paint (link);
    EXPECT_NE (pixelAt (offLook, 8, 6), pixelAt (pressedLook, 8, 6)) << "pressed shows the state a click gives";
    link.triggerClick();
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_TRUE (link.getToggleState());
}

TEST_F (Buttons, ButtonSetSelectionModes)
{
    {
        auto set = makeSet (ButtonSet::exclusiveSelection, 3);
        SetListener listener;
        set->listener = &listener;
        set->setButtonState (1, true, false);
        EXPECT_TRUE (listener.calls.empty()) << "notify false never reports";
        set->getButton (1)->triggerClick();
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        EXPECT_TRUE (listener.calls.empty()) << "clicking the button that is on changes nothing";
        // Clicking button 2 turns button 1 off without a call for it: the list below holds { 2,
        // true } but no { 1, false }.
        set->getButton (2)->triggerClick();
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        EXPECT_FALSE (set->getButtonState (1));
        set->setButtonState (2, false, true);
        EXPECT_EQ (listener.calls, (std::vector<std::pair<int, bool>> { { 2, true }, { 2, false } }));
        EXPECT_FALSE (set->getButtonState (0) || set->getButtonState (1)) << "turning off turns no other on";
    }
    {
        auto set = makeSet (ButtonSet::listenerManaged, 2);
        SetListener listener;
        set->listener = &listener;
        set->setButtonState (0, true, false);
        // Button 0 is already on, yet its click is reported here, unlike under exclusive
        // selection. The click on button 1 does not turn button 0 off.
        set->getButton (0)->triggerClick();
        set->getButton (1)->triggerClick();
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        EXPECT_EQ (listener.calls, (std::vector<std::pair<int, bool>> { { 0, true }, { 1, true } }));
        EXPECT_TRUE (set->getButtonState (0)) << "other buttons are untouched";
    }
}

TEST_F (Buttons, ButtonSetLooksAndMessages)
{
    auto set = makeSet (ButtonSet::freeSelection, 2);
    set->setButtonState (0, true, false);
    // On a red ground, a red pixel means that the set drew little or nothing there. Button 0
    // covers x 0 to 23: column 23 is the gap and column 22 its last drawn one. Button 1 starts at
    // 24, so x = 25 shows a button that is off.
    const auto image = paint (*set, juce::Colours::red);
    toolkit_test::saveScreenshot (image, "button-set");
    EXPECT_GT (juce::Colour (pixelAt (image, 0, 0)).getRed(), 0xF0) << "outer corners are rounded";
    EXPECT_GT (juce::Colour (pixelAt (image, 23, 10)).getRed(), 0xF0) << "a hairline gap after each button";
    EXPECT_EQ (pixelAt (image, 22, 0), 0xFF989998u) << "inner corners are square, on colour";
    EXPECT_EQ (pixelAt (image, 25, 0), 0xFF474747u);

    set->setEnabled (false);
    // JUCE stores a component's alpha in 8 bits, so one half is met approximately, while 1.0 comes
    // back exactly.
    EXPECT_NEAR (set->getButton (1)->getAlpha(), 0.5f, 0.01f);
    set->setEnabled (true);
    EXPECT_EQ (set->getButton (1)->getAlpha(), 1.0f);

    const ql::testing::ScratchApplicationFolder folder;
    ApplicationModel model;
    StatusMessages messages;
    model.addListener (&messages);
    set->setButtonMessage (1, "Pencil Tool", &model);
    set->getButton (1)->triggerClick();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return messages.texts.size() == 1; }));
    EXPECT_EQ (messages.texts[0], "Pencil Tool") << "the hover message is posted again after a click";
    // The model holds a pointer to a local listener that is destroyed before it, so the listener
    // has to be removed first.
    model.removeListener (&messages);
}

TEST_F (Buttons, LightComboBoxChoices)
{
    LightComboBox box;
    ComboListener listener;
    box.setListener (&listener);
    box.setSize (120, 24);
    EXPECT_EQ (box.getChoiceText(), "N/A");
    box.addItem (0, "Full Quarter");
    box.addItem (4, "1/4 Quarter");
    box.setSelectedId (4, false);
    EXPECT_EQ (box.getChoiceText(), "1/4 Quarter");
    EXPECT_TRUE (listener.ids.empty());
    // A popup menu returns 0 when dismissed, but 0 is also a valid item id. Menu results are
    // therefore ids plus one: 5 stands for id 4 and 1 for id 0.
    box.menuResultChosen (0);
    box.menuResultChosen (5);
    EXPECT_TRUE (listener.ids.empty()) << "dismissed or the same choice";
    box.menuResultChosen (1);
    EXPECT_EQ (listener.ids, std::vector<int> { 0 });
    box.clear();
    EXPECT_EQ (box.getChoiceText(), "");

    box.addItem (4, "1/4 Quarter");
    box.setSelectedId (4, false);
    box.setCaption ("SNAP:", 40);
    box.setTopLeftPosition (0, 0);
    EXPECT_EQ (box.getChoiceScreenArea().getX(), box.getScreenX() + 40);
    toolkit_test::saveScreenshot (paint (box, juce::Colour (0xFF363737)), "light-combo-box");
}

TEST_F (Buttons, LightComboBoxDestroyedWhileItsMenuIsOpen)
{
    toolkit_test::tolerateXErrors();
    juce::Component window;
    window.setBounds (0, 0, 200, 100);
    auto box = std::make_unique<LightComboBox>();
    ComboListener listener;
    box->setListener (&listener);
    box->addItem (0, "One");
    window.addAndMakeVisible (*box);
    box->setBounds (10, 10, 100, 24);
    window.addToDesktop (0);
    // The menu opens as a window of its own: await it rather than a fixed time.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    box->triggerClick();
    // The result of this wait is not checked: if no menu came up, dismissAllActiveMenus returns
    // false below and the test fails there.
    ql::testing::runMessageLoopUntil ([&] { return juce::Desktop::getInstance().getNumComponents() != windowsBefore; });
    box.reset();
    // Closing the menu now reports to nobody instead of a deleted box.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the menu was open";
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_TRUE (listener.ids.empty());
    window.removeFromDesktop();
}

TEST_F (Buttons, PitchModeButtons)
{
    PitchModeButtonSet set;
    PitchListener listener;
    set.listener = &listener;
    set.setSize (182, 50);
    // The first two buttons touch, as 1 + 58 = 59. The second ends at 117, 4 px before the third,
    // which ends at 121 + 60 = 181 and leaves 1 px of the 182.
    EXPECT_EQ (set.getButtonBounds (0), juce::Rectangle<int> (1, 4, 58, 24));
    EXPECT_EQ (set.getButtonBounds (1), juce::Rectangle<int> (59, 4, 58, 24));
    EXPECT_EQ (set.getButtonBounds (2), juce::Rectangle<int> (121, 4, 60, 24));

    set.setButtonStates (false, false, true);
    // A second click on button 0 reports the selection again, but a second click on button 2
    // cancels manual mode.
    set.getButton (0)->triggerClick();
    set.getButton (0)->triggerClick();
    set.getButton (2)->triggerClick();
    set.getButton (2)->triggerClick();
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (listener.events.joinIntoString (", "), "select 0, select 0, select 2, cancel manual");
    EXPECT_TRUE (set.getButton (0)->getToggleState());

    set.setEnabled (false);
    const auto image = paint (set, juce::Colour (0xFF363737));
    toolkit_test::saveScreenshot (image, "pitch-mode-buttons");
    // The buttons end at y = 4 + 24 = 28, so this point lies 12 px below them, under the first
    // button.
    EXPECT_EQ (pixelAt (image, 30, 4 + 24 + 12), 0xFFA6A6A6u) << "the Auto bracket stays when disabled";
}

TEST (UIResourceManager, CachesImagesAndCopiesDrawings)
{
    auto& resources = *UIResourceManager::getInstance();
    const auto first = resources.getImage (1);
    const auto second = resources.getImage (1);
    ASSERT_TRUE (first.isValid());
    // An Image is a handle to shared pixels, so equal data pointers prove that both came from one
    // drawing.
    EXPECT_EQ (first.getPixelData(), second.getPixelData()) << "the second request does not draw again";
    EXPECT_GT (first.getPixelAt (32, 16).getBlue(), first.getPixelAt (32, 16).getRed()) << "the blue plus sign";
    EXPECT_FALSE (resources.getImage (7).isValid());

    auto folder = resources.getDrawable (5);
    auto another = resources.getDrawable (5);
    ASSERT_NE (folder, nullptr);
    // Deleting one drawable must leave the other usable, so the two requests have to hand out
    // separate copies.
    folder.reset();
    EXPECT_FALSE (another->getDrawableBounds().isEmpty());
    EXPECT_EQ (resources.getDrawable (0), nullptr);

    juce::Image strip (juce::Image::ARGB, 160, 48, true);
    {
        juce::Graphics g (strip);
        g.fillAll (juce::Colour (0xFF2E2E2E));
        g.drawImageAt (resources.getImage (0), 0, 0);
        g.drawImageAt (first, 52, 0);
        another->drawWithin (g, { 104.0f, 16.0f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
        resources.getDrawable (6)->drawWithin (g, { 130.0f, 16.0f, 14.0f, 12.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    toolkit_test::saveScreenshot (strip, "interface-resources");

    juce::Image canvas (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (canvas);
    // This number yields a function that can be called but draws nothing, so the cleared canvas
    // stays fully transparent.
    UIResourceManager::getPaintFunction (9) (g);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (canvas.getPixelAt (x, y).getAlpha(), 0);
    // Nothing may use the resources reference after this.
    UIResourceManager::deleteInstance();
}
