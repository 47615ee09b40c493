// The take list's rows: their titles and the expressiveness shown, and how the selectable list
// stacks rows of different heights and scrolls them.
#include "ui/panels/retakes/TakeList.h"

#include <gtest/gtest.h>

namespace
{
GroupedRetakables::TakeContext takeContext (int32_t id, float expressiveness, bool mixed = false)
{
    GroupedRetakables::TakeContext context;
    context.take = RetakeList::Take (id);
    context.take.expr = expressiveness;
    context.isMixed = mixed;
    return context;
}

TEST (TakeListRows, ShowTheirTakeAndItsExpressiveness)
{
    struct Case
    {
        int32_t id;
        float expressiveness;
        bool global, mixed;
        const char *title, *detail, *sliderText;
    };
    // Expressiveness 1 is the neutral value. Above it the text counts 200 per unit, so 1.5 gives
    // +100; below it 100 per unit, so 0.5 gives -50. A tiny offset such as 1.001 shows as +0 in
    // the detail text yet reads Default on the slider. A mixed take changes the slider text but
    // not the detail.
    const Case cases[] = {
        { 0, 1.0f, true, false, "Global Settings", "", "Default" },
        { 0, 1.0f, false, false, "Default Take", "", "Default" },
        { 3, 1.5f, false, false, "Take 3", "+100", "+100" },
        { 2, 0.0f, false, false, "Take 2", "-100", "-100" },
        { 4, 1.001f, false, false, "Take 4", "+0", "Default" },
        { 5, 0.5f, false, true, "Take 5", "-50", "(multiple)" },
    };
    TakeListContainer list (nullptr, [] { return TakeListContainer::Gathered(); });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        TakeListItem row (list);
        row.updateContent (takeContext (c.id, c.expressiveness, c.mixed), true, c.global);
        EXPECT_EQ (row.getTitle(), c.title);
        EXPECT_EQ (row.getDetailText(), c.detail);
        EXPECT_EQ (row.getSlider().getText(), c.sliderText);
        EXPECT_EQ (row.getLikeButton().isVisible(), ! c.global);
        // The two conversions must undo each other on both sides of 1, where the scale changes.
        EXPECT_NEAR (sliderValueToExpressiveness (expressivenessToSliderValue (c.expressiveness)), c.expressiveness, 1e-6);
    }
}

TEST (TakeListRows, StackByTheirHeightsAndScroll)
{
    TakeListContainer list (nullptr, [] { return TakeListContainer::Gathered(); });
    list.setSize (200, 300);
    EXPECT_EQ (list.getTotalHeight(), 2);
    list.updateContent ({ takeContext (0, 1.0f), takeContext (1, 1.0f), takeContext (2, 1.0f) }, false);
    list.setSelectedIndex (1);
    // A margin of 2, then each row with 2 below it: 24 for a plain row and 60 for the selected
    // one, so 2 + 26 + 62 + 26 = 116.
    EXPECT_EQ (list.getTotalHeight(), 116);
    EXPECT_EQ (list.getItem (1)->getBounds(), juce::Rectangle<int> (2, 28, 196, 60));
    EXPECT_EQ (list.getItem (2)->getY(), 90);
    list.setScrollPosition (30);
    EXPECT_EQ (list.getItem (0)->getY(), -28);
    // No row has index 7, so none is tall and the total falls to 80.
    list.setSelectedIndex (7);
    EXPECT_EQ (list.getTotalHeight(), 2 + 3 * 26);
}
} // namespace
