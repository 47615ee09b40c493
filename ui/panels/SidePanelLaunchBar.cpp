/*
 * Turns the registry of panel kinds into a column of buttons and paints the rows behind them. A
 * click goes to the container model and does not recolour the button: the icons follow the
 * container only when updateButtonStates is called, which passes each kind's state to
 * LaunchButton::setActive. Buttons and kinds are paired by position, so the registry order has to
 * stay as it was at construction. Layout and painting both derive the rows from headerHeight and
 * buttonHeight and must change together.
 */
#include "ui/panels/SidePanelLaunchBar.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/StatusBarMessages.h"

namespace
{
// Moves each channel towards 255 as brighter (0.1) does with the value, alpha kept.
juce::Colour brightenedByTenth (juce::Colour c)
{
    // The cast drops the fraction: 0 becomes 255 - 231.8 = 23, while 255 stays 255.
    const auto up = [] (juce::uint8 v) { return (juce::uint8) (255 - (255 - v) / 1.1f); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

juce::Colour darkenedByTenth (juce::Colour c)
{
    // Here 255 becomes 231 and 0 stays 0, so black comes back unchanged.
    const auto down = [] (juce::uint8 v) { return (juce::uint8) (v / 1.1f); };
    return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
}

std::unique_ptr<juce::Drawable> recoloured (const juce::Drawable& master, juce::Colour colour)
{
    // Only black parts take the new colour, so recolouring has to start from the untouched master;
    // a copy that is already tinted may have no black left to replace.
    auto copy = master.createCopy();
    copy->replaceColour (juce::Colours::black, colour);
    return copy;
}
} // namespace

//==============================================================================
SidePanelLaunchBar::LaunchButton::LaunchButton (const juce::Drawable& icon)
    : GraphicalButton (plainTemplate), master (icon.createCopy()), iconSize (master->getDrawableBounds())
{
    // Fills the three images at once, so the button can be drawn before the first
    // updateButtonStates. The paint functions below fetch the image pointer on each call because
    // setActive replaces the images.
    setActive (false);
    normalPaint = [this] (juce::Graphics& g, UnaliasingContext* c) { drawImage (g, c, normalImage.get()); };
    overPaint = [this] (juce::Graphics& g, UnaliasingContext* c) { drawImage (g, c, overImage.get()); };
    downPaint = [this] (juce::Graphics& g, UnaliasingContext* c) { drawImage (g, c, downImage.get()); };
}

// The theme colours are baked into the images here and not read while painting, so a changed theme
// colour reaches the icon with the next call.
void SidePanelLaunchBar::LaunchButton::setActive (bool open)
{
    const auto accent = findColour (activeIconColourId);
    const auto plain = findColour (inactiveIconColourId);
    normalImage = recoloured (*master, open ? accent : plain);
    overImage = recoloured (*master, open ? darkenedByTenth (accent) : brightenedByTenth (plain));
    downImage = recoloured (*master, open ? plain : accent);
    // Sent without notification, since this only shows a state; a click callback from here would
    // toggle the panel.
    setToggleState (open, juce::dontSendNotification);
    repaint();
}

void SidePanelLaunchBar::LaunchButton::drawImage (juce::Graphics& g, UnaliasingContext* context, const juce::Drawable* image) const
{
    if (image == nullptr)
        return;
    // The icon keeps its own size around a whole-pixel centre: in a button 51 wide and 48 high, a
    // 24-pixel square icon starts at x = 25 - 12 = 13 and y = 24 - 12 = 12.
    juce::Rectangle<float> area ((float) (getWidth() / 2) - iconSize.getWidth() / 2, (float) (getHeight() / 2) - iconSize.getHeight() / 2,
                                 iconSize.getWidth(), iconSize.getHeight());
    if (context != nullptr)
        area = context->snapRectangle (area, false);
    image->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
SidePanelLaunchBar::SidePanelLaunchBar (SidePanelLaunchBarModel* barModel, SidePanelContainerModel* containerModel)
    : model (barModel), container (containerModel), dragArea (barModel, ReinsertionDragArea::Horizontal)
{
    // An opaque component has nothing painted behind it, so paint has to cover the whole area.
    setOpaque (true);
    barIcon = SidePanelItemType::createIconFromResource ("qlxicon_svg");
    auto* application = model != nullptr ? dynamic_cast<ApplicationModel*> (model->getRoot()) : nullptr;

    for (auto* type : SidePanelItemType::getRegisteredTypes())
    {
        // A kind whose artwork does not parse still gets its button, blank.
        auto icon = type->createIcon();
        const juce::DrawableComposite blank;
        // The button copies the artwork, so icon and blank may both go out of scope at the end of
        // the pass.
        auto* button = buttons.add (new LaunchButton (icon != nullptr ? *icon : static_cast<const juce::Drawable&> (blank)));
        // Both callbacks keep the type pointer, so the registered types have to outlive the bar.
        button->onClick = [this, type] {
            if (container != nullptr)
                container->togglePanel (*type);
        };
        button->onMouseEnter = [application, type] {
            if (application != nullptr)
                postStatusBarMessage (application, juce::String ("Click to toggle _ panel.").replace ("_", type->getName()), 0, true);
        };
        addAndMakeVisible (button);
    }
    addAndMakeVisible (dragArea);
}

SidePanelLaunchBar::~SidePanelLaunchBar() = default;

void SidePanelLaunchBar::updateButtonStates()
{
    // Stopping at the shorter count keeps the index valid for both arrays if the registry has
    // changed size since construction. Without a container, the buttons show as closed.
    const auto types = SidePanelItemType::getRegisteredTypes();
    for (int i = 0; i < types.size() && i < buttons.size(); ++i)
        buttons[i]->setActive (container != nullptr && container->hasItemOfType (*types[i]));
}

void SidePanelLaunchBar::resized()
{
    const auto w = getWidth();
    // The drag area ends at 2 + 48 = 50, exactly where button 0 begins; button 2 then spans 50 +
    // 96 = 146 to 194.
    dragArea.setBounds (0, 2, w, buttonHeight);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (0, headerHeight + buttonHeight * i, w, buttonHeight);
}

void SidePanelLaunchBar::paint (juce::Graphics& g)
{
    UnaliasingContext context (*this);
    const auto w = getWidth();
    const auto first = model != nullptr && model->isFirstInContainer();
    const auto step = (float) context.pixelFactor;

    // Background and outline go first because the rows are painted over them; the strips the rows
    // leave free are what remains visible as separators.
    g.setColour (findColour (backgroundColourId));
    g.fillRect (context.getSnappedLocalBounds());
    g.setColour (findColour (outlineColourId));
    g.drawRect (context.getSnappedLocalBounds(), 1.0f);

    g.setColour (findColour (rowColourId));
    const auto fillRow = [&] (juce::Rectangle<int> r, bool stepTop) {
        auto physical = context.toPhysical (r.toFloat());
        // Rounding comes before the cuts, so each separator is measured from a whole physical
        // pixel.
        physical = { std::round (physical.getX()), std::round (physical.getY()), std::round (physical.getWidth()), std::round (physical.getHeight()) };
        if (stepTop)
            physical.removeFromTop (juce::jmin (step, physical.getHeight()));
        // The first panel in its container covers the outline on its left; any other leaves that
        // strip free as the border to its neighbour.
        if (! first)
            physical.removeFromLeft (juce::jmin (step, physical.getWidth()));
        g.fillRect (context.fromPhysical (physical.toNearestInt()));
    };
    fillRow ({ 0, 0, w, headerHeight }, false);
    // Covers the top two pixels across the full width, including the left strip that fillRow may
    // have left free.
    g.fillRect (context.snapRectangle ({ 0.0f, 0.0f, (float) w, 2.0f }, false));
    // Margins are 10 on the left and 8 on the right, so a 50-pixel bar gives the icon a box 32 by
    // 30; the clamp keeps the width from going negative in a very narrow bar.
    if (barIcon != nullptr)
        barIcon->drawWithin (g, { 10.0f, 12.0f, (float) juce::jmax (w - 18, 0), 30.0f }, juce::RectanglePlacement::centred, 1.0f);
    for (int i = 0; i < buttons.size(); ++i)
        fillRow ({ 0, headerHeight + buttonHeight * i, w, buttonHeight }, true);
}
