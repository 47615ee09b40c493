/*
 * Checks the application theme by looking colours up directly and by painting components into
 * images whose single pixels are compared with expected values. The drawing tests use the theme
 * inherited from ThemedTest, often over a red background so that unpainted pixels stand out. Two
 * tests also open a real window, one for the display scale and one for keyboard focus. Some images
 * are saved as screenshots besides being sampled.
 */
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/FocusCaret.h"
#include "ui/toolkit/ThemeColourIds.h"
#include "ui/toolkit/ThemeSurfaces.h"

#include "ToolkitTestSupport.h"

using toolkit_test::paint;
using toolkit_test::pixelAt;
using toolkit_test::ThemedTest;

namespace theme_tests
{
// Adds nothing to a component but the SidePanelFrameSurface base, the one trait that separates the
// two combo boxes compared below.
struct SidePanel : juce::Component, SidePanelFrameSurface
{
};
} // namespace theme_tests

TEST (ApplicationThemeColours, DerivedAndSpecialValues)
{
    ApplicationTheme theme;
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    // The cast is needed because 0xFF0A0001 does not fit a signed int and brace initialisation
    // rejects the narrowing. Alpha is compared along with the colour: 0x00363737 is fully
    // transparent yet must keep its red, green and blue parts.
    const Case cases[] = {
        { 0x0FF09001, 0xFF78AD35 }, { 0x0FF05004, 0xFF8DC245 }, { 0x0FF32003, 0xFFCFCFCF },
        { juce::TextEditor::outlineColourId, 0x00000000 }, { (int) 0xFF0A0001, 0x00363737 },
        { juce::PopupMenu::backgroundColourId, 0xFF313232 }, { juce::ToggleButton::tickDisabledColourId, 0x80979797 },
        { juce::ResizableWindow::backgroundColourId, 0xFF373737 }, { 0x0FF0B002, 0x8042A2C8 },
    };
    for (const auto& c : cases)
    {
        // All cases share one assertion, so the id in hex tells which of them failed.
        SCOPED_TRACE (juce::String::toHexString (c.id));
        EXPECT_EQ (theme.findColour (c.id).getARGB(), c.argb);
    }

    juce::Component own;
    own.setLookAndFeel (&theme);
    own.setColour (0x0FF10001, juce::Colours::red);
    EXPECT_EQ (own.findColour (0x0FF10001), juce::Colours::red) << "a component's own colour wins";
    // The component only refers to the theme and does not own it, so the link is dropped while
    // both are alive.
    own.setLookAndFeel (nullptr);
}

TEST (ApplicationThemeColours, SchemeIndexesAndProperties)
{
    ApplicationTheme::ColourScheme scheme;
    // Indexes outside the scheme, on either side, must read as the default colour, which is
    // transparent black.
    EXPECT_EQ (scheme.getColour (11), juce::Colour());
    EXPECT_EQ (scheme.getColour (-1), juce::Colour());
    // The copy lets the comparison cover the whole scheme, so a write to index 11 that landed on
    // another entry would be noticed too.
    const auto before = scheme;
    scheme.setColour (11, juce::Colours::red);
    EXPECT_EQ (scheme, before);

    // Only one key is present, which tests reading an entry and keeping the defaults of the others
    // in a single call.
    juce::PropertySet properties;
    properties.setValue ("menuText", juce::Colours::red.toString());
    scheme.readFrom (properties);
    EXPECT_EQ (scheme.getColour (ApplicationTheme::ColourScheme::menuText), juce::Colours::red);
    EXPECT_EQ (scheme.getColour (ApplicationTheme::ColourScheme::outline).getARGB(), 0xFF2D2D2Du) << "missing keys keep defaults";

    juce::PropertySet written;
    scheme.writeTo (written);
    // The second scheme starts from the defaults, so the changed menuText has to travel through
    // the property set for the two to be equal.
    ApplicationTheme::ColourScheme reread;
    reread.readFrom (written);
    EXPECT_EQ (reread, scheme);
}

