// Small widgets made to sit in the rows of a side panel's sections: a tab strip whose chosen tab
// the section remembers, word-wrapped text whose height follows its width, and a listener that
// hands a component's mouse releases to a function. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SectionTabsComponent : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void tabChanged (const juce::String& name, int index) = 0;
    };

    SectionTabsComponent (const juce::String& name, const juce::StringArray& tabNames);

    void setCurrentTab (int index, bool notify);
    int getCurrentTab() const { return (int) currentIndex.getValue(); }
    // Shared with whoever keeps the strip's choice, and outlives the strip there.
    juce::Value& getCurrentTabValue() noexcept { return currentIndex; }
    void setListener (Listener* l) noexcept { listener = l; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

private:
    juce::Range<float> tabSpan (int index) const;

    juce::StringArray tabNames;
    juce::Value currentIndex { juce::var (0) };
    Listener* listener = nullptr;
};

class MultilineLabelComponent : public juce::Component
{
public:
    explicit MultilineLabelComponent (const juce::String& text = {}) : text (text) {}

    void setText (const juce::String& newText);
    // The height of the text wrapped at the given width.
    int getTextHeight (int width) const;
    void paint (juce::Graphics&) override;

private:
    juce::TextLayout layoutFor (int width) const;
    juce::String text;
};

// Hears the mouse releases of a component (and of all its nested children when asked to).
class MouseEventCollector : private juce::MouseListener
{
public:
    MouseEventCollector (juce::Component* component, bool includeChildren) : target (component)
    {
        target->addMouseListener (this, includeChildren);
    }
    ~MouseEventCollector() override
    {
        if (target != nullptr)
            target->removeMouseListener (this);
    }

    std::function<void (const juce::MouseEvent&)> onMouseUp = [] (const juce::MouseEvent&) {};

private:
    void mouseUp (const juce::MouseEvent& e) override { onMouseUp (e); }

    juce::Component::SafePointer<juce::Component> target;
};
