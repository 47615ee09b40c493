// The order in which tracks are shown, and the name and colour a new track gets.
#include "model/Project.h"

#include "model/ProjectActions.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::vector<int32_t> Project::getDisplayOrders() const
{
    std::vector<int32_t> orders;
    for (const auto& track : tracks)
        orders.push_back (track->dispOrder);
    return orders;
}

void Project::setDisplayOrders (const std::vector<int32_t>& orders)
{
    for (size_t i = 0; i < orders.size() && i < tracks.size(); ++i)
        tracks[i]->dispOrder = orders[i];
    sendEvent (std::make_unique<EventDisplayOrderUpdate>());
}

std::vector<Track*> Project::getTracksInDisplayOrder() const
{
    std::vector<Track*> result;
    for (const auto& track : tracks)
        result.push_back (track.get());
    std::sort (result.begin(), result.end(), [] (const Track* a, const Track* b) { return a->dispOrder < b->dispOrder; });
    return result;
}

// Each order becomes the position of its first occurrence among all orders sorted: equal values
// stay equal and the numbers after them skip (5, 3, 5 become 1, 0, 1).
void Project::normalizeDisplayOrders()
{
    auto sorted = getDisplayOrders();
    std::sort (sorted.begin(), sorted.end());
    for (auto& track : tracks)
        track->dispOrder = (int32_t) (std::lower_bound (sorted.begin(), sorted.end(), track->dispOrder) - sorted.begin());
}

Track* Project::findTrackByDisplayOrder (int32_t displayOrder) const
{
    for (const auto& track : tracks)
        if (track->dispOrder == displayOrder)
            return track.get();
    return nullptr;
}

void Project::placeInDisplayOrder (Track& track)
{
    if (track.dispOrder == -1)
    {
        int32_t highest = -1;
        for (const auto& t : tracks)
            highest = std::max (highest, t->dispOrder);
        track.dispOrder = highest + 1;
        normalizeDisplayOrders();
    }
    else
    {
        // A track put back by undo keeps its place; the ones shown from there on move down.
        for (const auto& t : tracks)
            if (t.get() != &track && t->dispOrder >= track.dispOrder)
                ++t->dispOrder;
    }
    sendEvent (std::make_unique<EventDisplayOrderUpdate>());
}

void Project::setTrackDisplayOrder (int index, int32_t displayOrder, bool undoable)
{
    auto* moved = getTrack (index);
    if (moved == nullptr || moved->dispOrder == displayOrder)
        return;

    const auto old = moved->dispOrder;
    const auto before = getDisplayOrders();
    for (const auto& t : tracks)
    {
        if (displayOrder < old && t->dispOrder >= displayOrder && t->dispOrder < old)
            ++t->dispOrder;
        else if (displayOrder > old && t->dispOrder > old && t->dispOrder <= displayOrder)
            --t->dispOrder;
    }
    moved->dispOrder = displayOrder;
    normalizeDisplayOrders();

    const auto after = getDisplayOrders();
    if (undoable && after != before)
        submitAction (std::make_unique<ActionChangeDisplayOrder> (*this, before, after));
    sendEvent (std::make_unique<EventDisplayOrderUpdate>());
}

//==============================================================================
juce::String Project::makeUniqueTrackName() const
{
    // The numbers taken, gathered once (0 for the bare name): a score of a thousand unnamed
    // tracks names each in a moment.
    const juce::String base ("Unnamed Track");
    std::vector<bool> taken (tracks.size() + 1, false);
    for (const auto& t : tracks)
    {
        if (t->name == base)
            taken[0] = true;
        else if (t->name.startsWith (base + " "))
        {
            const auto digits = t->name.substring (base.length() + 1);
            const auto number = digits.getLargeIntValue();
            if (number > 0 && number < (juce::int64) taken.size() && juce::String (number) == digits)
                taken[(size_t) number] = true;
        }
    }
    const auto free = (size_t) (std::find (taken.begin(), taken.end(), false) - taken.begin());
    return free == 0 ? base : base + " " + juce::String ((juce::int64) free);
}

juce::Colour Project::pickTrackColour() const
{
    static const juce::uint32 palette[] = { 0xff7db235, 0xff4794cb, 0xffd14f5b, 0xffd6bc43 };
    const juce::Colour first (palette[0]);
    if (tracks.empty())
        return first;

    std::vector<float> hues;
    for (const auto& track : tracks)
        hues.push_back (juce::Colour ((juce::uint32) track->dispColor).getHue());
    std::sort (hues.begin(), hues.end());

    // The hues are sorted: only those around the centre (and a margin for rounding) need the test,
    // so that a score of a thousand tracks is coloured in a moment.
    const auto noHueWithin = [&hues] (double centre, double distance) {
        constexpr double margin = 1.0e-9;
        auto h = std::lower_bound (hues.begin(), hues.end(), centre - distance - margin, [] (float hue, double v) { return (double) hue < v; });
        for (; h != hues.end() && (double) *h <= centre + distance + margin; ++h)
            if (std::abs ((double) *h - centre) < distance)
                return false;
        return true;
    };

    for (const auto argb : palette)
        if (noHueWithin (juce::Colour (argb).getHue(), 0.05))
            return juce::Colour (argb);

    const auto withHue = [&first] (float hue) {
        return juce::Colour::fromHSV (hue, first.getSaturation(), first.getBrightness(), 1.0f);
    };

    for (const auto h : hues)
    {
        const float a = h + 0.2f;
        const auto b = std::fmod ((double) a, 1.0);
        if (noHueWithin (a, 0.1) && noHueWithin (b, 0.1))
            return withHue ((float) b);
    }

    // The middle of the widest gap between neighbouring hues on the circle.
    size_t widest = 0;
    float widestGap = -1.0f;
    for (size_t i = 0; i < hues.size(); ++i)
    {
        const auto previous = hues[i == 0 ? hues.size() - 1 : i - 1];
        auto gap = hues[i] - previous;
        if (gap < 0.0f)
            gap += 1.0f;
        if (gap > widestGap)
        {
            widestGap = gap;
            widest = i;
        }
    }

    const auto p = hues[widest == 0 ? hues.size() - 1 : widest - 1];
    auto q = hues[widest];
    if (q < p)
        q += 1.0f;
    auto hue = (p + q) / 2.0f;
    if (hue > 1.0f)
        hue -= 1.0f;
    return withHue (hue);
}