class ApplicationThemeDrawing : public ThemedTest
{
};

TEST_F (ApplicationThemeDrawing, DialogButtonsAtRestAndConnectedEdges)
{
    CustomModalDialog dialog ("Title", "Message", CustomModalDialog::NoIcon);
    dialog.addButton ("OK", 1, {}, 100);
    dialog.addButton ("Cancel", 0, {}, 100);
    dialog.setSize (420, 200);
    const auto image = paint (dialog);
    const auto ok = dialog.getButton (0)->getBounds(), cancel = dialog.getButton (1)->getBounds();
    // The samples lie 10 px in and 5 px down, clear of the one-pixel border, so they show the
    // fill. The border of the second button is then sampled on its leftmost column.
    EXPECT_EQ (pixelAt (image, ok.getX() + 10, ok.getY() + 5), 0xFF484949u);
    EXPECT_EQ (pixelAt (image, cancel.getX() + 10, cancel.getY() + 5), 0xFF363737u);
    EXPECT_EQ (pixelAt (image, cancel.getX(), cancel.getCentreY()), 0xFF484949u) << "one-pixel border";
    toolkit_test::saveScreenshot (image, "dialog-message-box");

    juce::TextButton joined ("joined");
    joined.setSize (40, 20);
    joined.setConnectedEdges (juce::Button::ConnectedOnLeft);
    // Red shows through wherever the button leaves a corner unpainted. With a width of 40, x = 0
    // is the connected left side and x = 39 the free right one.
    const auto joinedImage = paint (joined, juce::Colours::red);
    EXPECT_NE (pixelAt (joinedImage, 0, 0), 0xFFFF0000u) << "the connected side is square";
    EXPECT_NE (pixelAt (joinedImage, 39, 0), pixelAt (joinedImage, 0, 0)) << "the free side is rounded";
}

TEST_F (ApplicationThemeDrawing, ControlsFollowTheirSurroundings)
{
    juce::TextEditor editor;
    editor.setSize (60, 20);
    // Row 10 of column 0 is halfway down the left edge, where an outline would show in place of
    // the fill.
    EXPECT_EQ (pixelAt (paint (editor, juce::Colours::red), 0, 10), 0xFF3C3C3Cu) << "no outline without focus";

    theme_tests::SidePanel panel;
    juce::ComboBox inPanel, plain;
    panel.setSize (100, 100);
    panel.addAndMakeVisible (inPanel);
    inPanel.setSize (80, 24);
    plain.setSize (80, 24);
    // Both boxes have the same size and are painted on their own, so the differing fill comes from
    // the parent of the first, not from pixels of the panel behind it.
    EXPECT_EQ (pixelAt (paint (inPanel), 10, 4), 0xFF2E2E2Eu);
    EXPECT_EQ (pixelAt (paint (plain), 10, 4), 0xFF313232u);

    juce::ScrollBar thin (true);
    thin.setSize (5, 100);
    thin.setRangeLimits (0.0, 10.0);
    // The visible range is half of the total, so a thumb, if drawn, would cover several of the
    // rows sampled in the middle column.
    thin.setCurrentRange (0.0, 5.0);
    const auto image = paint (thin, juce::Colours::red);
    for (int y = 0; y < 100; y += 10)
        EXPECT_EQ (pixelAt (image, 2, y), 0xFFFF0000u) << "a 5-px bar has no room for a thumb";
}

