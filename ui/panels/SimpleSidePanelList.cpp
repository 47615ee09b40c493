/*
 * Implements the rows and the container that stacks them. A press on a row reaches the container
 * through the Listener interface, which calls the itemSelected hook, marks the rows whose id
 * matches, lays them out again and reports the change. Rows pull their id, texts and liked state
 * from virtual methods while painting, so they hold no copy of that data and need a repaint when
 * it changes. Scrolling moves the rows themselves: the container keeps its bounds and subtracts
 * scrollPosition from each row's y.
 */
#include "ui/panels/SimpleSidePanelList.h"

namespace
{
// These ids are looked up through findColour, so the numbers must equal those the look and feel
// registers; an unregistered id falls back to black in JUCE.
enum ListRowColourIds
{
    rowColourId = 0x0FF37001,
    selectedRowColourId = 0x0FF37002,
    markerColourId = 0x0FF37003,
    brightTextColourId = 0x0FF32002,
    hoverIconColourId = 0x0FF32003,
    plainTextColourId = 0x0FF32004
};

juce::Path wasteBin()
{
    juce::Path p;
    p.addRectangle (3.5f, 0.0f, 3.0f, 1.0f);
    p.addRectangle (0.0f, 1.5f, 10.0f, 1.0f);
    // The body stays an open subpath with no line along the top, which suits an icon that is only
    // stroked.
    p.startNewSubPath (1.0f, 3.0f);
    p.lineTo (2.0f, 10.0f);
    p.lineTo (8.0f, 10.0f);
    p.lineTo (9.0f, 3.0f);
    return p;
}

juce::Path heart()
{
    juce::Path p;
    p.startNewSubPath (5.5f, 10.0f);
    p.cubicTo (0.0f, 6.0f, 0.0f, 3.0f, 0.5f, 2.0f);
    p.cubicTo (1.5f, -0.5f, 4.5f, 0.0f, 5.5f, 2.5f);
    p.cubicTo (6.5f, 0.0f, 9.5f, -0.5f, 10.5f, 2.0f);
    p.cubicTo (11.0f, 3.0f, 11.0f, 6.0f, 5.5f, 10.0f);
    p.closeSubPath();
    return p;
}

// Installs the three paint functions of a button. The state is asked through filled at every
// paint, so a changed like needs only a repaint. The functions refer to the button that stores
// them, while shape and filled are copied because the parameters end with this call.
void setIcon (GraphicalButton& button, std::function<bool()> filled, juce::Path shape, juce::Rectangle<float> area)
{
    // False lets width and height scale separately to fill the area. The bin already measures 10
    // by 10, so it is only moved to (3, 3).
    shape.applyTransform (shape.getTransformToScaleToFit (area, false));
    const auto paintIn = [&button, filled, shape] (int colourId) {
        return [&button, filled, shape, colourId] (juce::Graphics& g, UnaliasingContext*) {
            g.setColour (button.findColour (colourId));
            if (filled())
                g.fillPath (shape);
            else
                g.strokePath (shape, juce::PathStrokeType (1.0f));
        };
    };
    button.normalPaint = paintIn (plainTextColourId);
    button.overPaint = paintIn (hoverIconColourId);
    button.downPaint = paintIn (plainTextColourId);
}
} // namespace

SimpleSidePanelListItem::SimpleSidePanelListItem (Listener& l, bool alwaysShown) : listener (l), deleteButtonAlwaysShown (alwaysShown)
{
    setIcon (deleteButton, [] { return false; }, wasteBin(), { 3.0f, 3.0f, 10.0f, 10.0f });
    setIcon (likeButton, [this] { return isLiked(); }, heart(), { 3.0f, 3.0f, 11.0f, 10.0f });
    // The callbacks reach the virtual methods at click time, when the derived row is complete.
    deleteButton.onClick = [this] { deleteButtonClicked(); };
    likeButton.onClick = [this] { likeButtonClicked(); };
    // Added hidden, because deciding its visibility needs getItemId, which is pure virtual and
    // cannot be called during this constructor. It stays hidden until setButtonsShown enables it.
    addChildComponent (deleteButton);
    addAndMakeVisible (likeButton);
    // JUCE sends a child's mouse events to the child alone, so without these listeners the row
    // would take a move onto a button as the pointer leaving.
    deleteButton.addMouseListener (this, true);
    likeButton.addMouseListener (this, true);
}

SimpleSidePanelListItem::~SimpleSidePanelListItem()
{
    // The buttons are members and outlive this body, so they must stop referring to the row first.
    deleteButton.removeMouseListener (this);
    likeButton.removeMouseListener (this);
}

bool SimpleSidePanelListItem::isPointerOver() const { return isMouseOver (true); }

void SimpleSidePanelListItem::updateDeleteButton (bool pointerOver)
{
    // Rows with an id of zero or below never offer deletion, even when the button is otherwise
    // always shown.
    const auto shown = deleteButtonEnabled && getItemId() > 0 && (deleteButtonAlwaysShown || pointerOver);
    deleteButton.setVisible (shown);
}

// Visibility is set before resized because the layout gives the like button space only if it is
// visible. The alpha is taken from the enabled state at this moment, so a later change of that
// state needs another call.
void SimpleSidePanelListItem::setButtonsShown (bool deleteEnabled, bool likeVisible)
{
    deleteButtonEnabled = deleteEnabled;
    likeButton.setVisible (likeVisible);
    updateDeleteButton (isPointerOver());
    for (auto* button : { &deleteButton, &likeButton })
        button->setAlpha (isEnabled() ? 1.0f : 0.5f);
    repaint();
    resized();
}

