#include "ui/panels/SimpleSidePanelList.h"

namespace
{
constexpr int textInset = 16;
constexpr int buttonSize = 16;
constexpr int titleBand = 24;

juce::Path wasteBin()
{
    juce::Path bin;
    bin.startNewSubPath (4.0f, 1.0f); // the handle
    bin.lineTo (4.0f, 0.0f);
    bin.lineTo (6.0f, 0.0f);
    bin.lineTo (6.0f, 1.0f);
    bin.startNewSubPath (0.0f, 2.0f); // the lid
    bin.lineTo (10.0f, 2.0f);
    bin.startNewSubPath (1.0f, 3.0f); // the open-topped body
    bin.lineTo (2.0f, 10.0f);
    bin.lineTo (8.0f, 10.0f);
    bin.lineTo (9.0f, 3.0f);
    juce::Path outline;
    juce::PathStrokeType (0.9f).createStrokedPath (outline, bin);
    return outline;
}

juce::Path heart (bool filled)
{
    juce::Path shape;
    shape.startNewSubPath (5.5f, 10.0f);
    shape.cubicTo (-2.0f, 4.5f, 1.5f, -2.0f, 5.5f, 2.5f);
    shape.cubicTo (9.5f, -2.0f, 13.0f, 4.5f, 5.5f, 10.0f);
    shape.closeSubPath();
    if (filled)
        return shape;
    juce::Path outline;
    juce::PathStrokeType (1.0f).createStrokedPath (outline, shape);
    return outline;
}

// Normal and pressed in the plain text colour, hovered in the hover colour.
void setIconPaint (GraphicalButton& button, std::function<juce::Path()> icon, juce::Rectangle<float> area)
{
    const auto paintIn = [&button, icon, area] (int colourId) {
        return [&button, icon, area, colourId] (juce::Graphics& g, UnaliasingContext*) {
            auto path = icon();
            path.applyTransform (path.getTransformToScaleToFit (area, false));
            g.setColour (button.findColour (colourId));
            g.fillPath (path);
        };
    };
    button.normalPaint = paintIn (StackingLayoutContainer::plainTextColourId);
    button.downPaint = paintIn (StackingLayoutContainer::plainTextColourId);
    button.overPaint = paintIn (StackingLayoutContainer::hoverTextColourId);
}
} // namespace

SimpleSidePanelListItem::SimpleSidePanelListItem (Listener& l, bool deleteAlwaysShown)
    : listener (l), deleteButtonAlwaysShown (deleteAlwaysShown)
{
    addChildComponent (deleteButton);
    addAndMakeVisible (likeButton);
    setIconPaint (deleteButton, wasteBin, { 3.0f, 3.0f, 10.0f, 10.0f });
    setIconPaint (likeButton, [this] { return heart (isLiked()); }, { 3.0f, 3.0f, 11.0f, 10.0f });
    deleteButton.onClick = [this] { deleteButtonClicked(); };
    likeButton.onClick = [this] { likeButtonClicked(); };
    // The row hears the pointer over its buttons too, so the delete button stays while it is there.
    deleteButton.addMouseListener (this, true);
    likeButton.addMouseListener (this, true);
}

SimpleSidePanelListItem::~SimpleSidePanelListItem()
{
    deleteButton.removeMouseListener (this);
    likeButton.removeMouseListener (this);
}

void SimpleSidePanelListItem::setButtonsShown (bool deleteEnabled, bool likeVisible)
{
    deleteButtonEnabled = deleteEnabled;
    likeButton.setVisible (likeVisible);
    deleteButton.setVisible (deleteEnabled && (isPointerOver() || deleteButtonAlwaysShown));
    for (auto* button : { &deleteButton, &likeButton })
        button->setAlpha (alpha());
    repaint();
    resized();
}

void SimpleSidePanelListItem::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
    resized();
}

void SimpleSidePanelListItem::updateDeleteButton (bool entering)
{
    if (! isEnabled() || ! deleteButtonEnabled)
        return;
    // The first row (id 0) never offers its delete button on hover.
    if (entering)
        deleteButton.setVisible (deleteButtonAlwaysShown || getItemId() > 0);
    else
        deleteButton.setVisible (getItemId() > 0 && (isPointerOver() || deleteButtonAlwaysShown));
    repaint();
}

