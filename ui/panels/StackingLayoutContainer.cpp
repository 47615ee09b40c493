/*
 * Builds the content by appending to a current section: addSection() or selectSection() picks it,
 * addRow() opens a row in it and addComponent() fills that row. Heights travel upwards: a section
 * sizes itself from its rows, the stack hears of it as a component listener, and update() adds the
 * sections up before resized() places them. A stretching section gets its height the other way,
 * from what the others leave over. Collapsing resizes a section in timed steps, so the stack
 * follows the animation. Rows hold plain pointers; the placed components, labels and scroll bars
 * belong to the callers.
 */
#include "ui/panels/StackingLayoutContainer.h"

#include "appmodel/ApplicationSettings.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/panels/SectionWidgets.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
constexpr int defaultGap = 12;
constexpr int titleHeight = 30;
constexpr int sideMargin = 20;
constexpr int componentGap = 8;
constexpr int stretchReserve = 200;
} // namespace

//==============================================================================
StackingLayoutContainer::LabelRow::LabelRow (const juce::String& t, bool isBright) : text (t), bright (isBright) {}

void StackingLayoutContainer::LabelRow::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void StackingLayoutContainer::LabelRow::paint (juce::Graphics& g)
{
    g.setColour (findColour (bright ? brightTextColourId : plainTextColourId));
    g.setFont (16.0f);
    g.drawText (juce::translate (text), getLocalBounds(), juce::Justification::bottomLeft, false);
}

//==============================================================================
StackingLayoutContainer::StackingLayoutContainer (const juce::String& key) : stateKey (key) {}

StackingLayoutContainer::~StackingLayoutContainer()
{
    if (stateKey.isNotEmpty())
        for (auto* section : sections)
            if (section->title.isNotEmpty())
                section->saveState();
    for (int i = sections.size(); --i >= 0;)
        sections.remove (i);
}

// Drops hyphens, halves pairs of spaces and then turns spaces into hyphens. "Defaults - Sing Mode"
// loses its hyphen, which leaves two spaces, and ends as "Defaults-Sing-Mode". Changing this rule
// would orphan state that is already saved.
juce::String StackingLayoutContainer::sectionStateKey (const juce::String& title)
{
    if (title.startsWith ("_"))
        return title;
    auto key = title.removeCharacters ("-");
    juce::String single;
    for (int i = 0; i < key.length(); ++i)
    {
        single << juce::String::charToString (key[i]);
        if (key[i] == ' ' && key[i + 1] == ' ')
            ++i;
    }
    return single.replaceCharacter (' ', '-');
}

// Creates missing nodes on the way, which suits saving. Code that restores state uses
// getChildWithName() instead, so that reading adds no nodes below the panel's section.
juce::ValueTree StackingLayoutContainer::savedSectionState (const juce::String& sectionKey) const
{
    return ApplicationSettings::getInstance()
        .getSidePanelsSection (stateKey)
        .getOrCreateChildWithName ("StackingLayoutContainer", nullptr)
        .getOrCreateChildWithName (sectionKey, nullptr);
}

void StackingLayoutContainer::addSection (const juce::String& title, bool fill, int headerGap)
{
    auto* section = sections.add (new Section (this, title, fill));
    currentSection = section;
    hasStretchSection = hasStretchSection || fill;
    addAndMakeVisible (section);
    section->addComponentListener (this);
    if (headerGap >= 0)
        section->headerGap = headerGap;
    section->updateHeight();

    // Restoring happens before the section has rows. Its open and collapsed heights are then both
    // 30 + 8 = 38, so it takes on the saved state without an animation.
    const auto key = sectionStateKey (title);
    if (stateKey.isNotEmpty() && key.isNotEmpty() && ! key.startsWith ("_"))
    {
        auto panel = ApplicationSettings::getInstance().getSidePanelsSection (stateKey).getChildWithName ("StackingLayoutContainer");
        if (const auto saved = panel.getChildWithName (key); saved.isValid())
            section->setCollapsed (saved.getProperty ("collapsed", false));
    }
    if (! isLayingOut)
        update();
}

