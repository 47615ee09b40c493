// The content of a side panel: a vertical stack of titled, collapsible sections, each a list of
// rows that place components side by side by width shares. Sections collapse and expand with a
// short animation, one section may stretch to fill the panel's visible height, a row may keep an
// external scroll bar in step with a scrolling component placed in it, and each panel remembers
// which sections are collapsed and which tab of a section is chosen. Text editors of its
// sections take the side-panel colours of the theme. Message thread only.
#pragma once

#include "ui/toolkit/ThemeSurfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MouseEventCollector;
class SectionTabsComponent;

class StackingLayoutContainer : public juce::Component, public juce::ComponentListener, public StackingSectionSurface
{
public:
    enum ColourIds
    {
        sectionLineColourId = 0x0FF32001,
        brightTextColourId = 0x0FF32002,
        hoverTextColourId = 0x0FF32003,
        plainTextColourId = 0x0FF32004
    };

    // A component that scrolls its own content, kept in step with a row's scroll bar.
    class VerticalScrollable
    {
    public:
        virtual ~VerticalScrollable() = default;
        virtual int getTotalHeight() = 0;
        virtual void setScrollPosition (int position) = 0;
        virtual int getScrollPosition() = 0;
        // Called by the implementing component when its total height changes.
        std::function<void()> onContentChanged = [] {};
    };

    // One line of text in a row of its own; bright for headings.
    class LabelRow : public juce::Component
    {
    public:
        LabelRow (const juce::String& text, bool bright);
        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept { return text; }
        void paint (juce::Graphics&) override;

    private:
        juce::String text;
        bool bright;
    };

    class Section;

    explicit StackingLayoutContainer (const juce::String& stateKey);
    ~StackingLayoutContainer() override;

    void addSection (const juce::String& title, bool fill, int headerGap);
    void addRow (int height, bool fill, int gapBelow, int outset);
    void addRowLayout (int height);
    std::unique_ptr<LabelRow> addLabelRow (const juce::String& text, bool bright);
    juce::Component* addComponent (juce::Component* component, bool relayout, double widthShare);
    std::unique_ptr<juce::ScrollBar> addRowScrollBar();
    bool selectSection (const juce::String& title);
    void clearCurrentSection (bool relayout);
    void updateCurrentSection();
    void setMinimumHeight (int height);

    void resized() override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    int getNumSections() const noexcept { return sections.size(); }
    Section* getSection (int index) const noexcept { return sections[index]; }
    Section* getCurrentSection() const noexcept { return currentSection; }
    const juce::String& getStateKey() const noexcept { return stateKey; }

    // The key under which a section titled so keeps its state.
    static juce::String sectionStateKey (const juce::String& title);
    // Titles that are empty or begin with "_" show no title and cannot be collapsed.
    static bool isHiddenTitle (const juce::String& title) { return title.isEmpty() || title.startsWith ("_"); }

private:
    friend class Section;
    void update();
    juce::ValueTree savedSectionState (const juce::String& sectionKey) const;

    juce::OwnedArray<Section> sections;
    Section* currentSection = nullptr;
    juce::String stateKey;
    bool hasStretchSection = false;
    bool isLayingOut = false;
    int minimumHeight = 0;
};

class StackingLayoutContainer::Section : public juce::Component, public juce::ComponentListener, private juce::Timer
{
public:
    class RowLayout;

    Section (StackingLayoutContainer* owner, juce::String title, bool fill);
    ~Section() override;

    int getNaturalHeight() const;
    void updateHeight();
    void setCollapsed (bool shouldCollapse);
    void saveState();
    void setSpacing (int gapBelow, int outset);

    bool isCollapsed() const noexcept { return collapsed; }
    bool isFill() const noexcept { return fill; }
    bool isAnimating() const noexcept { return targetHeight >= 1 && targetHeight != getHeight(); }
    const juce::String& getTitle() const noexcept { return title; }
    juce::Button& getTitleButton() noexcept { return titleButton; }
    int getNumRows() const noexcept { return rows.size(); }
    RowLayout* getRow (int index) const noexcept { return rows[index]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component&) override;

private:
    friend class StackingLayoutContainer;
    class TitleButton : public juce::Button
    {
    public:
        explicit TitleButton (const juce::String& name) : juce::Button (name) {}
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    void timerCallback() override;
    void animateTo (int height);
    int rowHeightOf (const RowLayout& row) const;
    int contentPart() const;
    int rowsStart() const;
    bool titleHidden() const { return isHiddenTitle (title); }

    StackingLayoutContainer* owner;
    juce::OwnedArray<RowLayout> rows;
    juce::String title;
    TitleButton titleButton;
    bool collapsed = false;
    bool fill;
    bool hasFillRow = false;
    bool compact = false;
    int headerGap = 12;
    // The chosen tab of the section's tab strip, kept when the strip is deleted before the stack.
    juce::Value tabIndex;
    bool hasTabs = false;
    int targetHeight = -1;
    int expandedHeight = 0;
    // Reports every mouse release inside the section to the usage analytics.
    std::unique_ptr<MouseEventCollector> usageReporter;
};

class StackingLayoutContainer::Section::RowLayout : private juce::ComponentListener,
                                                    private juce::AsyncUpdater,
                                                    private juce::ScrollBar::Listener,
                                                    private juce::MouseListener
{
public:
    RowLayout (int height, bool fill, int gapBelow);
    ~RowLayout() override;

    void place (juce::Component* component, double share);
    void setupScrollBarForViewPort();
    bool hasVisibleComponent() const;

    juce::ScrollBar* scrollBar = nullptr;
    int height;
    int gapBelow;
    int outset = 0;
    bool fill;
    bool fullWidthWhenTitleHidden = false;
    juce::Array<juce::Component*> components;
    juce::Array<double> shares;
    double totalShare = 0.0;
    juce::Viewport* viewport = nullptr;
    VerticalScrollable* scrollable = nullptr;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void handleAsyncUpdate() override;
    void refreshScrollBarNow();

    juce::Component* viewedComponent = nullptr;
    juce::Component* scrollableComponent = nullptr;
    bool connected = false;
};
