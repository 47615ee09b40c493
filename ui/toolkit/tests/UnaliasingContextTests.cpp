/*
 * Checks the mapping between logical and physical pixels, the snapping to whole physical pixels,
 * and two drawing helpers. The snapping and hairline tests set a context's scale by hand, so they
 * need no window on a display. The on-screen test instead puts a window on the desktop and varies
 * the global scale, which is process-wide state that a guard object resets. The glyph tests draw
 * into cleared images and read back pixel alpha, or query the path directly.
 */
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/UnaliasingContext.h"

#include "ToolkitTestSupport.h"

namespace unaliasing_tests
{
// A context whose physical pixels are `scale` logical pixels, as on a display of that scale.
UnaliasingContext scaledContext (juce::Component& c, float scale)
{
    // The transform is a pure scale without translation, so at 1.5 the logical x 10 becomes
    // physical 15. The inverse is derived from the forward transform, so that must be set first
    // for the two directions to agree.
    UnaliasingContext ctx (c);
    ctx.scale = scale;
    ctx.pixelFactor = (int) UnaliasingContext::nearest (scale);
    ctx.toPhysicalTransform = juce::AffineTransform::scale (scale);
    ctx.fromPhysicalTransform = ctx.toPhysicalTransform.inverted();
    return ctx;
}

// Restores the global scale factor however the test ends.
struct GlobalScale
{
    // Expects a scale of 1.0 on entry: the destructor sets 1.0, not the value it found.
    explicit GlobalScale (float s) { juce::Desktop::getInstance().setGlobalScaleFactor (s); }
    ~GlobalScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
};
} // namespace unaliasing_tests

using namespace unaliasing_tests;

TEST (UnaliasingContext, OffScreenComponentIsAPureTranslation)
{
    juce::Component parent, child;
    parent.setBounds (0, 0, 200, 100);
    // The child is not made visible and the parent never joins the desktop, so the expected scale
    // is 1 and the origin is just the child's position in its parent.
    parent.addChildComponent (child);
    child.setBounds (30, 40, 50, 20);
    const UnaliasingContext ctx (child);
    EXPECT_EQ (ctx.scale, 1.0f);
    EXPECT_EQ (ctx.pixelFactor, 1);
    EXPECT_EQ (ctx.origin, juce::Point<float> (30.0f, 40.0f));
    EXPECT_EQ (ctx.toPhysical (juce::Point<float> (1.0f, 2.0f)), juce::Point<float> (31.0f, 42.0f));
    EXPECT_EQ (ctx.fromPhysical (juce::Point<int> (31, 42)), juce::Point<float> (1.0f, 2.0f));
    EXPECT_EQ (ctx.localBounds, juce::Rectangle<int> (0, 0, 50, 20));
}

TEST (UnaliasingContext, SnapsRectanglesToPhysicalPixels)
{
    juce::Component c;
    c.setSize (100, 100);
    const auto ctx = scaledContext (c, 1.0f);
    struct Case
    {
        juce::Rectangle<float> in;
        bool expand;
        juce::Rectangle<float> out;
    };
    // The first row pins halves going to the even neighbour: 0.5 becomes 0 and 1.5 becomes 2. The
    // other two share one input and show that expanding is not plain outward rounding: the left
    // edge moves in from 2 to 3, while the bottom moves out from 7 to 8.
    const Case cases[] = {
        { juce::Rectangle<float>::leftTopRightBottom (0.5f, 0.5f, 1.5f, 1.5f), false, juce::Rectangle<float>::leftTopRightBottom (0.0f, 0.0f, 2.0f, 2.0f) },
        { juce::Rectangle<float>::leftTopRightBottom (2.5f, 3.2f, 10.4f, 7.1f), true, juce::Rectangle<float>::leftTopRightBottom (3.0f, 3.0f, 10.0f, 8.0f) },
        { juce::Rectangle<float>::leftTopRightBottom (2.5f, 3.2f, 10.4f, 7.1f), false, juce::Rectangle<float>::leftTopRightBottom (2.0f, 3.0f, 10.0f, 7.0f) },
    };
    for (const auto& c0 : cases)
    {
        SCOPED_TRACE (c0.in.toString() + (c0.expand ? " expanded" : ""));
        EXPECT_EQ (ctx.snapRectangle (c0.in, c0.expand), c0.out);
    }
}

