/*
 * Tests the sliders by sending mouse events straight to their handlers and collecting what
 * onValueChange reports. Each report carries the value, whether the typed text was empty and
 * whether the change is final, so the tests can tell the running reports of a drag from the one at
 * its end. The expected positions follow from the 212 px width makeSlider sets: x = 6 + 200 *
 * (value - min) / (max - min). The bars and the thumb are checked by reading single pixels of a
 * painted image.
 */
#include "ui/toolkit/BarSlider.h"
#include "ui/toolkit/LabelValueSlider.h"

#include "ToolkitTestSupport.h"

using toolkit_test::mouseEvent;
using toolkit_test::paint;
using toolkit_test::pixelAt;

namespace slider_tests
{
struct Report
{
    double value;
    bool textWasEmpty, isFinal;
    bool operator== (const Report& o) const { return value == o.value && textWasEmpty == o.textWasEmpty && isFinal == o.isFinal; }
};

// The callback keeps a reference to the vector, which must therefore stay alive as long as the
// slider can still report. It also replaces any callback set before.
void record (SliderBase& slider, std::vector<Report>& reports)
{
    slider.onValueChange = [&reports] (double v, bool empty, bool final) { reports.push_back ({ v, empty, final }); };
}

// A slider 212 px wide: the track runs from x = 6 to x = 206, 200 px for the range.
std::unique_ptr<LabelValueSlider> makeSlider (double min, double max, double value)
{
    auto slider = std::make_unique<LabelValueSlider> ("Gain", "dB", "%.1f", "", "", min, max, 0.1, value);
    slider->setSize (212, 36);
    return slider;
}
} // namespace slider_tests

using namespace slider_tests;

class Sliders : public toolkit_test::ThemedTest
{
};

TEST_F (Sliders, RefusesAnEmptyRange)
{
    auto slider = makeSlider (0.0, 0.0, 0.0);
    EXPECT_GT (slider->getMaximum(), slider->getMinimum()) << "the constructor widens an empty range";
    EXPECT_EQ (slider->getXForValue (0.0), 6);

    // A refused range returns false and leaves the old one in place, so the minimum is still 0.
    EXPECT_FALSE (slider->setRange (5.0, 5.0, 0.1, true));
    EXPECT_EQ (slider->getMinimum(), 0.0);
    EXPECT_FALSE (slider->setRange (5.0, 1.0, 0.1, true)) << "an inverted range collapses to an empty one";
    EXPECT_TRUE (slider->setRange (-2.0, 2.0, 0.1, true));
    (void) paint (*slider);
}

TEST_F (Sliders, ClickDragAndRelease)
{
    auto slider = makeSlider (0.0, 20.0, 5.0);
    std::vector<Report> reports;
    record (*slider, reports);

    // On the track 156 is 150 of 200 px, so the value becomes 20 * 150 / 200 = 15. The drag to 166
    // then gives 16, reported once while dragging and once more, as final, on release.
    slider->mouseDown (mouseEvent (*slider, { 156.0f, 30.0f }));
    EXPECT_DOUBLE_EQ (slider->getValue(), 15.0) << "a click on the track moves the value there";
    EXPECT_TRUE (reports.empty()) << "but reports nothing yet";
    slider->mouseDrag (mouseEvent (*slider, { 166.0f, 30.0f }, {}, { 156.0f, 30.0f }, 1, true));
    slider->mouseUp (mouseEvent (*slider, { 166.0f, 30.0f }, {}, { 156.0f, 30.0f }, 1, true));
    EXPECT_EQ (reports, (std::vector<Report> { { 16.0, false, false }, { 16.0, false, true } }));

    reports.clear();
    slider->setValue (0.0, false);
    // The right end stands for 20, and a fifth of the way there from 0 is 4. The release at the
    // same place without Ctrl must not jump on to 20, which the last check of the value confirms.
    slider->mouseDown (mouseEvent (*slider, { 206.0f, 30.0f }, juce::ModifierKeys::ctrlModifier));
    EXPECT_DOUBLE_EQ (slider->getValue(), 4.0) << "with Ctrl the value moves a fifth of the way";
    slider->mouseUp (mouseEvent (*slider, { 206.0f, 30.0f }));

    slider->mouseDown (mouseEvent (*slider, { 100.0f, 2.0f }));
    EXPECT_FALSE (slider->isDraggingValue()) << "above the band nothing happens";
    EXPECT_DOUBLE_EQ (slider->getValue(), 4.0);
}

