/*
 * Tests the toolkit's caches, the status bar and the shared tooltip without waiting for real time
 * to pass. The typeface cache wraps a CountingTypeface, whose counters show which requests were
 * answered from the cache and which went through. The status bar gets messages stamped in the
 * past, and the tooltip is advanced by calling tick by hand. Tooltips live under a number and go
 * away with the component they are attached to, so each tooltip test uses its own number and ends
 * with that component destroyed.
 */
#include "ui/toolkit/LruCache.h"
#include "ui/toolkit/StatusBar.h"
#include "ui/toolkit/TooltipSingleton.h"
#include "ui/toolkit/TypefaceCache.h"

#include "ToolkitTestSupport.h"

namespace status_tests
{
// Counts what the cache asks the typeface it wraps.
struct CountingTypeface : juce::Typeface
{
    explicit CountingTypeface (juce::Typeface::Ptr inner) : juce::Typeface (inner->getName(), inner->getStyle()), wrapped (inner) {}
    float getAscent() const override { return wrapped->getAscent(); }
    float getDescent() const override { return wrapped->getDescent(); }
    float getHeightToPointsFactor() const override { return wrapped->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& t) override { ++widthCalls; return wrapped->getStringWidth (t); }
    void getGlyphPositions (const juce::String& t, juce::Array<int>& g, juce::Array<float>& x) override { wrapped->getGlyphPositions (t, g, x); }
    // Counts the request before looking at the glyph, so failed ones are counted too. A negative
    // glyph plays the part of one without an outline.
    bool getOutlineForGlyph (int glyph, juce::Path& p) override
    {
        ++outlineCalls;
        return glyph >= 0 && wrapped->getOutlineForGlyph (glyph, p);
    }
    juce::EdgeTable* getEdgeTableForGlyph (int, const juce::AffineTransform&, float) override { return nullptr; }
    bool isHinted() const override { return false; }

    juce::Typeface::Ptr wrapped;
    int widthCalls = 0, outlineCalls = 0;
};
} // namespace status_tests

using namespace status_tests;

TEST (LruCache, EvictsTheEntryUsedLeastRecently)
{
    LruCache<int, int> cache (3);
    cache.store (1, 10);
    cache.store (2, 20);
    cache.store (3, 30);
    // find also marks an entry as used: without this lookup 1 would be the oldest and would be
    // dropped in place of 2 when 4 arrives.
    EXPECT_EQ (cache.find (1), 10);
    cache.store (4, 40);
    EXPECT_TRUE (cache.contains (1)) << "looked up just before";
    EXPECT_FALSE (cache.contains (2));
    // Storing under a key already present replaces its value and evicts nothing, so the size stays
    // at 3.
    cache.store (3, 33);
    EXPECT_EQ (cache.find (3), 33);
    EXPECT_EQ (cache.getSize(), 3u);
}

TEST (TypefaceCache, CachesWidthsAndOutlinesButNotMissingGlyphs)
{
    // The test keeps its own reference to the wrapped typeface in order to read the counters while
    // the cache uses it.
    juce::ReferenceCountedObjectPtr<CountingTypeface> counting (new CountingTypeface (juce::Font (16.0f).getTypefacePtr()));
    juce::ReferenceCountedObjectPtr<TypefaceCache> cache (new TypefaceCache (counting.get()));

    const auto width = cache->getStringWidth ("Piano Roll");
    EXPECT_EQ (cache->getStringWidth ("Piano Roll"), width);
    EXPECT_EQ (counting->widthCalls, 1);
    // The two words differ only in the last byte of their UTF-8 form, and each must reach the
    // typeface: 1 + 2 = 3 calls.
    cache->getStringWidth (juce::String::fromUTF8 ("caf\xc3\xa9"));
    cache->getStringWidth (juce::String::fromUTF8 ("caf\xc3\xa8"));
    EXPECT_EQ (counting->widthCalls, 3) << "texts differing outside ASCII are different keys";

    juce::Path path;
    cache->getOutlineForGlyph (-1, path);
    cache->getOutlineForGlyph (-1, path);
    EXPECT_EQ (counting->outlineCalls, 2) << "a glyph without an outline is asked again";
    EXPECT_EQ (cache->getAscent(), counting->getAscent());
}