TEST (UnaliasingContext, HairlinesAreOnePixelFactorThickAtEveryScale)
{
    juce::Component c;
    c.setSize (100, 100);
    for (const auto scale : { 1.0f, 1.5f, 2.0f, 2.5f })
    {
        SCOPED_TRACE (scale);
        const auto ctx = scaledContext (c, scale);
        // Scales 1.5 and 2.5 both expect 2, so at 2.5 a hairline covers 0.8 logical pixels.
        const auto factor = scale == 1.0f ? 1 : 2;
        EXPECT_EQ (ctx.pixelFactor, factor);

        const auto v = ctx.toPhysical (ctx.verticalLine (10.3f, 0.0f, 20.0f));
        EXPECT_NEAR (v.getWidth(), (float) factor, 1e-4f);
        // At scale 1.5, x is 15.45 physical pixels, so the line may start at 15 but not before.
        EXPECT_GE (v.getX(), std::floor (10.3f * scale)) << "grows to the right of x";

        const auto below = ctx.toPhysical (ctx.horizontalLine (true, 0.0f, 10.0f, 50.0f));
        const auto above = ctx.toPhysical (ctx.horizontalLine (false, 0.0f, 10.0f, 50.0f));
        EXPECT_NEAR (below.getHeight(), (float) factor, 1e-4f);
        EXPECT_NEAR (above.getBottom(), below.getY(), 1e-4f) << "above ends where below starts";
    }
}

TEST (UnaliasingContext, ReadsTheDisplayScaleOfAWindowOnScreen)
{
    toolkit_test::tolerateXErrors();
    juce::Component window, child;
    window.setBounds (0, 0, 120, 80);
    window.addAndMakeVisible (child);
    child.setBounds (10, 20, 30, 40);
    window.addToDesktop (0);
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // Must exist before the context, which is expected to pick up the scale when it is
        // constructed. It dies with each pass, so the next one starts from 1.0 again.
        const GlobalScale global (scale);
        const UnaliasingContext ctx (child);
        EXPECT_FLOAT_EQ (ctx.scale, scale);
        EXPECT_EQ (ctx.pixelFactor, scale == 1.0f ? 1 : 2);
        const auto corner = ctx.toPhysical (juce::Point<float> (0.0f, 0.0f));
        EXPECT_NEAR (corner.x, 10.0f * scale, 0.25f) << "the window maps to a whole number of physical pixels";
        EXPECT_NEAR (corner.y, 20.0f * scale, 0.25f);
        // The snapped bounds lie on whole physical pixels.
        const auto snapped = ctx.toPhysical (ctx.getSnappedLocalBounds());
        EXPECT_NEAR (snapped.getX(), std::round (snapped.getX()), 0.001f);
        EXPECT_NEAR (snapped.getRight(), std::round (snapped.getRight()), 0.001f);
    }
    window.removeFromDesktop();
}

TEST (Glyphs, GripLinesAndChevronFollowTheirGeometry)
{
    // The image starts out transparent, so any alpha above zero comes from the drawing.
    juce::Image image (juce::Image::ARGB, 30, 20, true);
    {
        juce::Graphics g (image);
        drawGripLines (g, { 0, 0, 30, 20 }, juce::Colours::white);
    }
    for (int y = 0; y < 20; ++y)
    {
        SCOPED_TRACE (y);
        // Samples the middle column; the rows between the three lines must stay empty too.
        const auto drawn = image.getPixelAt (15, y).getAlpha() > 0;
        EXPECT_EQ (drawn, y == 4 || y == 7 || y == 10);
    }

    const auto chevron = createChevronPath (12, 7, 1.4f);
    // The bounds match the requested size exactly, so the 1.4 thickness has to fit inside the 12
    // by 7 box.
    EXPECT_EQ (chevron.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 12.0f, 7.0f));
    EXPECT_TRUE (chevron.contains (6.0f, 6.0f)) << "the tip points down";
}

TEST (Glyphs, MeasuredAndDrawnApplicationTextDifferOnlySlightly)
{
    const juce::Rectangle<int> area (0, 0, 300, 20);
    const auto measured = getApplicationTextWidth ("Piano Roll", area, 17);
    juce::Image image (juce::Image::ARGB, 300, 20, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    const auto drawn = drawApplicationText (g, "Piano Roll", area, 17, 0.4f);
    // Keeps two widths near zero from passing the closeness check below.
    EXPECT_GT (measured, 40);
    EXPECT_NEAR (drawn, measured, 6);
    // One inked pixel out of three is enough, so the check does not hang on the exact glyph
    // shapes.
    EXPECT_GT (image.getPixelAt (5, 15).getAlpha() + image.getPixelAt (3, 12).getAlpha() + image.getPixelAt (8, 10).getAlpha(), 0)
        << "text sits at the bottom left";
}
