// The model of one panel of a resizable stack: where it is attached, whether it is collapsed and
// how long its content is. Changes are announced as model events; the layout is saved in and
// restored from value trees. Message thread only.
#pragma once

#include "model/NestedObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ResizableContainerModel;

class ResizableItemModel : public NestedObject
{
public:
    enum AttachmentMode
    {
        ModeTLAttached = 0,
        ModeBRAttached = 1,
        ModeDetached = 2
    };

    struct EventReattachment : juce::Message
    {
        EventReattachment (int oldM, int newM) : oldMode (oldM), newMode (newM) {}
        int32_t oldMode, newMode;
    };
    struct EventCollapseStatusChange : juce::Message
    {
    };
    struct EventContentResized : juce::Message
    {
    };

    explicit ResizableItemModel (int attachmentMode);
    ~ResizableItemModel() override;

    virtual juce::String getTitle() const { return "ResizableItem"; }
    virtual bool isHighlightedWhenCollapsed() const { return false; }
    virtual int getTitleBarHeight() const { return 24; }
    virtual int getMinimumContentLength() const { return 76; }
    virtual bool isClosable() const { return true; }
    virtual juce::PopupMenu getTitleMenu() { return {}; }
    virtual void handleTitleMenuResult (int) {}
    virtual juce::String getTypeName() const { return getTitle(); }
    virtual juce::ValueTree saveState() const;
    virtual void restoreState (const juce::ValueTree& state);

    void setContentLength (int length, bool relayout);
    void setCollapsed (bool collapsed, bool relayout);
    void setAttachmentMode (int mode, bool move);
    void setAttachmentModeByName (const juce::String& name, bool move);
    juce::String getAttachmentModeName() const;
    static int attachmentModeFromName (const juce::String& name);

    int getContentLength() const noexcept { return contentLength; }
    bool isCollapsed() const noexcept { return collapsed; }
    int getAttachmentMode() const noexcept { return attachmentMode; }
    // Title bar plus, unless collapsed, the content.
    int getExtent() const { return getTitleBarHeight() + (collapsed ? 0 : contentLength); }

    // The item's span in its container's coordinates.
    std::pair<int, int> getExtentInContainer() const;
    bool isFirstInContainer() const;
    bool isFirstInBottomRightStack() const;

    // The container that holds this item, or null.
    ResizableContainerModel* getContainer() const;

protected:
    // A container fits its items to its own new length here.
    virtual void contentLengthChanged() {}
    void writeOwnState (juce::ValueTree& state) const;
    void applyOwnState (const juce::ValueTree& state);

    int32_t attachmentMode;
    bool collapsed = false;
    int32_t contentLength = 80;
};