// A negative height means the row is measured from its components. A gapBelow of zero or less
// selects the default gap of 12, and fill gives the row the height the section has left over.
void StackingLayoutContainer::addRow (int height, bool fill, int gapBelow, int outset)
{
    jassert (currentSection != nullptr);
    auto* row = currentSection->rows.add (new Section::RowLayout (height, fill, gapBelow > 0 ? gapBelow : -1));
    if (outset > 0)
        row->outset = outset;
    if (fill)
        currentSection->hasFillRow = true;
    currentSection->updateHeight();
}

// Makes the whole section compact, which removes the 8 pixels above its rows. The height is not
// recalculated here; addComponent() with relayout or updateCurrentSection() does that afterwards.
void StackingLayoutContainer::addRowLayout (int height)
{
    jassert (currentSection != nullptr);
    auto* row = currentSection->rows.add (new Section::RowLayout (height, false, -1));
    row->fullWidthWhenTitleHidden = true;
    currentSection->compact = true;
}

// The caller must keep the label alive as long as the row, which stores a plain pointer and asks
// it for its visibility. The new row counts towards the height at the next updateHeight().
std::unique_ptr<StackingLayoutContainer::LabelRow> StackingLayoutContainer::addLabelRow (const juce::String& text, bool bright)
{
    jassert (currentSection != nullptr);
    auto label = std::make_unique<LabelRow> (text, bright);
    auto* row = currentSection->rows.add (new Section::RowLayout (16, false, 6));
    row->place (label.get(), 1.0);
    currentSection->addAndMakeVisible (*label);
    label->addComponentListener (currentSection);
    return label;
}

juce::Component* StackingLayoutContainer::addComponent (juce::Component* component, bool relayout, double widthShare)
{
    jassert (currentSection != nullptr && ! currentSection->rows.isEmpty() && component != nullptr);
    auto* row = currentSection->rows.getLast();
    row->place (component, widthShare);
    currentSection->addAndMakeVisible (component);
    component->addComponentListener (currentSection);

    // The strip does not exist yet when addSection() restores the collapsed flag, so its tab is
    // restored here. Titles beginning with "_" take part as well, because saveState() stores them
    // too.
    if (auto* strip = dynamic_cast<SectionTabsComponent*> (component))
    {
        const auto key = sectionStateKey (currentSection->title);
        if (stateKey.isNotEmpty() && key.isNotEmpty())
        {
            auto panel = ApplicationSettings::getInstance().getSidePanelsSection (stateKey).getChildWithName ("StackingLayoutContainer");
            if (const auto saved = panel.getChildWithName (key); saved.isValid())
                strip->setCurrentTab (saved.getProperty ("tabIndex", 0), true);
        }
        currentSection->tabIndex.referTo (strip->getCurrentTabValue());
        currentSection->hasTabs = true;
    }
    if (relayout)
        currentSection->updateHeight();
    return component;
}

// The bar must outlive the row, whose destructor unregisters from it. It can be added before or
// after the scrolling component: place() also calls setupScrollBarForViewPort(), which does
// nothing until there is a bar.
std::unique_ptr<juce::ScrollBar> StackingLayoutContainer::addRowScrollBar()
{
    jassert (currentSection != nullptr && ! currentSection->rows.isEmpty());
    auto bar = std::make_unique<juce::ScrollBar> (true);
    bar->setSingleStepSize (20.0);
    bar->setAlpha (0.75f);
    auto* row = currentSection->rows.getLast();
    row->scrollBar = bar.get();
    row->setupScrollBarForViewPort();
    currentSection->addAndMakeVisible (*bar);
    currentSection->resized();
    return bar;
}

bool StackingLayoutContainer::selectSection (const juce::String& title)
{
    for (auto* section : sections)
        if (section->title == title)
        {
            currentSection = section;
            return true;
        }
    return false;
}

