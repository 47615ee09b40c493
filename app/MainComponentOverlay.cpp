/*
 * Computes and paints thin rectangles over the main component: in one mode the line at the main
 * area's views, in the other the bands for the reinsertion hints. update() builds a fresh list for
 * its mode, drops rectangles without area and compares the rest with the stored list. Only a
 * difference is stored and repainted; paint() fills what is stored and computes nothing. A changed
 * layout or hint range therefore shows only after the next update().
 */
#include "app/MainComponentOverlay.h"

#include "appmodel/ApplicationUIModel.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
enum OverlayColourIds : int
{
    reinsertionHintFill = 0x0FF0B002,
    separatorLine = 0x0FF40001,
    mainAreaSeparatorLine = 0x0FF20002
};

// The line above the last view is drawn only while that view is taller than this (collapsed, it
// shows no more than its title bar).
constexpr int minimumSeparatedHeight = 50;

// The span [start, end) grown by a pixel each way and moved inside [0, limit), or the whole
// limit when it is longer.
juce::Range<float> bandInside (std::pair<int, int> range, float limit)
{
    // With a limit of 100, (0, 10) grows to [-1, 11) and is moved to [0, 12), keeping its length
    // of 12. (0, 99) grows to a length of 101 and becomes the whole [0, 100).
    const auto band = juce::Range<float> ((float) range.first - 1.0f, (float) range.second + 1.0f);
    return band.getLength() >= limit ? juce::Range<float> (0.0f, limit) : juce::Range<float> (0.0f, limit).constrainRange (band);
}
} // namespace

MainComponent::OverlayComponent::OverlayComponent (MainComponent& mainComponent, bool isHintOverlay)
    : owner (mainComponent), isHint (isHintOverlay)
{
    setInterceptsMouseClicks (false, false);
}

std::vector<juce::Rectangle<float>> MainComponent::OverlayComponent::computeSeparators() const
{
    const UnaliasingContext context (*this);
    std::vector<juce::Rectangle<float>> lines;
    const auto& area = owner.getMainArea();
    if (! area.empty() && area.back() != nullptr && area.front() != nullptr && area.back()->getHeight() > minimumSeparatedHeight)
    {
        const auto* last = area.back();
        lines.push_back (context.horizontalLine (false, (float) last->getX(), (float) area.front()->getY(), (float) last->getWidth()));
    }
    return lines;
}

std::vector<juce::Rectangle<float>> MainComponent::OverlayComponent::computeHints() const
{
    const UnaliasingContext context (*this);
    std::vector<juce::Rectangle<float>> bands;
    const auto range = owner.getApplicationModel()->getUIModel().getReinsertionHintRange();
    // A range whose ends are equal means there is no hint, so no band is made.
    if (range.second > range.first)
    {
        const auto vertical = bandInside (range, (float) getHeight());
        auto horizontal = getLocalBounds().toFloat();
        // The band is as wide as the arrangement view while there is one, otherwise as wide as the
        // overlay.
        if (const auto* arrangement = owner.getArrangementView())
            horizontal = arrangement->getBounds().toFloat();
        bands.push_back (context.snapRectangle ({ horizontal.getX(), vertical.getStart(), horizontal.getWidth(), vertical.getLength() }, false));
    }
    // Side panels are docked across: their band is vertical, the window's full height.
    const auto docks = owner.getApplicationModel()->getUIModel().getSidePanelContainer().getReinsertionHintRange();
    if (docks.second > docks.first)
    {
        const auto across = bandInside (docks, (float) getWidth());
        bands.push_back (context.snapRectangle ({ across.getStart(), 0.0f, across.getLength(), (float) getHeight() }, false));
    }
    return bands;
}

void MainComponent::OverlayComponent::update()
{
    auto fresh = isHint ? computeHints() : computeSeparators();
    fresh.erase (std::remove_if (fresh.begin(), fresh.end(), [] (const auto& r) { return r.getWidth() <= 0.0f || r.getHeight() <= 0.0f; }),
                 fresh.end());
    if (fresh == rectangles)
        return;
    // After the swap fresh holds the old rectangles, so the loop repaints both where they were and
    // where they are now. The extra pixel makes up for rounding: a span of 10.4 to 12.4 alone
    // would round to 10 to 12, but grown it becomes 9 to 13.
    std::swap (fresh, rectangles);
    for (const auto* list : { &fresh, &rectangles })
        for (const auto& r : *list)
            repaint (r.expanded (1.0f).toNearestInt());
}

void MainComponent::OverlayComponent::paint (juce::Graphics& g)
{
    for (size_t i = 0; i < rectangles.size(); ++i)
    {
        const auto last = i + 1 == rectangles.size();
        g.setColour (findColour (isHint ? reinsertionHintFill : last ? mainAreaSeparatorLine : separatorLine));
        g.fillRect (rectangles[i]);
    }
}