void SimpleSidePanelListItem::mouseEnter (const juce::MouseEvent&) { updateDeleteButton (true); }
void SimpleSidePanelListItem::mouseExit (const juce::MouseEvent&) { updateDeleteButton (false); }

void SimpleSidePanelListItem::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && isEnabled())
        listener.itemClicked (*this);
}

void SimpleSidePanelListItem::resized()
{
    const auto bounds = getLocalBounds();
    auto stripWidth = juce::jmax (0, juce::jmax (0, bounds.getWidth() - textInset) - 8);
    const auto stripX = bounds.getX() + textInset;
    const auto buttonHeight = juce::jmax (0, juce::jmin (bounds.getHeight(), titleBand) - 8);
    const auto takeRight = [&] (juce::Component& button) {
        const auto width = juce::jmin (stripWidth, buttonSize);
        button.setBounds (stripX + stripWidth - width, bounds.getY() + 4, width, buttonHeight);
        stripWidth -= width;
    };
    if (likeButton.isVisible())
        takeRight (likeButton);
    takeRight (deleteButton);
}

void SimpleSidePanelListItem::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    const auto bounds = getLocalBounds();
    g.setColour (findColour (selected ? selectedRowColourId : rowColourId).withMultipliedAlpha (alpha()));
    g.fillRoundedRectangle (pixels.getSnappedLocalBounds(), 2.0f);

    if (hasMarker())
    {
        g.setColour (findColour (markerColourId).darker (isEnabled() ? 0.0f : 0.3f));
        const auto x = (float) bounds.getX(), y = (float) bounds.getY(), h = (float) bounds.getHeight();
        g.fillRoundedRectangle (pixels.snapRectangle ({ x, y, 8.0f, h }, false), 2.0f);
        g.fillRect (pixels.snapRectangle ({ x + 4.0f, y, 4.0f, h }, false));
    }

    const juce::Rectangle<int> text (bounds.getX() + textInset, bounds.getY(), juce::jmax (0, juce::jmax (0, bounds.getWidth() - textInset) - 28), titleBand);
    const auto textColour = findColour (selected ? StackingLayoutContainer::brightTextColourId : StackingLayoutContainer::plainTextColourId)
                                .withMultipliedAlpha (alpha());
    g.setColour (textColour);
    g.setFont (17.0f);
    g.drawFittedText (getTitle(), text, juce::Justification::centredLeft, 1);

    // Where the delete button shows on hover, it takes the detail text's place.
    const auto deleteOnHover = isPointerOver() && getItemId() != 0;
    if (const auto detail = getDetailText(); ! selected && ! deleteOnHover && detail.isNotEmpty())
    {
        g.setFont (16.0f);
        g.drawFittedText (detail, text, juce::Justification::centredRight, 1);
    }
}

SimpleSidePanelListContainer::~SimpleSidePanelListContainer()
{
    // Rows go first, last to first, while the frame still knows the list.
    items.clear();
}

int SimpleSidePanelListContainer::getTotalHeight()
{
    auto total = gap;
    for (auto* item : items)
        total += item->getItemHeight() + gap;
    return total;
}

void SimpleSidePanelListContainer::setScrollPosition (int position)
{
    scrollPosition = position;
    resized();
}

void SimpleSidePanelListContainer::itemClicked (SimpleSidePanelListItem& item)
{
    itemSelected (item);
    setSelectedIndex (item.getItemId());
    resized();
}

void SimpleSidePanelListContainer::setSelectedIndex (int id)
{
    selectedIndex = id;
    for (auto* item : items)
        item->setSelected (item->getItemId() == id);
    resized();
}

void SimpleSidePanelListContainer::paint (juce::Graphics& g)
{
    g.setColour (getListBackgroundColour());
    g.fillRect (UnaliasingContext (*this).getSnappedLocalBounds());
}

void SimpleSidePanelListContainer::resized()
{
    const auto bounds = getLocalBounds();
    auto y = gap;
    for (auto* item : items)
    {
        const auto height = item->getItemHeight();
        item->setBounds (bounds.getX() + gap, y - scrollPosition, juce::jmax (0, bounds.getWidth() - 2 * gap), juce::jmax (0, height));
        y += height + gap;
    }
}