// Empties the section for refilling. Placed components are detached, not deleted, and the title,
// collapsed flag and header gap remain.
void StackingLayoutContainer::clearCurrentSection (bool relayout)
{
    auto* section = currentSection;
    if (section == nullptr)
        return;
    // Must come before the reset below, which drops the tab value and the hasTabs flag that
    // saveState() reads.
    if (stateKey.isNotEmpty())
        section->saveState();
    for (int i = section->getNumChildComponents(); --i >= 0;)
        if (auto* child = section->getChildComponent (i); child != &section->titleButton)
        {
            child->removeComponentListener (section);
            section->removeChildComponent (child);
        }
    section->rows.clear();
    section->tabIndex.referTo (juce::Value());
    section->hasTabs = false;
    section->hasFillRow = false;
    section->compact = false;
    section->targetHeight = -1;
    section->expandedHeight = 0;
    if (relayout)
    {
        // Sets the natural height directly, since updateHeight() would let an open stretching
        // section keep a larger one.
        if (const auto natural = section->getNaturalHeight(); natural != section->getHeight())
            section->setSize (section->getWidth(), natural);
        else
            section->resized();
    }
}

void StackingLayoutContainer::updateCurrentSection()
{
    if (currentSection != nullptr)
        currentSection->updateHeight();
}

void StackingLayoutContainer::setMinimumHeight (int height)
{
    if (height == minimumHeight)
        return;
    minimumHeight = height;
    update();
}

void StackingLayoutContainer::update()
{
    for (auto* section : sections)
        section->updateHeight();

    int height = 0;
    if (! hasStretchSection)
    {
        for (auto* section : sections)
            if (section->isVisible())
                height += section->getHeight();
    }
    else
    {
        // Take fixed sections of 100 and 80 and an open stretching one with a natural height of
        // 38: 218 + 200 = 418. A minimum of 600 wins and leaves the stretching section 600 - 180 =
        // 420. With a minimum of 300 the stack becomes 418 high and that section gets 238. While
        // it is collapsed the reserve is just 1.
        auto reserve = 1, used = 0, natural = 0;
        for (auto* section : sections)
        {
            if (! section->isVisible())
                continue;
            natural += section->getNaturalHeight();
            if (section->fill)
                reserve = section->collapsed ? reserve : stretchReserve;
            else
                used += section->getHeight();
        }
        height = juce::jmax (minimumHeight, used, reserve + natural);
    }
    // An unchanged size makes setSize() skip resized(), yet the sections may still need new
    // positions.
    if (height == getHeight())
        resized();
    else
        setSize (getWidth(), height);
}

void StackingLayoutContainer::resized()
{
    // Placing the sections can resize them, which would lead back into update() through the
    // listener. The flag holds that off and is reset on leaving.
    const juce::ScopedValueSetter<bool> laying (isLayingOut, true);
    if (hasStretchSection)
    {
        auto remainder = getHeight();
        for (auto* section : sections)
            if (section->isVisible() && ! section->fill)
                remainder -= section->getHeight();
        // The first stretching section gets what the others leave. If it is collapsed the height
        // is merely stored, as the target for opening a section with a fill row.
        for (auto* section : sections)
            if (section->fill)
            {
                if (! section->collapsed)
                    section->animateTo (remainder);
                section->expandedHeight = remainder;
                break;
            }
    }
    int y = 0;
    for (auto* section : sections)
        if (section->isVisible())
        {
            section->setBounds (0, y, getWidth(), section->getHeight());
            y += section->getHeight();
        }
}

void StackingLayoutContainer::componentVisibilityChanged (juce::Component&) { update(); }

void StackingLayoutContainer::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && ! isLayingOut)
        update();
}

//==============================================================================
void StackingLayoutContainer::Section::TitleButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    g.setColour (findColour (isHighlighted ? hoverTextColourId : brightTextColourId));
    g.setFont (18.0f);
    g.drawText (juce::translate (getName()), 0, 0, getWidth(), juce::jmin (26, getHeight()), juce::Justification::bottomLeft, false);
}

// titleButton takes its name from the member title because t has already been moved from. This
// relies on title being declared before titleButton in the class.
StackingLayoutContainer::Section::Section (StackingLayoutContainer* o, juce::String t, bool isFill)
    : owner (o), title (std::move (t)), titleButton (title), fill (isFill)
{
    if (! titleHidden())
        addAndMakeVisible (titleButton);
    titleButton.onClick = [this] { setCollapsed (! collapsed); };
    usageReporter = std::make_unique<MouseEventCollector> (this, true);
    usageReporter->onMouseUp = [this] (const juce::MouseEvent&) {
        SessionAnalytics::getInstance().logSidePanelOperation (owner->getStateKey(), title);
    };
    updateHeight();
}

