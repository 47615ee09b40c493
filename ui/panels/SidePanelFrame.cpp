/*
 * Provides the shared body of side panels: a header with icon and title, a scrolling content area
 * below it and a scroll bar that fades out when idle. The settings section named by panelId links
 * one life of a panel to the next: the destructor writes the place and scroll position, and
 * parentHierarchyChanged and restoreViewPosition read them back. The viewport holds on to a wanted
 * position so that layout changes do not lose it. Registered lists take their colours from the
 * frame and are refreshed when it docks, floats or changes its look.
 */
#include "ui/panels/SidePanelFrame.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
// Counted in timer ticks at 30 Hz: from 20 the bar stays opaque while the counter falls to 5,
// about half a second, then fades over the last five ticks.
constexpr int fadeTicks = 20;
constexpr int fadeSteps = 5;
constexpr int titleBandHeight = 33;
} // namespace

//==============================================================================
SidePanelFrame::EmbeddedListBase::~EmbeddedListBase()
{
    // List and frame may go in either order: a list leaves the frame's registry here, and the
    // frame's destructor clears the pointer in the lists that remain.
    if (auto* owner = dynamic_cast<SidePanelFrame*> (frame.getComponent()))
    {
        owner->embeddedLists.removeAllInstancesOf (this);
        owner->embeddedLists.minimiseStorageOverheads();
    }
}

void SidePanelFrame::EmbeddedListBase::refreshColours()
{
    if (auto* self = dynamic_cast<juce::Component*> (this))
        self->setColour (juce::ListBox::backgroundColourId, getListBackgroundColour());
}

juce::Colour SidePanelFrame::EmbeddedListBase::getListBackgroundColour() const
{
    return frame != nullptr ? frame->findColour (listBackgroundColourId) : juce::Colours::transparentBlack;
}

juce::Colour SidePanelFrame::EmbeddedListBase::getRowBackgroundColour() const
{
    auto* owner = dynamic_cast<SidePanelFrame*> (frame.getComponent());
    if (owner == nullptr)
        return juce::Colours::transparentBlack;
    // Floating and docked panels have different backgrounds, so the row colour is mixed from the
    // one in use and has to be fetched again after docking or detaching.
    const auto base = owner->findColour (owner->floats() ? floatingBackgroundColourId : dockedBackgroundColourId);
    return base.overlaidWith (owner->findColour (rowOverlayColourId));
}

//==============================================================================
SidePanelFrame::StatefulScrollViewport::StatefulScrollViewport() : juce::Viewport ("ContentArea")
{
    // While locked, the view is pulled back to wantedPosition. User scrolling unlocks it, and this
    // deferred call locks it again once the scroll's own callbacks are through.
    relock.function = [this] { locked = true; };
}

bool SidePanelFrame::StatefulScrollViewport::isPointerOnScrollBar()
{
    auto& bar = getVerticalScrollBar();
    return bar.isMouseOverOrDragging (true);
}

void SidePanelFrame::StatefulScrollViewport::restorePosition (int position)
{
    // Set before the view moves, because visibleAreaChanged compares against it. It also keeps the
    // full value when the content is still too short: a wanted 400 may show as 0 now and be
    // applied once the content grows.
    wantedPosition = position;
    setViewPosition (0, position);
}

void SidePanelFrame::StatefulScrollViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Must come before the base call, which moves the view; with the lock on, visibleAreaChanged
    // would move it straight back.
    locked = false;
    juce::Viewport::mouseWheelMove (e, wheel);
    wantedPosition = getViewPositionY();
    relock.triggerAsyncUpdate();
    onUserScroll();
}

void SidePanelFrame::StatefulScrollViewport::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    locked = false;
    juce::Viewport::scrollBarMoved (bar, newRangeStart);
    // A bar can also report moves caused by layout. Only with the pointer on it does the move
    // count as the user's and replace the wanted position.
    if (isPointerOnScrollBar())
    {
        wantedPosition = getViewPositionY();
        onUserScroll();
    }
    relock.triggerAsyncUpdate();
}

void SidePanelFrame::StatefulScrollViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (locked && getViewPositionY() != wantedPosition)
        setViewPosition (getViewPositionX(), wantedPosition);
    relock.triggerAsyncUpdate();
}

void SidePanelFrame::StatefulScrollViewport::componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized)
{
    // Applied before the base class handles the new size, so that it works from the remembered
    // position and not from where shorter content had left the view.
    if (wasResized)
        setViewPosition (getViewPositionX(), wantedPosition);
    juce::Viewport::componentMovedOrResized (c, wasMoved, wasResized);
}

