/*
 * Checks which notes get an arc in the rap lane, how tone and intonation shape it, and how
 * dragging turns pixels back into those two values. The lane is 200 px high with level 0 at y 100,
 * so y = 100 - 100 x level. Arcs come from the group's notes through updateArcs(), which arcOf()
 * calls before it reads one.
 */
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/RapIntonationArea.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
// A rap lane 800 x 200 px under an editor showing 8 quarter notes from time 0 (100 px each).
struct RapLane : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        showQuarters();
        // Built here and not as a plain member, so that the view and the theme are in place before
        // it.
        area = std::make_unique<RapIntonationArea> (&panel, &editor, &reference());
        area->setSize (800, 200);
    }
    void TearDown() override
    {
        // The component goes while the theme and settings it was built under still exist; the base
        // then removes them.
        area.reset();
        EditedTrack::TearDown();
    }

    // Adds a plain note and turns it into a rapped one. The note is fetched as the group's last,
    // and the tests add notes in rising onset order. NAN is written for a tone or intonation the
    // test does not give.
    Note& addRapNote (int64_t onset, int64_t duration, float rTone = NAN, float rIntonation = NAN)
    {
        addNote (onset, duration);
        auto& note = *group().getNote (group().getNumNotes() - 1);
        note.musicalType = Note::rap;
        note.attributes.rTone = rTone;
        note.attributes.rIntonation = rIntonation;
        return note;
    }
    void clearNotes()
    {
        while (group().getNumNotes() > 0)
            group().removeNote (0, false);
    }
    // Rebuilds the arcs, finds the note's own by address and computes its shape on a copy. The
    // result refers to lastArc, so the next call overwrites it. A note without an arc throws,
    // which fails the test.
    const RapIntonationArea::NoteArc& arcOf (const Note& note)
    {
        area->updateArcs();
        for (auto& arc : area->getArcs())
            if (arc.note == &note)
            {
                auto copy = arc;
                copy.update();
                lastArc = copy;
                return lastArc;
            }
        throw std::runtime_error ("no arc");
    }
    juce::MouseEvent at (float x, float y, juce::Point<float> down = { -1.0f, -1.0f }, bool dragged = false)
    {
        return toolkit_test::mouseEvent (*area, { x, y }, leftButton, down, 1, dragged);
    }
    // Plays a full gesture in one jump. The drag and the release carry the press point, so the
    // movement can be measured from it.
    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        area->mouseMove (at (from.x, from.y));
        area->mouseDown (at (from.x, from.y));
        area->mouseDrag (at (to.x, to.y, from, true));
        area->mouseUp (at (to.x, to.y, from));
    }

    CoordinateSystem& system = editor.getCoordinateSystem();
    ParameterPanelModel panel;
    std::unique_ptr<RapIntonationArea> area;
    RapIntonationArea::NoteArc lastArc;
};

TEST_F (RapLane, OnlyRappedNotesWithAutomaticPitchInARapLanguageGetAnArc)
{
    addNote (0, Q); // sung
    auto& manual = addRapNote (Q, Q);
    // This takes the automatic pitch away, so the note gets no arc in either round.
    manual.setInstantMode (false);
    auto& english = addRapNote (2 * Q, Q);
    english.attributes.languageOverride = "english";
    auto& shown = addRapNote (3 * Q, Q);

    area->updateArcs();
    EXPECT_EQ (area->getArcs().size(), 2u) << "without a voice model every rapped note with automatic pitch";

    // The query now refuses the overridden language, which leaves only the note at quarter 3.
    area->setRapLanguageQuery ([] (const DBInfo&, const juce::String& language) { return language != "english"; });
    area->updateArcs();
    // ASSERT ends the test on a wrong count, as the next line reads the first element.
    ASSERT_EQ (area->getArcs().size(), 1u);
    EXPECT_EQ (area->getArcs()[0].note, &shown);
}

