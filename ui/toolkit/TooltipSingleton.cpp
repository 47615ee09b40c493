/*
 * Keeps tooltips in a map by key and shows each as a child of the component it is attached to.
 * showTooltip sets a tick count and starts the timer, and tick counts down, repaints during the
 * fade and hides the tip at zero. A tooltip listens to its parent and deletes itself when the
 * parent is deleted, so pointers from getInstance and find must not be kept beyond that.
 */
#include "ui/toolkit/TooltipSingleton.h"

#include "ui/toolkit/UnaliasingContext.h"

#include <map>

namespace
{
constexpr int tickMs = 50;
constexpr int fadingTicks = 4;

struct TooltipRegistry
{
    std::map<int, TooltipSingleton*> tooltips;
    int currentKey = -1;
    TooltipSingleton* current = nullptr;
    int nesting = 0;
};

TooltipRegistry& registry()
{
    static TooltipRegistry instance;
    return instance;
}

// Deletes a tooltip as the registry's current one, forgetting its entry first.
void deleteTooltip (int key, TooltipSingleton* tooltip)
{
    // The entry goes before the object, so a lookup made during destruction cannot return a dying
    // tooltip. Deletions may nest; only the outermost one resets the current fields.
    auto& r = registry();
    ++r.nesting;
    r.currentKey = key;
    r.current = tooltip;
    r.tooltips.erase (key);
    delete tooltip;
    if (--r.nesting == 0)
    {
        r.currentKey = -1;
        r.current = nullptr;
    }
}
} // namespace

TooltipSingleton::TooltipSingleton (int k) : key (k) {}

TooltipSingleton::~TooltipSingleton()
{
    // The parent would otherwise go on calling a deleted listener.
    if (auto* parent = getParentComponent())
        parent->removeComponentListener (this);
}

TooltipSingleton* TooltipSingleton::getInstance (int key)
{
    auto& tooltips = registry().tooltips;
    if (const auto found = tooltips.find (key); found != tooltips.end())
        return found->second;
    auto* tooltip = new TooltipSingleton (key);
    tooltips[key] = tooltip;
    return tooltip;
}

TooltipSingleton* TooltipSingleton::find (int key)
{
    const auto& tooltips = registry().tooltips;
    const auto found = tooltips.find (key);
    return found != tooltips.end() ? found->second : nullptr;
}

void TooltipSingleton::deleteInstance()
{
    auto& r = registry();
    if (r.current != nullptr)
        deleteTooltip (r.current->key, r.current);
    else if (auto* tooltip = find (r.currentKey))
        deleteTooltip (r.currentKey, tooltip);
}

void TooltipSingleton::attachTo (juce::Component& parent)
{
    // Moving to another parent: stop hearing the old one, whose deletion must not delete us.
    if (auto* previous = getParentComponent(); previous != nullptr && previous != &parent)
        previous->removeComponentListener (this);
    parent.addChildComponent (this);
    parent.addComponentListener (this);
    setAlwaysOnTop (true);
    setOpaque (false);
}

void TooltipSingleton::showTooltip (juce::Point<int> p, const juce::String& newText, int durationMs)
{
    // Whole ticks only: 1020 ms gives 20, and less than 50 ms gives 0, which hides the tip at the
    // first tick.
    remainingTicks = durationMs / tickMs;
    text = newText;
    const auto w = juce::Font (15.0f).getStringWidth (text) + 16;
    const auto q = getParentComponent() != nullptr ? getParentComponent()->getScreenPosition() : juce::Point<int>();
    // Converts from screen to parent coordinates, centring the tip on the point and placing it 8
    // below: point (500, 300), parent at (100, 50) and width 80 give x 360, y 258.
    setBounds (p.x - q.x - w / 2, p.y - q.y + 8, w, 18);
    repaint();
    setVisible (true);
    // The fade ticks only while a tip is shown, so an idle window does not wake for it.
    startTimer (tickMs);
}

float TooltipSingleton::getCurrentAlpha() const noexcept
{
    // Dividing by 5 rather than 4 makes the first fading step already visible: 0.8, 0.6, 0.4, 0.2.
    return remainingTicks > fadingTicks ? 1.0f : (float) remainingTicks / 5.0f;
}

void TooltipSingleton::tick()
{
    if (remainingTicks > 0)
        --remainingTicks;
    if (remainingTicks == 0)
        hide();
    else if (remainingTicks <= fadingTicks)
        repaint();
}

void TooltipSingleton::mouseDown (const juce::MouseEvent&)
{
    hide();
}

void TooltipSingleton::hide()
{
    remainingTicks = 0;
    stopTimer();
    setVisible (false);
}

void TooltipSingleton::paint (juce::Graphics& g)
{
    const UnaliasingContext ctx (*this);
    const auto alpha = getCurrentAlpha();
    const auto bounds = ctx.getSnappedLocalBounds();
    g.setColour (findColour (juce::AlertWindow::backgroundColourId).withAlpha (alpha));
    g.fillRoundedRectangle (bounds, 2.0f);
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (alpha));
    g.drawText (text, bounds, juce::Justification::centred, false);
}

void TooltipSingleton::componentBeingDeleted (juce::Component& parent)
{
    // Detaching first means the destructor finds no parent to unregister from. The last call
    // deletes this object, so nothing may follow it.
    parent.removeComponentListener (this);
    parent.removeChildComponent (this);
    deleteTooltip (key, this);
}