StackingLayoutContainer::Section::~Section()
{
    for (auto* child : getChildren())
        child->removeComponentListener (this);
}

int StackingLayoutContainer::Section::rowHeightOf (const RowLayout& row) const
{
    if (row.height >= 0)
        return row.height;
    // The tallest component decides. A multiline label counts with the height its text needs at
    // the label's current width.
    auto tallest = 0;
    for (auto* c : row.components)
        if (auto* text = dynamic_cast<MultilineLabelComponent*> (c))
            tallest = juce::jmax (tallest, text->getTextHeight (c->getWidth()));
        else
            tallest = juce::jmax (tallest, c->getHeight());
    return tallest;
}

// Leaves out fill rows, whose height follows from the section's. Rows of 16 with gap 6, 24 with
// the default gap and 24 with gap 6 give 8 + 22 + 36 + 30 + 12 = 108. Under a 30 pixel title that
// makes 138, and 38 when collapsed.
int StackingLayoutContainer::Section::contentPart() const
{
    auto content = compact ? 0 : 8;
    if (collapsed)
        return content;
    for (auto* row : rows)
        if (row->hasVisibleComponent() && ! row->fill)
            content += rowHeightOf (*row) + (row->gapBelow < 0 ? defaultGap : row->gapBelow);
    return content + (rows.isEmpty() ? 0 : defaultGap);
}

int StackingLayoutContainer::Section::getNaturalHeight() const
{
    const auto header = compact && titleHidden() ? 0 : titleHidden() ? headerGap : titleHeight;
    return header + contentPart();
}

// Must agree with the header and top padding used by getNaturalHeight(), or the rows would not fit
// that height.
int StackingLayoutContainer::Section::rowsStart() const
{
    if (compact)
        return titleHidden() ? 0 : titleHeight;
    return titleHidden() ? headerGap + 8 : titleHeight + 8;
}

void StackingLayoutContainer::Section::updateHeight()
{
    // While the height differs from its target, just the target is moved; setting the size here
    // would make the animation jump.
    if (isAnimating())
    {
        targetHeight = getNaturalHeight();
        return;
    }
    const auto natural = getNaturalHeight();
    // The stack gives a stretching section its height; only its content may ask for more.
    if (hasFillRow || (fill && ! collapsed && getHeight() >= natural))
    {
        resized();
        return;
    }
    if (natural == getHeight())
        resized();
    else
        setSize (getWidth(), natural);
}

void StackingLayoutContainer::Section::animateTo (int height)
{
    targetHeight = height;
    if (isAnimating())
        startTimerHz (60);
}

void StackingLayoutContainer::Section::setCollapsed (bool shouldCollapse)
{
    if (shouldCollapse == collapsed)
        return;
    // The flag must change before getNaturalHeight() reads it. A section with a fill row cannot
    // derive its open height from its rows, so it uses the one stored by the stack's resized().
    collapsed = shouldCollapse;
    animateTo (! collapsed && hasFillRow ? expandedHeight : getNaturalHeight());
}

void StackingLayoutContainer::Section::timerCallback()
{
    if (! isAnimating())
    {
        stopTimer();
        return;
    }
    const auto h = getHeight();
    // Covers 30 percent of the remaining way plus one pixel, so it slows down but cannot stall
    // when the 30 percent round to nothing. From 138 to 38 it goes to 107, then 85. Shrinking from
    // 39 to 38 lands on 37 and comes back in the next step.
    auto next = (int) ((double) (targetHeight - h) * 0.3 + (double) h);
    next += targetHeight > h ? 1 : -1;
    setSize (getWidth(), next);
}

void StackingLayoutContainer::Section::saveState()
{
    if (owner == nullptr || owner->stateKey.isEmpty())
        return;
    const auto key = sectionStateKey (title);
    if (key.isEmpty())
        return;
    auto state = owner->savedSectionState (key);
    state.setProperty ("collapsed", collapsed, nullptr);
    // Without a tab strip, an index saved earlier is left as it is.
    if (hasTabs)
        state.setProperty ("tabIndex", (int) tabIndex.getValue(), nullptr);
}

