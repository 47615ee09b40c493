#include "ui/arrangement/NotePreviewPainter.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

using arrangement_test::makeNote;
using arrangement_test::quarter;

namespace
{
class NotePreviewTest : public toolkit_test::ThemedTest
{
protected:
    // The columns in which anything was drawn, painting at the scale (0: fitted) into 200 × 40.
    std::pair<int, int> paintedColumns (double pxPerBlick, const NoteGroupReference* reference = nullptr)
    {
        juce::Component component;
        component.setBounds (0, 0, 200, 40);
        image = juce::Image (juce::Image::ARGB, 220, 40, true);
        {
            juce::Graphics g (image);
            NotePreviewPainter (group, reference).paint (g, component, std::nullopt, pxPerBlick);
        }
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        return { first, last };
    }

    NoteGroup group { "g" };
    juce::Image image;
};

TEST_F (NotePreviewTest, FittedPreviewEndsAtTheLatestNoteEnd)
{
    // The longer note comes first in onset order; the fitted width follows it, not the last note.
    group.addNote (makeNote (0, 4 * quarter, 60), -1, false);
    group.addNote (makeNote (quarter, quarter, 64), -1, false);
    const auto [first, last] = paintedColumns (0.0);
    EXPECT_EQ (first, 1); // a note at the group's start keeps clear of the left edge
    EXPECT_EQ (last, 199);
}

TEST_F (NotePreviewTest, NothingToFitDrawsNothing)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> notes;
    };
    const Case cases[] = { { "no notes", {} }, { "zero-length note at the start", { { 0, 0 } } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        while (group.getNumNotes() > 0)
            group.removeNote (0, false);
        for (auto [onset, duration] : c.notes)
            group.addNote (makeNote (onset, duration, 60), -1, false);
        EXPECT_EQ (paintedColumns (0.0).first, -1);
    }
}

TEST_F (NotePreviewTest, GivenScalePlacesBarsByTimeInTheTrackColour)
{
    Track track;
    track.dispColor = (int32_t) 0xFF00FF00;
    NoteGroupReference reference (&group, &track);
    group.addNote (makeNote (quarter, quarter, 60), -1, false);
    const auto [first, last] = paintedColumns (20.0 / quarter, &reference);
    EXPECT_EQ (first, 20);
    EXPECT_EQ (last, 39);
    EXPECT_EQ (image.getPixelAt (30, 19), juce::Colour (0xFF00FF00));
}

// The bars are filled in one pass over the repainted region; the pixels are those of filling them
// one by one: over what is beneath, in a translucent colour where bars overlap, within a region
// of two pieces that cuts through bars.
TEST_F (NotePreviewTest, OnePassPaintsWhatBarByBarFillsPaint)
{
    Track track;
    track.dispColor = (int32_t) 0x9933AA55;
    NoteGroupReference reference (&group, &track);
    for (int i = 0; i < 40; ++i)
        group.addNote (makeNote (i * quarter / 4, (i % 3 + 1) * quarter / 4, 55 + (i * 5) % 11), -1, false);
    juce::Component component;
    component.setBounds (0, 0, 200, 40);
    const auto pxPerBlick = 13.0 / quarter;
    juce::RectangleList<int> region;
    region.addWithoutMerging ({ 3, 0, 60, 40 });
    region.addWithoutMerging ({ 90, 5, 77, 22 });

    const auto paintWith = [&] (const std::function<void (juce::Graphics&)>& paintBars) {
        juce::Image picture (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xFF202830));
        g.setColour (juce::Colour (0x80FFFFFF));
        g.fillRect (0, 18, 200, 3);
        g.reduceClipRegion (region);
        paintBars (g);
        return picture;
    };
    const auto onePass = paintWith ([&] (juce::Graphics& g) { NotePreviewPainter (group, &reference).paint (g, component, std::nullopt, pxPerBlick); });
    const auto barByBar = paintWith ([&] (juce::Graphics& g) {
        g.setColour (juce::Colour ((juce::uint32) track.dispColor));
        for (const auto& bar : NotePreviewPainter (group, &reference).layOutBars (component.getLocalBounds(), g.getClipBounds(), pxPerBlick, 1.0))
            g.fillRect (bar);
    });

    const auto beneath = paintWith ([] (juce::Graphics&) {});
    int barPixels = 0, different = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
        {
            different += onePass.getPixelAt (x, y) != barByBar.getPixelAt (x, y) ? 1 : 0;
            barPixels += onePass.getPixelAt (x, y) != beneath.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_GT (barPixels, 200) << "the bars were drawn";
    EXPECT_EQ (different, 0);
}

// The painter keeps the notes' measure between paints: once told of a change it lays the bars
// out as a new painter would, and whether the layout holds follows what it was told.
TEST_F (NotePreviewTest, AKeptPainterFollowsTheNotesOnceTold)
{
    for (int i = 0; i < 4; ++i)
        group.addNote (makeNote (i * quarter, quarter, 60 + i), -1, false);
    const juce::Rectangle<int> area (0, 0, 200, 40);
    const auto bars = [&] (const NotePreviewPainter& painter) {
        std::vector<juce::Rectangle<int>> list;
        for (const auto& bar : painter.layOutBars (area, area, 0.0, 1.0))
            list.push_back (bar);
        return list;
    };
    NotePreviewPainter kept (group);
    const auto before = bars (kept);

    group.getNote (3)->pitch = 75; // a new highest pitch: every bar moves
    kept.notesChanged();
    const auto after = bars (kept);
    EXPECT_NE (after, before);
    EXPECT_EQ (after, bars (NotePreviewPainter (group)));
    EXPECT_TRUE (kept.keepsLayout());

    group.getNote (0)->pitch = 40; // a new lowest pitch
    kept.notesChanged();
    EXPECT_FALSE (kept.keepsLayout());
}

// A repaint of a stretch of a long group lays out the notes over it, from the first reaching it
// (a long note far back among them), not every note before it, and paints there what a paint
// of the whole preview paints.
TEST_F (NotePreviewTest, ARepaintOfAStretchLaysOutItsNotesAlone)
{
    constexpr int numNotes = 5000;
    for (int i = 0; i < numNotes; ++i)
        group.addNote (makeNote (i * quarter / 2, i % 100 == 0 ? 40 * quarter : quarter / 2, 60 + i % 7), -1, false);
    juce::Component component;
    component.setBounds (0, 0, 2000, 40);
    const auto pxPerBlick = 2000.0 / (double) (numNotes * quarter / 2);
    const auto paint = [&] (std::optional<juce::Rectangle<int>> clip) {
        juce::Image image (juce::Image::ARGB, 2000, 40, true);
        juce::Graphics g (image);
        if (clip.has_value())
            g.reduceClipRegion (*clip);
        NotePreviewPainter (group).paint (g, component, std::nullopt, pxPerBlick);
        return image;
    };
    const auto whole = paint (std::nullopt);
    const juce::Rectangle<int> stretch (1900, 0, 20, 40);
    const auto laidOut = NotePreviewPainter::getNotesLaidOut();
    const auto part = paint (stretch);
    EXPECT_LE (NotePreviewPainter::getNotesLaidOut() - laidOut, 200u);
    int drawn = 0;
    for (int x = stretch.getX(); x < stretch.getRight(); ++x)
        for (int y = 0; y < 40; ++y)
        {
            ASSERT_EQ (part.getPixelAt (x, y), whole.getPixelAt (x, y)) << x << ", " << y;
            drawn += part.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
        }
    EXPECT_GT (drawn, 0);
}
} // namespace