TEST (StatusBar, ShowsTheAgeOfTimedMessages)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // Ages are cut down to whole units, not rounded: 75 s is 1 min and 20 days are 2 weeks, though
    // nearly 3. 36 hours are still given in hours and not as 1 day.
    const Case cases[] = { { 0.5, "< 1 sec" }, { 12.0, "12 secs" }, { 75.0, "1 min" }, { 36 * 3600.0, "36 hrs" },
                           { 3 * 86400.0, "3 days" }, { 20 * 86400.0, "2 weeks" }, { 100 * 86400.0, "3 months" },
                           { 3 * 365 * 86400.0, "3 years" } };
    for (const auto& c : cases)
        EXPECT_EQ (StatusBar::describeAge (c.seconds), c.text) << c.seconds;

    StatusBar bar (nullptr);
    EXPECT_FALSE (bar.isAgeing());
    const auto now = juce::Time::currentTimeMillis();
    // At 9 s the text stands alone, at 10.5 s the age is added. The half second beyond 10 leaves
    // room on both sides, as the clock moves on between reading now and setting the text.
    bar.setTimedText ("Saved", now - 9000);
    EXPECT_EQ (bar.getDisplayedText(), "Saved");
    EXPECT_TRUE (bar.isAgeing());
    bar.setTimedText ("Saved", now - 10500);
    EXPECT_EQ (bar.getDisplayedText(), "Saved (10 secs ago)");
    bar.setText ("Plain");
    EXPECT_EQ (bar.getDisplayedText(), "Plain");
    EXPECT_FALSE (bar.isAgeing()) << "a plain text has no age to repaint";

    ApplicationTheme theme;
    bar.setLookAndFeel (&theme);
    bar.setSize (300, bar.preferredHeight);
    const auto image = toolkit_test::paint (bar);
    toolkit_test::saveScreenshot (image, "status-bar");
    EXPECT_EQ (toolkit_test::pixelAt (image, 0, 10), 0xFF2D2D2Du) << "the left hairline";
    EXPECT_EQ (toolkit_test::pixelAt (image, 200, 2), 0xFF363737u);
    // The theme is declared after the bar and so is destroyed before it; the bar has to let go of
    // it first.
    bar.setLookAndFeel (nullptr);
}

TEST (TooltipSingleton, FadesOutAndBelongsToItsComponent)
{
    auto owner = std::make_unique<juce::Component>();
    owner->setSize (300, 200);
    auto* tooltip = TooltipSingleton::getInstance (7);
    EXPECT_EQ (TooltipSingleton::getInstance (7), tooltip);
    tooltip->attachTo (*owner);
    EXPECT_FALSE (tooltip->isCountingDown()) << "a hidden tip must not wake the window";
    // 500 ms make 10 ticks, one for every 50 ms. The tip is placed 8 px below the given point,
    // hence y = 58.
    tooltip->showTooltip (owner->getScreenPosition() + juce::Point<int> (100, 50), "-6.0 dB", 500);
    EXPECT_TRUE (tooltip->isCountingDown());
    EXPECT_EQ (tooltip->getRemainingTicks(), 10);
    EXPECT_EQ (tooltip->getY(), 58);
    EXPECT_TRUE (tooltip->isVisible());
    {
        ApplicationTheme theme;
        tooltip->setLookAndFeel (&theme);
        toolkit_test::saveScreenshot (toolkit_test::paint (*tooltip, juce::Colour (0xFF2E2E2E)), "tooltip");
        tooltip->setLookAndFeel (nullptr);
    }

    std::vector<float> alphas;
    for (int tick = 0; tick < 10; ++tick)
    {
        tooltip->tick();
        alphas.push_back (tooltip->getCurrentAlpha());
    }
    // The tip is opaque until 5 ticks are left and then loses a fifth with each: with 4 left it is
    // at 0.8, with none at 0, where it also hides and stops counting.
    EXPECT_EQ (alphas, (std::vector<float> { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f }));
    EXPECT_FALSE (tooltip->isVisible());
    EXPECT_FALSE (tooltip->isCountingDown());

    // 30 ms are less than one tick, so the tip starts with no ticks left and fully transparent.
    tooltip->showTooltip ({}, "short", 30);
    EXPECT_EQ (tooltip->getCurrentAlpha(), 0.0f);
    tooltip->showTooltip ({}, "click", 500);
    tooltip->mouseDown (toolkit_test::mouseEvent (*tooltip, {}));
    EXPECT_FALSE (tooltip->isVisible());
    EXPECT_FALSE (tooltip->isCountingDown());

    // Destroying the owner destroys the tip with it, so the tooltip pointer must not be used from
    // here on. Asking for 7 again makes a new tip that has no parent yet.
    owner.reset();
    EXPECT_EQ (TooltipSingleton::find (7), nullptr);
    auto* fresh = TooltipSingleton::getInstance (7);
    EXPECT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getParentComponent(), nullptr);
    juce::Component cleanup;
    // Hands the new tip to a local component, which takes it along at the end of the test, so that
    // none is left under 7.
    fresh->attachTo (cleanup);
}

TEST (TooltipSingleton, MovingToAnotherComponentLeavesTheFirstBehind)
{
    auto first = std::make_unique<juce::Component>();
    auto second = std::make_unique<juce::Component>();
    auto* tooltip = TooltipSingleton::getInstance (8);
    tooltip->attachTo (*first);
    tooltip->attachTo (*second);
    EXPECT_EQ (tooltip->getParentComponent(), second.get());

    // The component it left no longer owns it (and must not reach it once it is gone).
    first.reset();
    EXPECT_EQ (TooltipSingleton::find (8), tooltip);
    second.reset();
    EXPECT_EQ (TooltipSingleton::find (8), nullptr);
}