// Before the first row this sets the header gap, afterwards the gap and outset of the last row,
// where values of zero or less change nothing.
void StackingLayoutContainer::Section::setSpacing (int gapBelow, int outset)
{
    if (rows.isEmpty())
        headerGap = gapBelow;
    else
    {
        if (gapBelow > 0)
            rows.getLast()->gapBelow = gapBelow;
        if (outset > 0)
            rows.getLast()->outset = outset;
    }
    updateHeight();
}

void StackingLayoutContainer::Section::paint (juce::Graphics& g)
{
    UnaliasingContext context (*this);
    g.setColour (findColour (sectionLineColourId));
    g.fillRect (context.horizontalLine (false, 0.0f, (float) getHeight(), (float) getWidth()));
}

void StackingLayoutContainer::Section::resized()
{
    const auto w = getWidth();
    const auto cw = juce::jmax (0, w - 2 * sideMargin);
    const auto left = sideMargin;
    if (! titleHidden())
        titleButton.setBounds (left, 0, cw, titleHeight);

    const auto start = rowsStart();
    auto y = start;
    // The space for fill rows, which contentPart() leaves out. At a height of 400, with a title
    // and a single fill row, it is 400 - 38 - 20 = 342.
    auto fillRowHeight = juce::jmax (0, getHeight() - start - contentPart());
    for (auto* row : rows)
    {
        if (! row->hasVisibleComponent())
            continue;
        // The first visible fill row takes the whole space, and the exchange leaves 0 for a second
        // one.
        const auto hr = row->fill ? std::exchange (fillRowHeight, 0) : rowHeightOf (*row);
        juce::Rectangle<int> area;
        if (row->fullWidthWhenTitleHidden && titleHidden())
            area = { 0, y, w, hr };
        else
            area = { left - row->outset, y, juce::jmax (0, cw + 2 * row->outset), juce::jmax (0, hr) };

        // In a section 300 wide the area runs from 20 to 280. Two equal shares get (260 - 8) / 2 =
        // 126 each: 20 to 146 and 154 to 280. Hidden components still take up their share.
        const auto n = row->components.size();
        const auto avail = (double) (area.getWidth() - componentGap * (n - 1));
        auto x = (double) area.getX();
        for (int i = 0; i < n; ++i)
        {
            const auto share = juce::isPositiveAndBelow (i, row->shares.size()) ? row->shares[i] : 0.0;
            const auto end = x + (row->totalShare > 0.0 ? share / row->totalShare * avail : 0.0);
            // Both edges are rounded from the exact running position, so rounding errors do not
            // add up along the row.
            const auto l = (int) UnaliasingContext::nearest (x), r = (int) UnaliasingContext::nearest (end);
            row->components[i]->setBounds (l, area.getY(), r - l, area.getHeight());
            x = end + componentGap;
        }
        if (row->scrollBar != nullptr)
            row->scrollBar->setBounds (area.getRight() + 2, area.getY(), 10, area.getHeight());
        y += hr + (row->gapBelow < 0 ? defaultGap : row->gapBelow);
    }
}

void StackingLayoutContainer::Section::componentVisibilityChanged (juce::Component&) { updateHeight(); }

//==============================================================================
StackingLayoutContainer::Section::RowLayout::RowLayout (int h, bool isFill, int gap) : height (h), gapBelow (gap), fill (isFill) {}

// The scrolling component and the bar may live on, so the row withdraws its listeners and the
// callback that captures it.
StackingLayoutContainer::Section::RowLayout::~RowLayout()
{
    cancelPendingUpdate();
    if (viewport != nullptr)
        viewport->removeComponentListener (this);
    if (viewedComponent != nullptr)
        viewedComponent->removeComponentListener (this);
    if (scrollableComponent != nullptr)
    {
        scrollableComponent->removeComponentListener (this);
        scrollableComponent->removeMouseListener (this);
        scrollable->onContentChanged = [] {};
    }
    if (scrollBar != nullptr)
        scrollBar->removeListener (this);
}

bool StackingLayoutContainer::Section::RowLayout::hasVisibleComponent() const
{
    for (auto* c : components)
        if (c->isVisible())
            return true;
    return false;
}

