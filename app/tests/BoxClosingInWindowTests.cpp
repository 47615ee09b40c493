// The studio's window right after a box over it closed, met through the window system as a user
// meets it: the real pointer clicks, and the screen is read back. The box the studio shows at
// its first start without an output device closes on one click of its button, the screen shows
// the window where the box was, and the first click on the menu bar opens the menu.
#include "app/tests/StudioWindowFixture.h"
#include "tools/testing/ScreenPointer.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
using window_test::StudioWindow;

juce::Component* shownPopupMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->isShowing() && c->getAccessibilityHandler() != nullptr
                                                 && c->getAccessibilityHandler()->getRole() == juce::AccessibilityRole::popupMenu)
            return c;
    return nullptr;
}

juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Whether the screen shows the component's own painting over the area (screen coordinates).
bool screenShows (ql::testing::ScreenPointer& screen, juce::Component& c, juce::Rectangle<int> area)
{
    const auto local = c.getLocalArea (nullptr, area);
    return ql::testing::differingShare (screen.grab (area), c.createComponentSnapshot (local, true, 1.0f)) < 0.001;
}
} // namespace

TEST_F (StudioWindow, AfterABoxClosesTheScreenShowsTheWindowAndTheFirstClickOpensTheMenu)
{
    ql::testing::ScreenPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());
    auto* menuBar = window->getMenuBarComponent();
    ASSERT_NE (menuBar, nullptr);

    CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, {}, "No audio output device was found.", {}, nullptr, nullptr);
    juce::Component::SafePointer<juce::Component> box;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        box = juce::Component::getCurrentlyModalComponent();
        return box != nullptr && box->isShowing();
    }));
    const auto boxArea = box->getScreenBounds();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return screenShows (pointer, *box, boxArea.withSizeKeepingCentre (40, 40)); }));
    auto* ok = findButton (*box, "OK");
    ASSERT_NE (ok, nullptr);

    pointer.click (ok->getScreenBounds().getCentre());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return box == nullptr; }));
    const auto uncovered = boxArea.getIntersection (window->getScreenBounds());
    ASSERT_FALSE (uncovered.isEmpty());
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return screenShows (pointer, *window, uncovered); }));
    toolkit_test::saveScreenshot (pointer.grab (window->getScreenBounds()), "window-after-box-closed");

    pointer.click (menuBar->localPointToGlobal (juce::Point<int> (10, menuBar->getHeight() / 2)));
    juce::Component* menu = nullptr;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return (menu = shownPopupMenu()) != nullptr; }));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return screenShows (pointer, *menu, menu->getScreenBounds().reduced (8)); }));
    toolkit_test::saveScreenshot (pointer.grab (window->getScreenBounds()), "menu-after-box-closed");
    juce::PopupMenu::dismissAllActiveMenus();
}