void SimpleSidePanelListItem::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
    resized();
}

// The events say where the pointer is: the row hears its buttons' events too, so moving onto a
// button is an exit followed by an enter.
void SimpleSidePanelListItem::mouseEnter (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    updateDeleteButton (true);
    repaint();
}

void SimpleSidePanelListItem::mouseExit (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    updateDeleteButton (false);
    repaint();
}

void SimpleSidePanelListItem::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the two buttons arrive here too through the mouse listeners; the component test
    // keeps a like or delete from also selecting the row.
    if (e.eventComponent == this && isEnabled())
        listener.itemClicked (*this);
}

void SimpleSidePanelListItem::layOutButtons()
{
    const auto b = getLocalBounds();
    // Leaves 16 pixels on the left and 8 on the right. In a row 200 by 24, available is 176 and
    // right is 192, so the like button spans 176 to 192 and the delete button 160 to 176, both 16
    // high. A hidden like button gives its place to the delete button. In a narrow row the widths
    // shrink to zero, the delete button first.
    auto available = std::max (0, std::max (0, b.getWidth() - 16) - 8);
    const auto right = b.getX() + 16 + available;
    const auto height = std::max (0, std::min (b.getHeight(), 24) - 8);
    auto end = right;
    if (likeButton.isVisible())
    {
        const auto w = std::min (available, 16);
        likeButton.setBounds (end - w, b.getY() + 4, w, height);
        end -= w;
        available -= w;
    }
    const auto w = std::min (available, 16);
    // Placed even while hidden, so that hovering only has to switch its visibility.
    deleteButton.setBounds (end - w, b.getY() + 4, w, height);
}

void SimpleSidePanelListItem::resized() { layOutButtons(); }

void SimpleSidePanelListItem::paint (juce::Graphics& g)
{
    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    const auto b = getLocalBounds().toFloat();
    g.setColour (findColour (selected ? selectedRowColourId : rowColourId).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (b, 2.0f);
    if (hasMarker())
    {
        g.setColour (findColour (markerColourId).darker (isEnabled() ? 0.0f : 0.3f));
        g.fillRoundedRectangle (b.withWidth (8.0f), 2.0f);
        // Squares off the right half of the marker, leaving only its left corners rounded.
        g.fillRect (b.withX (b.getX() + 4.0f).withWidth (4.0f));
    }
    // Title and detail share this box, which in a 200-pixel row runs from 16 to 172 and so reaches
    // under a delete button at 160. That is why the right-aligned detail gives way below.
    const auto text = juce::Rectangle<int> (16, 0, std::max (0, std::max (0, getWidth() - 16) - 28), 24);
    g.setColour (findColour (selected ? brightTextColourId : plainTextColourId).withMultipliedAlpha (alpha));
    g.setFont (17.0f);
    g.drawFittedText (getTitle(), text, juce::Justification::centredLeft, 1);
    const auto deleteShown = getItemId() != 0 && isPointerOver();
    if (! selected && ! deleteShown && getDetailText().isNotEmpty())
    {
        g.setFont (16.0f);
        g.drawFittedText (getDetailText(), text, juce::Justification::centredRight, 1);
    }
}

//==============================================================================
SimpleSidePanelListContainer::~SimpleSidePanelListContainer()
{
    // Removes the rows from the last to the first while the container they refer to as listener
    // still exists.
    while (! items.isEmpty())
        items.removeLast();
}

int SimpleSidePanelListContainer::getTotalHeight()
{
    // Counts one gap above the first row and one after each row: three rows of 24 with a gap of 2
    // give 2 + 3 * 26 = 80, and an empty list gives 2. This has to match the stacking in resized.
    auto total = gap;
    for (auto* item : items)
        total += item->getItemHeight() + gap;
    return total;
}

void SimpleSidePanelListContainer::setScrollPosition (int position)
{
    // The position is taken unclamped, so the caller has to keep it within range.
    scrollPosition = position;
    resized();
}

void SimpleSidePanelListContainer::itemClicked (SimpleSidePanelListItem& item)
{
    // The row is used again after the hook, so an override of itemSelected must not delete it.
    // During the hook getSelectedIndex still returns the previous id.
    itemSelected (item);
    setSelectedIndex (item.getItemId());
}

// Takes a row id, not a position in items. An id without a row is stored and leaves nothing
// selected, and rows added later are not marked until the next call.
void SimpleSidePanelListContainer::setSelectedIndex (int id)
{
    selectedIndex = id;
    for (auto* item : items)
        item->setSelected (item->getItemId() == id);
    // Laid out again because a derived row's height may depend on its selection; the change is
    // reported last, when the rows are in place.
    resized();
    onContentChanged();
}

void SimpleSidePanelListContainer::paint (juce::Graphics& g) { g.fillAll (getListBackgroundColour()); }

void SimpleSidePanelListContainer::resized()
{
    const auto b = getLocalBounds();
    auto y = gap;
    for (auto* item : items)
    {
        const auto h = std::max (0, item->getItemHeight());
        // With a gap of 2 and rows of 24, the second row has y = 28; at scroll position 30 it sits
        // at -2. The running y stays unscrolled.
        item->setBounds (b.getX() + gap, y - scrollPosition, std::max (0, b.getWidth() - 2 * gap), h);
        y += h + gap;
    }
}
