// The frame of every side panel: a 50-pixel header with the kind's icon and title that drags the
// panel to another dock place or out into a floating panel, a scrolling content area whose
// scroll bar fades when idle and whose position survives rebuilds and closing, the placement
// saved per panel kind, and the entry points through which the main component hands model events
// to the panel. Controls inside take the side-panel colours of the theme. Message thread only.
#pragma once

#include "model/ObjectPath.h"
#include "appmodel/panels/SidePanelItemModel.h"
#include "ui/toolkit/DetachablePanel.h"
#include "ui/toolkit/FunctionalTimer.h"
#include "ui/toolkit/ReinsertionDragArea.h"
#include "ui/toolkit/ThemeSurfaces.h"
#include "editing/viewmodels/FunctionalAsyncUpdater.h"

class ApplicationModel;

class SidePanelFrame : public DetachablePanel, public SidePanelFrameSurface
{
public:
    enum ColourIds
    {
        dockedBackgroundColourId = 0x0FF31001,
        floatingBackgroundColourId = 0x0FF31002,
        separatorColourId = 0x0FF31003,
        titleColourId = 0x0FF31004,
        iconColourId = 0x0FF31005,
        dummyColourId = 0x0FF31006,
        listBackgroundColourId = 0x0FF31007,
        rowOverlayColourId = 0x0FF31008
    };

    static constexpr int headerHeight = 50;

    // A list shown inside a panel; it takes its colours from the frame it is registered with.
    class EmbeddedListBase
    {
    public:
        EmbeddedListBase() = default;
        virtual void refreshColours();
        juce::Colour getListBackgroundColour() const;
        juce::Colour getRowBackgroundColour() const;

    protected:
        ~EmbeddedListBase();

    private:
        friend class SidePanelFrame;
        juce::Component::SafePointer<juce::Component> frame;
    };

    // The content area. The user's last scroll position holds through every rebuild or resize of
    // the content until the user scrolls again.
    class StatefulScrollViewport : public juce::Viewport
    {
    public:
        StatefulScrollViewport();
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void visibleAreaChanged (const juce::Rectangle<int>&) override;
        void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        // Shows the content from this offset and keeps it there as if the user had scrolled.
        void restorePosition (int position);

        std::function<void()> onUserScroll = [] {};

    private:
        bool isPointerOnScrollBar();
        bool locked = false;
        int wantedPosition = 0;
        FunctionalAsyncUpdater relock;
    };

    // A filler in the panel's dark control colour.
    class DummyComponent : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    explicit SidePanelFrame (SidePanelItemModel* itemModel);
    ~SidePanelFrame() override;

    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void attachmentChanged() override;
    // Also heard from the content's scroll bar: hovering it shows the bar.
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    virtual void handleMessageItemModel (ObjectPath, const juce::Message&) {}
    virtual void handleMessageArrangementModel (ObjectPath, const juce::Message&) {}
    virtual void handleMessageEditorModel (ObjectPath, const juce::Message&) {}
    // Events of the settings and of the application model; a change of the interface language
    // refreshes the content.
    virtual void handleMessageSettings (ObjectPath, const juce::Message&);
    virtual void handleMessageProject (ObjectPath, const juce::Message&) {}
    // Rebuilds the panel's texts and values from the models.
    virtual void updateContent() {}

    juce::Rectangle<int> getContentArea() const;
    void registerEmbeddedList (EmbeddedListBase* list);

    SidePanelItemModel* getItemModel() const noexcept { return itemModel; }
    const juce::String& getPanelId() const noexcept { return panelId; }
    StatefulScrollViewport& getContentViewport() noexcept { return contentViewport; }
    ReinsertionDragArea& getDragArea() noexcept { return dragArea; }
    // The panel kind's section of the settings: "UILayout" / "SidePanels" / panel id.
    juce::ValueTree getSettingsSection() const;

protected:
    SidePanelItemModel* itemModel;
    ApplicationModel* applicationModel;

private:
    void fadeScrollBar();
    void restoreViewPosition();
    void refreshEmbeddedListColours();
    bool floats() const;

    StatefulScrollViewport contentViewport;
    juce::String panelId;
    juce::String attachmentName;
    ReinsertionDragArea dragArea;
    std::unique_ptr<juce::Drawable> icon;
    juce::Array<EmbeddedListBase*> embeddedLists;
    int fadeCounter = 0;
    int lastViewPosition = 0;
    FunctionalTimer fadeTimer;
    FunctionalAsyncUpdater viewRestorer;
};