void SidePanelFrame::DummyComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (dummyColourId));
    g.fillRect (UnaliasingContext (*this).getSnappedLocalBounds());
}

//==============================================================================
SidePanelFrame::SidePanelFrame (SidePanelItemModel* model)
    : DetachablePanel (true),
      itemModel (model),
      applicationModel (model != nullptr ? dynamic_cast<ApplicationModel*> (model->getRoot()) : nullptr),
      dragArea (model, ReinsertionDragArea::Horizontal),
      fadeTimer ([this] { fadeScrollBar(); })
{
    addAndMakeVisible (dragArea);
    addAndMakeVisible (contentViewport);
    contentViewport.setScrollBarsShown (true, false, true, false);
    contentViewport.setScrollBarThickness (10);
    // Transparent, not hidden, so the bar still notices the pointer and can fade in.
    contentViewport.getVerticalScrollBar().setAlpha (0.0f);
    // The fade runs only while there is something to show or fade.
    contentViewport.onUserScroll = [this] { fadeTimer.startTimerHz (30); };
    // Brings the bar's enter and exit events to this frame's handlers, which restart the fade
    // timer.
    contentViewport.getVerticalScrollBar().addMouseListener (this, true);

    if (itemModel != nullptr)
    {
        if ((icon = itemModel->getItemType().createIcon()) != nullptr)
            icon->replaceColour (juce::Colours::black, findColour (iconColourId));
        panelId = itemModel->getTypeName();
    }

    fadeTimer.startTimerHz (30);
    viewRestorer.function = [this] { restoreViewPosition(); };
    // Deferred because a derived panel has not built its content yet while this constructor runs,
    // so there would be nothing to scroll.
    viewRestorer.triggerAsyncUpdate();
}

SidePanelFrame::~SidePanelFrame()
{
    // The item model is usually gone already: only the frame's own copies are used.
    if (panelId.isNotEmpty())
    {
        auto section = getSettingsSection();
        section.setProperty ("preferredAttachment", attachmentName, nullptr);
        // Only a floating panel has a place worth keeping. For a docked one the old values are
        // removed, so the next detached start uses the defaults.
        if (isDetached())
        {
            section.setProperty ("x", getX(), nullptr);
            section.setProperty ("y", getY(), nullptr);
            section.setProperty ("length", getHeight(), nullptr);
        }
        else
            for (auto name : { "x", "y", "length" })
                section.removeProperty (name, nullptr);
        section.setProperty ("viewPosition", contentViewport.getViewPositionY(), nullptr);
    }
    contentViewport.getVerticalScrollBar().removeMouseListener (this);
    for (auto* list : embeddedLists)
        list->frame = nullptr;
}

juce::ValueTree SidePanelFrame::getSettingsSection() const { return ApplicationSettings::getInstance().getSidePanelsSection (panelId); }

bool SidePanelFrame::floats() const { return isDetached(); }

juce::Rectangle<int> SidePanelFrame::getContentArea() const
{
    return { 0, headerHeight, getWidth(), juce::jmax (getHeight() - headerHeight, 0) };
}

void SidePanelFrame::registerEmbeddedList (EmbeddedListBase* list)
{
    if (list == nullptr)
        return;
    embeddedLists.addIfNotAlreadyThere (list);
    // The frame is set before the refresh, since the list reads its colours through it.
    list->frame = this;
    list->refreshColours();
}

void SidePanelFrame::refreshEmbeddedListColours()
{
    for (auto* list : embeddedLists)
        list->refreshColours();
}

void SidePanelFrame::handleMessageSettings (ObjectPath, const juce::Message& event)
{
    if (dynamic_cast<const ApplicationSettings::EventInterfaceLanguageChanged*> (&event) != nullptr)
        updateContent();
}

void SidePanelFrame::resized()
{
    dragArea.setBounds (0, 0, getWidth(), headerHeight);
    contentViewport.setBounds (getContentArea());
    DetachablePanel::resized();
    // Copied on each resize because the destructor saves the name without asking the model.
    if (itemModel != nullptr)
        attachmentName = itemModel->getAttachmentModeName();
}