// Also looks for something the row's scroll bar can follow: a viewport, the one inside a list box,
// or a VerticalScrollable. The first of either kind stays in use.
void StackingLayoutContainer::Section::RowLayout::place (juce::Component* component, double share)
{
    components.add (component);
    shares.add (share);
    totalShare += share;
    if (viewport == nullptr)
    {
        if (auto* v = dynamic_cast<juce::Viewport*> (component))
            viewport = v;
        else if (auto* list = dynamic_cast<juce::ListBox*> (component))
            viewport = list->getViewport();
        if (viewport != nullptr)
            setupScrollBarForViewPort();
    }
    if (scrollable == nullptr)
        if (auto* s = dynamic_cast<VerticalScrollable*> (component))
        {
            scrollable = s;
            scrollableComponent = component;
            setupScrollBarForViewPort();
        }
}

// Can run more than once for a row, from place() and addRowScrollBar(); connected makes sure the
// bar gets its listener once.
void StackingLayoutContainer::Section::RowLayout::setupScrollBarForViewPort()
{
    if (scrollBar == nullptr)
        return;
    if (viewport != nullptr)
    {
        viewport->addComponentListener (this);
        if ((viewedComponent = viewport->getViewedComponent()) != nullptr)
            viewedComponent->addComponentListener (this);
        // Hides the viewport's own bars but still allows vertical scrolling, which the external
        // bar now drives.
        viewport->setScrollBarsShown (false, false, true, false);
    }
    if (scrollable != nullptr)
    {
        scrollableComponent->addComponentListener (this);
        scrollableComponent->addMouseListener (this, true);
        scrollable->onContentChanged = [this] { triggerAsyncUpdate(); };
    }
    if (! connected)
        scrollBar->addListener (this);
    connected = true;
    triggerAsyncUpdate();
}

// Changes other than the viewport's own are deferred, so several merge into one refresh that runs
// after the viewport has updated its bar.
void StackingLayoutContainer::Section::RowLayout::componentMovedOrResized (juce::Component& c, bool, bool)
{
    if (&c == viewport)
        refreshScrollBarNow();
    else
        triggerAsyncUpdate();
}

// Once either the viewport or its content is deleted, the row lets go of both.
void StackingLayoutContainer::Section::RowLayout::componentBeingDeleted (juce::Component& c)
{
    if (&c == viewedComponent || &c == viewport)
    {
        if (viewport != nullptr && &c != viewport)
            viewport->removeComponentListener (this);
        viewedComponent = nullptr;
        viewport = nullptr;
    }
    if (&c == scrollableComponent)
    {
        scrollableComponent = nullptr;
        scrollable = nullptr;
    }
}

// The bar answers the wheel through scrollBarMoved(), so wheel and dragging take the same path to
// the component.
void StackingLayoutContainer::Section::RowLayout::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (scrollBar != nullptr && scrollableComponent != nullptr
        && (e.eventComponent == scrollableComponent || scrollableComponent->isParentOf (e.eventComponent)))
        scrollBar->mouseWheelMove (e, wheel);
}

void StackingLayoutContainer::Section::RowLayout::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    if (viewport != nullptr)
        viewport->setViewPosition (0, (int) newRangeStart);
    if (scrollable != nullptr)
        scrollable->setScrollPosition ((int) newRangeStart);
}

void StackingLayoutContainer::Section::RowLayout::handleAsyncUpdate() { refreshScrollBarNow(); }

void StackingLayoutContainer::Section::RowLayout::refreshScrollBarNow()
{
    if (scrollBar == nullptr)
        return;
    if (viewport != nullptr)
    {
        auto& own = viewport->getVerticalScrollBar();
        // No notification: the viewport already holds this position, and an echo would set it
        // again.
        scrollBar->setRangeLimits (own.getRangeLimit(), juce::dontSendNotification);
        scrollBar->setCurrentRange (own.getCurrentRange(), juce::dontSendNotification);
    }
    if (scrollable != nullptr && scrollableComponent != nullptr)
    {
        // The thumb spans the visible part: a total of 900, a height of 300 and a position of 150
        // give limits of 0 to 900 and a thumb from 150 to 450.
        const auto start = scrollable->getScrollPosition();
        scrollBar->setRangeLimits (0.0, (double) scrollable->getTotalHeight(), juce::dontSendNotification);
        scrollBar->setCurrentRange (start, juce::jmax (start, start + scrollableComponent->getHeight()) - start, juce::sendNotificationAsync);
    }
}