TEST_F (ApplicationThemeDrawing, MenusAndWindowButtons)
{
    int width = 0, height = 0;
    // The third argument is the standard item height. With 0 the theme uses its own heights, 22
    // for an item and 10 for a separator; with 24 the item takes that height and the separator
    // shrinks to 2.
    theme.getIdealPopupMenuItemSize ("Item", false, 0, width, height);
    EXPECT_EQ (height, 22);
    theme.getIdealPopupMenuItemSize ("", true, 0, width, height);
    EXPECT_EQ (height, 10);
    theme.getIdealPopupMenuItemSize ("Item", false, 24, width, height);
    EXPECT_EQ (height, 24);
    theme.getIdealPopupMenuItemSize ("", true, 24, width, height);
    EXPECT_EQ (height, 2);

    // The factory returns a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<juce::Button> close (theme.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    std::unique_ptr<juce::Button> maximise (theme.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));
    // The framework's button flags are 1, 2 and 4, so 8 matches none of them and must give null.
    EXPECT_EQ (theme.createDocumentWindowButton (8), nullptr);
    EXPECT_EQ (close->getName(), "close");
    close->setSize (30, 30);
    EXPECT_EQ (pixelAt (paint (*close), 1, 1), 0xFF3C3C3Cu);

    maximise->setSize (30, 30);
    const auto plus = paint (*maximise);
    maximise->setToggleState (true, juce::dontSendNotification);
    const auto frames = paint (*maximise);
    // (15, 15) is the centre of the 30 px button, a point where the two glyphs have to differ.
    EXPECT_NE (pixelAt (plus, 15, 15), pixelAt (frames, 15, 15)) << "toggled maximise shows another glyph";

    juce::Image strip (juce::Image::ARGB, 340, 60, true);
    {
        // The inner block ends the Graphics object before the pixels are read, so any drawing it
        // still holds has reached the image.
        juce::Graphics g (strip);
        g.fillAll (juce::Colour (0xFF202020));
        theme.drawPopupMenuBackground (g, 200, 60);
        // The flags are separator, active, highlighted, ticked and submenu. The rows are stacked
        // by the heights checked above: 0 to 22, 22 to 32 and 32 to 54.
        theme.drawPopupMenuItem (g, { 0, 0, 200, 22 }, false, true, true, true, false, "Highlighted", "Ctrl+C", nullptr, nullptr);
        theme.drawPopupMenuItem (g, { 0, 22, 200, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        // Highlighted but not active: the sample at (190, 40) falls in this row and must still
        // show the menu background.
        theme.drawPopupMenuItem (g, { 0, 32, 200, 22 }, false, false, true, false, true, "Disabled", {}, nullptr, nullptr);
        g.drawImageAt (frames, 210, 0);
        g.drawImageAt (paint (*close), 250, 0);
    }
    EXPECT_EQ (pixelAt (strip, 100, 3), 0xFF515151u) << "highlighted active item";
    EXPECT_EQ (pixelAt (strip, 190, 40), 0xFF313232u) << "a disabled item is never filled";
    toolkit_test::saveScreenshot (strip, "theme-menus-and-window-buttons");
}

TEST_F (ApplicationThemeDrawing, ControlsScreenshot)
{
    juce::Component panel;
    panel.setSize (320, 220);
    juce::TextButton button ("Button");
    juce::ToggleButton on ("Ticked"), off ("Not ticked");
    juce::ComboBox combo;
    juce::TextEditor editor;
    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::GroupComponent group ("group", "Group");
    on.setToggleState (true, juce::dontSendNotification);
    combo.addItem ("Choice", 1);
    combo.setSelectedId (1);
    editor.setText ("Text");
    // The value is set before the range and survives because 7 also lies within a slider's default
    // range of 0 to 10.
    rotary.setValue (7.0);
    rotary.setRange (0.0, 10.0);
    // The element type is spelled out because it cannot be deduced from pointers to different
    // classes.
    for (auto* c : std::initializer_list<juce::Component*> { &button, &on, &off, &combo, &editor, &rotary, &group })
        panel.addAndMakeVisible (c);
    button.setBounds (10, 10, 100, 28);
    on.setBounds (10, 48, 120, 20);
    off.setBounds (10, 72, 120, 20);
    combo.setBounds (10, 100, 140, 26);
    editor.setBounds (10, 136, 140, 26);
    rotary.setBounds (170, 10, 40, 40);
    group.setBounds (160, 60, 150, 100);
    const auto image = paint (panel, juce::Colour (0xFF373737));
    toolkit_test::saveScreenshot (image, "theme-controls");

    const auto centre = rotary.getBounds().getCentre();
    // The sample is 15 px left of the centre, inside the slider's half-width of 20. The disc is
    // translucent, so its expected colour is computed by blending it over the background handed to
    // paint.
    EXPECT_EQ (pixelAt (image, centre.x - 15, centre.y), juce::Colour (0xFF373737).overlaidWith (juce::Colour (0xA01A1A1A)).getARGB())
        << "the rotary disc";
    EXPECT_EQ (pixelAt (image, on.getX() + 7, on.getY() + 4), 0xFF979797u) << "a ticked box is filled in the text colour";
}

TEST_F (ApplicationThemeDrawing, BordersAreOnePhysicalPixelAtDisplayScaleTwo)
{
    toolkit_test::tolerateXErrors();
    // The factor applies to the whole process, so it has to be set back to 1 at the end or later
    // tests would run at 2. The block destroys the window before that.
    juce::Desktop::getInstance().setGlobalScaleFactor (2.0f);
    {
        juce::Component window;
        juce::TextButton button ("OK");
        window.setBounds (0, 0, 100, 60);
        window.addAndMakeVisible (button);
        button.setBounds (10, 10, 60, 30);
        window.addToDesktop (0);
        // At scale 2 the 60 x 30 button becomes 120 x 60 pixels. Columns 0 and 1 are the two
        // halves of the first logical pixel, so a border one logical pixel wide would make them
        // equal; row 30 is halfway down.
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 2.0f);
        const auto outline = image.getPixelAt (0, 30), inside = image.getPixelAt (1, 30), deeper = image.getPixelAt (4, 30);
        EXPECT_NE (outline, inside) << "the border is one physical pixel, half a logical one";
        EXPECT_EQ (inside, deeper);
        window.removeFromDesktop();
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

// An idle editor wakes nobody: only the focused one's caret blinks, and it stops on losing focus.
TEST_F (ApplicationThemeDrawing, OnlyTheFocusedEditorsCaretBlinks)
{
    toolkit_test::tolerateXErrors();
    const auto caretOf = [] (juce::Component& editor) -> FocusCaret* {
        // A std::function, because a lambda declared with auto cannot call itself. The search goes
        // depth first and returns the first caret, or null.
        std::function<FocusCaret*(juce::Component&)> find = [&] (juce::Component& c) -> FocusCaret* {
            if (auto* caret = dynamic_cast<FocusCaret*> (&c))
                return caret;
            for (auto* child : c.getChildren())
                if (auto* caret = find (*child))
                    return caret;
            return nullptr;
        };
        return find (editor);
    };
    juce::Component window;
    juce::TextEditor first, second;
    window.setBounds (0, 0, 200, 80);
    window.addAndMakeVisible (first);
    window.addAndMakeVisible (second);
    first.setBounds (10, 10, 180, 24);
    second.setBounds (10, 40, 180, 24);
    first.setText ("one");
    second.setText ("two");
    window.addToDesktop (0);
    window.setVisible (true);
    auto* firstCaret = caretOf (first);
    auto* secondCaret = caretOf (second);
    ASSERT_NE (firstCaret, nullptr) << "the theme's caret";
    ASSERT_NE (secondCaret, nullptr);
    EXPECT_FALSE (firstCaret->isBlinking()) << "nothing focused";
    EXPECT_FALSE (secondCaret->isBlinking());

    first.grabKeyboardFocus();
    // Asserted before the caret is looked at, since the checks below mean nothing if the window
    // did not get the focus.
    ASSERT_TRUE (first.hasKeyboardFocus (false));
    EXPECT_TRUE (firstCaret->isBlinking());
    EXPECT_TRUE (firstCaret->isVisible());
    EXPECT_FALSE (secondCaret->isBlinking());

    second.grabKeyboardFocus();
    ASSERT_TRUE (second.hasKeyboardFocus (false));
    EXPECT_FALSE (firstCaret->isBlinking()) << "focus moved away";
    EXPECT_FALSE (firstCaret->isVisible());
    EXPECT_TRUE (secondCaret->isBlinking());
    window.removeFromDesktop();
}
