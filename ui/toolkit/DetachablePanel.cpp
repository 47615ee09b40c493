/*
 * Switches a panel between its attached place and a floating state, and keeps the floating panel
 * reachable. Both ways of detaching set the flag, bring the panel to the front and position it,
 * then share one step that sizes it, adds shadow and border and notifies the subclass. Drags,
 * border resizes and explicit placement record the wanted position, while clamping to the anchor
 * moves the panel without changing that record. A drag needs its start position stored before the
 * first move.
 */
#include "ui/toolkit/DetachablePanel.h"

namespace
{
constexpr int minimumFreeLength = 100;
constexpr int anchorMargin = 10;
} // namespace

// Every bounds change the border's constrainer makes passes here: a floating panel remembers its
// free length and cannot be dragged above its parent by its top border.
class DetachablePanel::PositionerPeer : public juce::Component::Positioner
{
public:
    explicit PositionerPeer (DetachablePanel& p) : juce::Component::Positioner (p), panel (p) {}

    void applyNewBounds (const juce::Rectangle<int>& r) override
    {
        auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        // Dragging the top border to y = -20 with h = 200 gives y = 0 and h = 180, so the bottom
        // edge stays at 180. The test on y only makes sense when the anchor is the parent, as the
        // bounds are in the parent's coordinates.
        if (y < 0 && panel.getAnchorComponent() == panel.getParentComponent())
        {
            h = juce::jmax (y + h, 0);
            y = 0;
        }
        panel.detachedLength = h;
        panel.setBounds (x, y, w, h);
        panel.placedAt = panel.getPosition();
    }

private:
    DetachablePanel& panel;
};

DetachablePanel::DetachablePanel (bool isResizable) : resizable (isResizable)
{
    // The component takes ownership of its positioner, so the reference held there cannot outlive
    // the panel.
    setPositioner (new PositionerPeer (*this));
    // While attached, the shadower watches a placeholder that is never shown, so no shadow
    // appears.
    shadower.setOwner (&shadowPlaceholder);
}

DetachablePanel::~DetachablePanel() = default;

juce::Component* DetachablePanel::getAnchorComponent() { return getParentComponent(); }

void DetachablePanel::beginDrag() { dragStart = getPosition(); }

// Moves by the whole distance since mouse-down, added to dragStart, so clamping or rounding in one
// event does not build up over the next ones.
void DetachablePanel::dragTo (const juce::MouseEvent& e)
{
    auto* anchor = getAnchorComponent();
    if (! detached || anchor == nullptr)
        return;

    const auto relative = e.getEventRelativeTo (anchor);
    const auto down = relative.getMouseDownPosition();
    const auto p = relative.getPosition();
    // The pointer is in the anchor's own space, so it is held inside the anchor's local bounds.
    const auto a = anchor->getLocalBounds();
    // In an anchor 400 wide the pointer is held between 10 and 390. The jmax keeps the upper limit
    // from falling below the lower one when the anchor is narrower than 20.
    const auto x = juce::jlimit (a.getX() + anchorMargin, a.getX() + anchorMargin + juce::jmax (a.getWidth() - 2 * anchorMargin, 0), p.x);
    const auto y = juce::jlimit (a.getY() + anchorMargin, a.getY() + anchorMargin + juce::jmax (a.getHeight() - 2 * anchorMargin, 0), p.y);
    setTopLeftPosition (dragStart + juce::Point<int> (x - down.x, y - down.y));
    placedAt = getPosition();
}

void DetachablePanel::floatWithLength (int length, bool widthIsFree)
{
    if (widthIsFree)
    {
        setSize (length, getHeight());
        constrainer.setMinimumWidth (minimumFreeLength);
        createResizableBorder ({ 0, 4, 0, 4 });
    }
    else
    {
        setSize (getWidth(), length);
        constrainer.setMinimumHeight (minimumFreeLength);
        createResizableBorder ({ 4, 0, 4, 0 });
    }
    // The border was created after setSize, so it has no bounds until this call.
    resized();
    attachmentChanged();
}

void DetachablePanel::detachAt (const juce::MouseEvent& e, bool widthIsFree)
{
    if (detached)
        return;
    // Must be set before dragTo, which ignores a panel that is not detached.
    detached = true;
    toFront (true);
    setBroughtToFrontOnMouseClick (true);
    dragTo (e);
    const auto current = widthIsFree ? getWidth() : getHeight();
    // Reuses the remembered length if there is one, else half the current size: 300 becomes 150.
    floatWithLength (detachedLength > 0 ? detachedLength : current / 2, widthIsFree);
}

void DetachablePanel::detach (int x, int y, int length, bool widthIsFree)
{
    if (detached)
        return;
    detachedLength = length;
    detached = true;
    toFront (true);
    setBroughtToFrontOnMouseClick (true);
    setTopLeftPosition (x, y);
    placedAt = { x, y };
    floatWithLength (length, widthIsFree);
    // Runs last because clamping needs the final size; placedAt keeps the requested x and y even
    // if they lie outside.
    keepInsideAnchor();
}

void DetachablePanel::keepInsideAnchor()
{
    auto* anchor = getAnchorComponent();
    auto* parent = getParentComponent();
    if (! detached || anchor == nullptr || parent == nullptr)
        return;
    const auto area = parent->getLocalArea (anchor, anchor->getLocalBounds());
    // An anchor not laid out yet says nothing about where the panel fits.
    if (area.isEmpty())
        return;
    // With an area 500 wide at x = 0, a 200-wide panel placed at 450 moves to 300, and returns to
    // 450 once the area is 650 or wider. A panel larger than the area gets the area's top-left
    // corner.
    setTopLeftPosition (juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - getWidth()), placedAt.x),
                        juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - getHeight()), placedAt.y));
}

void DetachablePanel::parentSizeChanged() { keepInsideAnchor(); }

void DetachablePanel::createResizableBorder (juce::BorderSize<int> thickness)
{
    // Comes before the resizable test so that a fixed-size panel has its shadow too.
    shadower.setOwner (this);
    if (! resizable)
        return;
    border = std::make_unique<juce::ResizableBorderComponent> (this, &constrainer);
    border->setBorderThickness (thickness);
    addAndMakeVisible (*border);
}

// Keeps detachedLength, so the next detachAt restores the same size. The bounds are not touched
// here.
void DetachablePanel::attach()
{
    if (! detached)
        return;
    detached = false;
    setBroughtToFrontOnMouseClick (false);
    toBack();
    shadower.setOwner (&shadowPlaceholder);
    border.reset();
    attachmentChanged();
}

// A subclass overriding this must call it, or the border keeps its old bounds.
void DetachablePanel::resized()
{
    if (border != nullptr)
        border->setBounds (getLocalBounds());
}
