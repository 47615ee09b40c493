/*
 * Draws a strip of equally wide tabs and a block of word-wrapped text. Painting and clicking both
 * take a tab's extent from tabSpan, so the area that reacts is the area drawn. A click goes
 * through setCurrentTab, which stores the index, tells the listener and repaints. The text block
 * uses one layout routine for measuring and drawing, so a row sized from the measured height fits
 * what is painted.
 */
#include "ui/panels/SectionWidgets.h"

#include "ui/panels/StackingLayoutContainer.h"
#include "ui/toolkit/UnaliasingContext.h"

SectionTabsComponent::SectionTabsComponent (const juce::String& name, const juce::StringArray& names) : juce::Component (name), tabNames (names)
{
    setComponentID ("SectionTabsComponent");
}

// Choosing the current tab again does nothing. The index is stored before the listener is called,
// so the listener already reads the new tab; it must not delete the strip, which is repainted
// afterwards.
void SectionTabsComponent::setCurrentTab (int index, bool notify)
{
    if (index == getCurrentTab())
        return;
    currentIndex = index;
    if (notify && listener != nullptr)
        listener->tabChanged (getName(), index);
    repaint();
}

// Three tabs in a width of 300 give tab 1 the span 100 to 200. The count is raised to at least 1
// to avoid dividing by zero.
juce::Range<float> SectionTabsComponent::tabSpan (int index) const
{
    const auto n = (float) juce::jmax (1, tabNames.size());
    const auto w = (float) getWidth();
    const auto start = (float) index * w / n;
    return { start, juce::jmax ((float) (index + 1) * w / n, start) };
}

void SectionTabsComponent::mouseDown (const juce::MouseEvent& e)
{
    // Spans include their start but not their end, so a click at x = 100 in that example picks tab
    // 1, not tab 0.
    for (int i = 0; i < tabNames.size(); ++i)
        if (const auto span = tabSpan (i); span.getStart() <= e.position.x && e.position.x < span.getEnd())
        {
            setCurrentTab (i, true);
            return;
        }
}

void SectionTabsComponent::paint (juce::Graphics& g)
{
    UnaliasingContext context (*this);
    const auto h = (float) getHeight();
    const auto mouse = getMouseXYRelative().toFloat();
    for (int i = 0; i < tabNames.size(); ++i)
    {
        const auto span = tabSpan (i);
        const juce::Rectangle<float> tab (span.getStart(), 0.0f, span.getLength(), h);
        if (i == getCurrentTab())
        {
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.fillRect (context.snapRectangle (tab, false));
        }
        else if (isMouseOver() && span.getStart() <= mouse.x && mouse.x < span.getEnd() && 0.0f <= mouse.y && mouse.y < h)
        {
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.fillRect (context.snapRectangle (tab, false));
        }
    }
    g.setFont (17.0f);
    // A second pass, so that no tab's fill can cover a divider or a label. The last tab gets no
    // divider.
    for (int i = 0; i < tabNames.size(); ++i)
    {
        const auto span = tabSpan (i);
        if (i + 1 < tabNames.size())
        {
            g.setColour (findColour (StackingLayoutContainer::sectionLineColourId));
            g.fillRect (context.verticalLine (span.getEnd(), 0.0f, h));
        }
        g.setColour (findColour (StackingLayoutContainer::hoverTextColourId));
        // Names are kept untranslated and translated at each paint, so a change of language needs
        // only a repaint.
        g.drawFittedText (juce::translate (tabNames[i]), juce::Rectangle<float> (span.getStart(), 0.0f, span.getLength(), h).toNearestInt(),
                          juce::Justification::centred, 1);
    }
    g.setColour (findColour (StackingLayoutContainer::sectionLineColourId));
    g.fillRect (context.horizontalLine (true, 0.0f, 0.0f, (float) getWidth()));
    g.fillRect (context.horizontalLine (false, 0.0f, h, (float) getWidth()));
}

// Repaints without resizing: an owner that took its row height from getTextHeight has to lay out
// again.
void MultilineLabelComponent::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

juce::TextLayout MultilineLabelComponent::layoutFor (int width) const
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::left);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, juce::Font (16.0f), findColour (juce::Label::textColourId));
    juce::TextLayout layout;
    // A width of 0, as before the first layout, is treated as 1.
    layout.createLayout (attributed, (float) juce::jmax (1, width));
    return layout;
}

// Rounded up, so 37.2 gives 38 and the last line is not cut.
int MultilineLabelComponent::getTextHeight (int width) const { return (int) std::ceil (layoutFor (width).getHeight()); }

void MultilineLabelComponent::paint (juce::Graphics& g) { layoutFor (getWidth()).draw (g, getLocalBounds().toFloat()); }