void SidePanelFrame::paint (juce::Graphics& g)
{
    UnaliasingContext context (*this);
    const auto bounds = context.getSnappedLocalBounds();
    if (floats())
    {
        g.setColour (findColour (floatingBackgroundColourId));
        g.fillRoundedRectangle (bounds, 2.0f);
    }
    else
    {
        g.setColour (findColour (dockedBackgroundColourId));
        g.fillRect (bounds);
    }
    g.setColour (findColour (separatorColourId));
    g.fillRect (context.horizontalLine (true, 0.0f, (float) headerHeight, (float) getWidth()));

    const auto w = getWidth();
    // The margins shrink before the title's width can go negative. At a width of 300, r is 278 and
    // the title starts at 42 with 258 to fill; at 30, r is 8, m1 is 8, m2 is 0 and the title gets
    // no width.
    const auto r = juce::jmax (w - 22, 0);
    const auto m1 = juce::jmin (r, 10);
    const auto m2 = juce::jmin (r - m1, 10);
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> ((float) (22 + (m1 - 14) / 2), 19.0f, 14.0f, 14.0f), juce::RectanglePlacement::centred, 1.0f);
    if (itemModel != nullptr)
    {
        g.setColour (findColour (titleColourId));
        drawApplicationText (g, itemModel->getTitle(), { 22 + m1 + m2, 0, r - m1 - m2, titleBandHeight }, 17, 0.4f);
    }
}

// Draws the line between docked neighbours on top of the content, which would otherwise cover it.
// The first panel in the container has no left neighbour and gets none.
void SidePanelFrame::paintOverChildren (juce::Graphics& g)
{
    if (floats() || itemModel == nullptr || itemModel->isFirstInContainer())
        return;
    UnaliasingContext context (*this);
    g.setColour (findColour (separatorColourId));
    g.fillRect (context.verticalLine (0.0f, 2.0f, (float) getHeight()));
}

void SidePanelFrame::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    if (parent == nullptr || itemModel == nullptr || itemModel->getAttachmentMode() != ResizableItemModel::ModeDetached)
        return;
    // Without saved values the panel opens at the middle of its parent with a height of 300. Its
    // width comes from the model, not from the settings.
    const auto section = getSettingsSection();
    const int x = section.getProperty ("x", parent->getWidth() / 2);
    const int y = section.getProperty ("y", parent->getHeight() / 2);
    const int length = section.getProperty ("length", 300);
    setSize (itemModel->getContentLength(), length);
    detach (x, y, length, false);
    keepInsideAnchor();
}

void SidePanelFrame::attachmentChanged()
{
    refreshEmbeddedListColours();
    if (itemModel != nullptr)
        attachmentName = itemModel->getAttachmentModeName();
    // Restarted so that the bar settles into the new state: shown for good when floating, fading
    // when docked.
    fadeTimer.startTimerHz (30);
    repaint();
}

void SidePanelFrame::mouseEnter (const juce::MouseEvent&) { fadeTimer.startTimerHz (30); }

void SidePanelFrame::mouseExit (const juce::MouseEvent&) { fadeTimer.startTimerHz (30); }

void SidePanelFrame::lookAndFeelChanged() { refreshEmbeddedListColours(); }

// One tick of the fade. A changed scroll position or a pointer on the bar refills the counter;
// otherwise it runs down and the timer stops at 0.
void SidePanelFrame::fadeScrollBar()
{
    auto& bar = contentViewport.getVerticalScrollBar();
    if (const auto position = contentViewport.getViewPositionY(); position != lastViewPosition)
    {
        lastViewPosition = position;
        fadeCounter = fadeTicks;
        bar.setAlpha (1.0f);
    }
    if (bar.isMouseOverOrDragging (true) || floats())
    {
        fadeCounter = fadeTicks;
        bar.setAlpha (1.0f);
        // A floating panel keeps its bar; hovering it is followed by the mouse listener.
        if (floats())
            fadeTimer.stopTimer();
        return;
    }
    if (fadeCounter > 0)
        --fadeCounter;
    // Above 4 the bar stays opaque. From 4 down the alpha is 0.8, 0.6, 0.4, 0.2 and 0.
    if (fadeCounter > fadeSteps - 1)
        return;
    bar.setAlpha ((float) fadeCounter / (float) fadeSteps);
    if (fadeCounter == 0)
        fadeTimer.stopTimer();
}

void SidePanelFrame::restoreViewPosition()
{
    const auto section = getSettingsSection();
    if (section.hasProperty ("viewPosition"))
    {
        contentViewport.restorePosition (section["viewPosition"]);
        // Recorded so that the next fade tick does not take the restored position for a scroll and
        // flash the bar.
        lastViewPosition = contentViewport.getViewPositionY();
    }
}