TEST_F (RapLane, ArcGeometryFollowsToneAndIntonation)
{
    struct Case
    {
        float rTone, rIntonation;
        float startLevel, startY;
    };
    // Tone 0 gives level 0.5 and y 50, tone -1 gives level 0 and y 100. Tones -5 and 1 are held at
    // levels -0.95 and 0.95, which is 5 px inside the bottom and top edges.
    const std::vector<Case> cases {
        { 0.0f, 0.0f, 0.5f, 50.0f }, { -1.0f, 0.0f, 0.0f, 100.0f }, { -5.0f, 0.0f, -0.95f, 195.0f }, { 1.0f, 0.0f, 0.95f, 5.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rTone);
        clearNotes();
        auto& note = addRapNote (2 * Q, 2 * Q, c.rTone, c.rIntonation);
        const auto& arc = arcOf (note);
        EXPECT_NEAR (arc.startLevel, c.startLevel, 1e-6);
        EXPECT_NEAR (arc.startY, c.startY, 1e-4);
        // With no intonation the tip sits at the note's end: quarter 4, x 400.
        EXPECT_EQ (arc.tipX, 400.0f);
    }

    // Rising through the top edge: the head sits where the arc leaves the area.
    clearNotes();
    // The arc starts at y 5, and a rise of 0.75 would end 75 px higher, above the area. The tip
    // must therefore come before x 400.
    const auto& rising = arcOf (addRapNote (2 * Q, 2 * Q, 1.0f, 0.75f));
    EXPECT_LT (rising.tipX, 400.0f);
    EXPECT_NEAR (rising.tipY, 0.0f, 1e-3);

    // A note of no width used to divide by zero.
    clearNotes();
    // Start and tip fall on the same point at x 200, and the intonation adds no rise.
    const auto& point = arcOf (addRapNote (2 * Q, 0, 0.0f, 0.5f));
    EXPECT_TRUE (std::isfinite (point.curvature));
    EXPECT_EQ (point.tipX, 200.0f);
    EXPECT_EQ (point.tipY, point.startY);
    toolkit_test::paint (*area); // and paints without trouble
}

TEST_F (RapLane, DraggingTheArcSetsToneAndTheHeadSetsIntonation)
{
    auto& other = addRapNote (0, Q);
    auto& note = addRapNote (2 * Q, 2 * Q, 0.0f); // starts at level 0.5, y 50
    // Selecting the other note first shows that the press replaces the selection and does not add
    // to it.
    editor.getSelection().selectNote (&other);

    // x 250 is on the arc but well away from its head near x 400. The stored tone reaches 1.0
    // although the drawn level stops at 0.95.
    drag ({ 250, 50 }, { 250, 0 }); // a quarter of the height up: level 1.0
    EXPECT_FLOAT_EQ (note.attributes.rTone, 1.0f);
    EXPECT_EQ (editor.getSelection().getSelectedNotes(), std::vector<Note*> { &note }) << "the press selects only its note";
    undo().undo();
    EXPECT_FLOAT_EQ (note.attributes.rTone, 0.0f) << "one drag, one undo step";

    drag ({ 250, 50 }, { 250, 250 }); // far down: clamped
    EXPECT_FLOAT_EQ (note.attributes.rTone, -5.0f);
    undo().undo();

    // The undo above put the arc back at y 50, so the press at x 399 meets its head.
    drag ({ 399, 50 }, { 399, 0 }); // the head to the top edge: intonation 0.5
    EXPECT_FLOAT_EQ (note.attributes.rIntonation, 0.5f);
    // There is no undo in between: the head now stands at y 0, where this drag picks it up.
    // Another 100 px would make 1.5, but the value stops at 0.75.
    drag ({ 399, 0 }, { 399, -100 });
    EXPECT_FLOAT_EQ (note.attributes.rIntonation, 0.75f);

    area->mouseMove (at (300, 150));
    toolkit_test::saveScreenshot (toolkit_test::paint (*area), "rap-intonation-area");
}
} // namespace