TEST_F (Sliders, TypedEntryAndOverride)
{
    auto slider = makeSlider (-10.0, 10.0, 3.0);
    EXPECT_EQ (slider->getText(), "3.0 dB");
    std::vector<Report> reports;
    record (*slider, reports);

    slider->mouseDoubleClick (mouseEvent (*slider, { 100.0f, 8.0f }));
    ASSERT_TRUE (slider->isEditingText());
    slider->getValueEditor().setText ("", false);
    // Committing an empty text counts as 0 and is marked as empty in the report, so a listener can
    // tell it from a typed 0.
    slider->finishTextEdit (true);
    EXPECT_EQ (reports, (std::vector<Report> { { 0.0, true, true } }));

    slider->setTextOverride ("(multiple)");
    EXPECT_EQ (slider->getText(), "(multiple)");
    reports.clear();
    // The value does not change here, yet the call must still report it and drop the override.
    slider->setValue (slider->getValue(), true);
    EXPECT_EQ (slider->getText(), "0.0 dB") << "setting the same value clears the override";
    EXPECT_EQ (reports.size(), 1u);

    slider->setEnabled (false);
    EXPECT_EQ (slider->getText(), "0.0 dB");
}

TEST_F (Sliders, ValueBarStartsAtTheOrigin)
{
    struct Case
    {
        double min, max, value;
        int onBar, offBar;
    };
    // Zero is the origin when the range contains it: 0 lies at x = 106 and 1 at x = 156, so 130 is
    // on the bar and 50 is not. Otherwise the bar starts at the end nearer to zero and reaches a
    // little beyond the track, which is why 3 and 209 are coloured although the track runs from 6
    // to 206.
    const Case cases[] = {
        { -2.0, 2.0, 1.0, 130, 50 },     // from zero in the middle
        { 0.0, 1.0, 0.5, 3, 150 },       // from the left end of the track
        { -48.0, -6.0, -27.0, 209, 50 }, // from the right end
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.min) + ".." + juce::String (c.max));
        auto slider = makeSlider (c.min, c.max, c.value);
        const auto image = paint (*slider);
        EXPECT_EQ (pixelAt (image, c.onBar, 36 - 7), 0xFF979797u);
        EXPECT_NE (pixelAt (image, c.offBar, 36 - 7), 0xFF979797u);
    }

    auto slider = makeSlider (-2.0, 2.0, 1.0);
    slider->setShowReferenceValue (true);
    // -1 lies at x = 56, so the reference bar covers 56 to 106 and the pixel at 80 is clear of the
    // value bar.
    slider->setReferenceValue (-1.0);
    const auto image = paint (*slider, juce::Colour (0xFF363737));
    toolkit_test::saveScreenshot (image, "label-value-slider");
    EXPECT_EQ (pixelAt (image, 80, 36 - 7), 0xFF9FC257u) << "the reference bar";
    slider->setEnabled (false);
    EXPECT_NE (pixelAt (paint (*slider), 130, 36 - 7), 0xFF979797u) << "a disabled slider has no bar";
}

TEST_F (Sliders, BarSliderReturnsToItsDefault)
{
    BarSlider slider ("", "%.0f", 0.0, 100.0, 1.0, 50.0);
    slider.setSize (130, 20);
    std::vector<Report> reports;
    record (slider, reports);
    // The slider already holds its default of 50, so the first double click has nothing to report;
    // after the silent move to 80 the second one sends a single final report.
    slider.mouseDoubleClick (mouseEvent (slider, { 10.0f, 10.0f }));
    EXPECT_TRUE (reports.empty());
    slider.setValue (80.0, false);
    slider.mouseDoubleClick (mouseEvent (slider, { 10.0f, 10.0f }));
    EXPECT_EQ (reports, (std::vector<Report> { { 50.0, false, true } }));
    const auto image = paint (slider, juce::Colour (0xFF363737));
    toolkit_test::saveScreenshot (image, "bar-slider");
    // At 50 of 100 the thumb is centred on x = 65, and 12 px to the left is still inside it.
    EXPECT_EQ (pixelAt (image, 65 - 12, 10), 0xFFC6C6C6u) << "the pill-shaped thumb";
}
