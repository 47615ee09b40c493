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
} // namespace
