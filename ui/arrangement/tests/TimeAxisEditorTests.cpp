/*
 * Covers the time ruler and the edits behind its dialogs. The first tests hand typed text straight
 * to TimeAxisMarkEdits on a bare project. The others send clicks through the ruler's own peer or
 * add marks to the project, and follow the result between the dialog, the project's time axis, the
 * ruler's labels and the playhead. The ruler gets its geometry once, as an EventUpdate, and keeps
 * it, so the pixel positions in the tests stay valid.
 */
#include "ui/arrangement/TimeAxisEditor.h"
#include "ui/arrangement/TimeAxisMarkEdits.h"
#include "ui/arrangement/tests/ArrangementAppFixture.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "ui/toolkitmodels/CoordinateSystem.h"

using arrangement_test::quarter;

namespace
{
// Each case starts from a new project whose single measure mark is 4/4 at measure 0. A refused
// edit has to leave that mark alone and therefore expects 4, 4 and one mark: getMeasureMarkAt
// returns the mark in force at a measure, not only one that stands on it.
TEST (TimeAxisMarkEditsTest, TypedValuesAreReadCappedOrRefusedAndAppliedInOneUndoStep)
{
    struct Case
    {
        const char* numerator;
        const char* denominator;
        bool create;
        int32_t measure;
        const char* refusal; // empty: accepted
        int expectedNumerator, expectedDenominator, expectedMarks;
    };
    const Case cases[] = {
        { "3", "4", true, 2, "", 3, 4, 2 },
        { "6 beats", "8", true, 3, "", 6, 8, 2 },
        { "99999999999999999999", "16", true, 2, "", MeasureMark::maximumMeterValue, 16, 2 }, // capped, not overflowing
        { "5", "8", true, 0, "", 5, 8, 1 }, // a mark stands there already: it is edited
        { "0", "4", true, 2, "The numerator should be a positive integer.", 4, 4, 1 },
        { "-3", "4", true, 2, "The numerator should be a positive integer.", 4, 4, 1 },
        { "abc", "4", true, 2, "The numerator should be a positive integer.", 4, 4, 1 },
        { "4", "1", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
        { "4", "3", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
        { "4", "6", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
        { "4", "32", true, 2, "The denominator should be 2, 4, 8, or 16.", 4, 4, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numerator) + "/" + c.denominator + " at " + juce::String (c.measure));
        Project project;
        juce::UndoManager undo;
        project.setUndoManager (&undo);
        const auto refusal = TimeAxisMarkEdits::setTimeSignature (project, c.measure, c.numerator, c.denominator, c.create);
        EXPECT_EQ (refusal ? refusal->message : juce::String(), juce::String (c.refusal));
        const auto& axis = project.getTimeAxis();
        EXPECT_EQ ((int) axis.getMeasureMarks().size(), c.expectedMarks);
        const auto* mark = axis.getMeasureMarkAt (c.measure);
        ASSERT_NE (mark, nullptr);
        EXPECT_EQ (mark->numerator, c.expectedNumerator);
        EXPECT_EQ (mark->denominator, c.expectedDenominator);
        if (! refusal)
        {
            // One undo restores the old state and leaves nothing more to undo, so the numerator,
            // the denominator and a newly made mark all belong to one step.
            EXPECT_TRUE (undo.undo());
            EXPECT_EQ (axis.getMeasureMarks().size(), 1u);
            EXPECT_EQ (axis.getMeasureMarkAt (c.measure)->numerator, 4);
            EXPECT_FALSE (undo.canUndo());
        }
    }
}

// Numbers out of range are pulled to the nearest limit, 5 to 10 and 2000 to 1000. But 0 and text
// without a number are refused, and the 120 in force stays.
TEST (TimeAxisMarkEditsTest, TempoIsClampedOrRefusedAndAnExistingMarkIsEdited)
{
    struct Case
    {
        const char* text;
        int64_t position;
        bool refused;
        double expectedBpm;
        size_t expectedMarks;
    };
    const Case cases[] = {
        { "90", 4 * quarter, false, 90.0, 2 },      { "5", 4 * quarter, false, 10.0, 2 },
        { "2000", 4 * quarter, false, 1000.0, 2 }, { "0", 4 * quarter, true, 120.0, 1 },
        { "fast", 4 * quarter, true, 120.0, 1 },   { "140", 0, false, 140.0, 1 }, // the first mark, edited
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Project project;
        juce::UndoManager undo;
        project.setUndoManager (&undo);
        const auto refusal = TimeAxisMarkEdits::setTempo (project, c.position, c.text, true);
        EXPECT_EQ (refusal.has_value(), c.refused);
        const auto& axis = project.getTimeAxis();
        EXPECT_EQ (axis.getTempoMarks().size(), c.expectedMarks);
        EXPECT_DOUBLE_EQ (axis.getTempoMarkAt (c.position)->bpm, c.expectedBpm);
        // A refusal must not leave an empty step behind that the user would have to undo.
        EXPECT_EQ (undo.canUndo(), ! c.refused);
    }
}

class TimeAxisEditorTest : public arrangement_test::ArrangementAppFixture
{
protected:
    void SetUp() override
    {
        ArrangementAppFixture::SetUp();
        geometry.setTimeLimits (0.0, 400.0 * quarter);
        geometry.setWidth (640.0);
        geometry.setTimeScale (10.0 / quarter); // 40-px measures in 4/4
        ruler = std::make_unique<TimeAxisEditor> (model.get());
        ruler->setBounds (0, 0, 640, 24);
        // Has to be sent by hand, because the hook set below drops the EventUpdates that would
        // bring other geometry.
        ruler->handleMessage (CoordinateSystem::EventUpdate (geometry, false));
        // The ruler follows the geometry given here, not the arrangement model's, whose time
        // limits the application model widens as the project and the playhead move.
        forward = [this] (const ObjectPath&, const juce::Message& event) {
            if (dynamic_cast<const CoordinateSystem::EventUpdate*> (&event) == nullptr)
                ruler->handleMessage (event);
        };
        ruler->addToDesktop (0);
        ruler->setVisible (true);
        mouse = std::make_unique<arrangement_test::PeerMouse> (*ruler);
    }
    void TearDown() override
    {
        // The hook dereferences the ruler, so it goes before the ruler does.
        forward = nullptr;
        // Destroying the ruler also deletes its peer, to which the mouse holds a reference.
        mouse.reset();
        ruler.reset();
        ArrangementAppFixture::TearDown();
    }

    CoordinateState geometry { CoordinateState::linkEverything };
    std::unique_ptr<TimeAxisEditor> ruler;
    std::unique_ptr<arrangement_test::PeerMouse> mouse;
};

TEST_F (TimeAxisEditorTest, DoubleClickProposesATempoAtTheQuarterAndTheDialogAddsIt)
{
    ASSERT_EQ (ruler->getNumTempoLabels(), 1);
    mouse->click ({ 87, 18 }); // 8.7 quarters: the mark goes to the 8th
    // There is no pause between the clicks: the two presses are 60 ms apart, so the framework
    // counts a double click.
    mouse->click ({ 87, 18 });
    auto fields = modalFields();
    ASSERT_EQ (fields.size(), 1u);
    // The proposal is the tempo already in force at that quarter.
    EXPECT_EQ (fields[0]->getText(), "120");
    fields[0]->setText ("96.5");
    clickInModalDialog ("OK");

    const auto& marks = project().getTimeAxis().getTempoMarks();
    ASSERT_EQ (marks.size(), 2u);
    EXPECT_EQ (marks[1].position, 8 * quarter);
    EXPECT_DOUBLE_EQ (marks[1].bpm, 96.5);
    ASSERT_EQ (ruler->getNumTempoLabels(), 2);
    // The label refers to the mark stored in the axis, not to a copy of it, so the addresses
    // agree.
    EXPECT_EQ (&ruler->getTempoLabel (1)->getMark(), &marks[1]);
    // At the line of the third measure (80 px): moved 20 px right, clear of the measure number.
    EXPECT_EQ (ruler->getTempoLabel (1)->getX(), 100);

    toolkit_test::saveScreenshot (toolkit_test::paint (*ruler, juce::Colour (0xFF363737)), "ruler");
    EXPECT_TRUE (model->getUndoManager().undo());
    EXPECT_EQ (ruler->getNumTempoLabels(), 1);
}

TEST_F (TimeAxisEditorTest, TimeSignatureDialogEditsTheMarkAndLabelsKeepApart)
{
    // A tempo mark at the measure line of the second measure: after the signature, no overlap.
    TempoMark tempo;
    // Measure 1 begins at quarter 4, since measure 0 is in 4/4. Both marks therefore share the
    // line at 40 px.
    tempo.position = 4 * quarter;
    tempo.bpm = 100;
    project().getTimeAxis().addTempoMark (false, tempo);
    MeasureMark signature;
    signature.position = 1;
    signature.numerator = 3;
    project().getTimeAxis().addMeasureMark (false, signature);
    ASSERT_EQ (ruler->getNumMeasureLabels(), 2);
    const auto* measureLabel = ruler->getMeasureLabel (1);
    const auto* tempoLabel = ruler->getTempoLabel (1);
    EXPECT_EQ (measureLabel->getX(), 40 + 20);
    // Both labels belong 20 px after the same line. The signature keeps that place and the tempo
    // label moves behind it.
    EXPECT_GE (tempoLabel->getX(), measureLabel->getRight());
    EXPECT_LE (tempoLabel->getRight(), 70); // clipped at the end of the 30-px measure

    mouse->click ({ measureLabel->getX() + 5, 18 });
    mouse->click ({ measureLabel->getX() + 5, 18 });
    auto fields = modalFields();
    ASSERT_EQ (fields.size(), 2u);
    EXPECT_EQ (fields[0]->getText(), "3");
    fields[0]->setText ("5");
    fields[1]->setText ("8");
    clickInModalDialog ("OK");
    const auto* mark = project().getTimeAxis().getMeasureMarkAt (1);
    EXPECT_EQ (mark->numerator, 5);
    EXPECT_EQ (mark->denominator, 8);
    // Takes back the dialog's edit alone: the mark stays and has its 3 beats again.
    EXPECT_TRUE (model->getUndoManager().undo());
    EXPECT_EQ (project().getTimeAxis().getMeasureMarkAt (1)->numerator, 3);
}

TEST_F (TimeAxisEditorTest, ALabelTooNarrowForItsTextShowsNothingRatherThanACutNumber)
{
    // Each mark on a measure line keeps 20 px before the next line: enough for some numbers only.
    const double tempos[] = { 80.0, 120.0, 1000.0 };
    for (int i = 0; i < 3; ++i)
    {
        TempoMark tempo;
        // The starts of measures 2, 3 and 4, at 80, 120 and 160 px. A label begins 20 px after its
        // line and the next line is 40 px away, which leaves it 20 px.
        tempo.position = (i + 2) * 4 * quarter;
        tempo.bpm = tempos[i];
        project().getTimeAxis().addTempoMark (false, tempo);
    }
    ASSERT_EQ (ruler->getNumTempoLabels(), 4);
    // Label 0 belongs to the tempo mark the project starts with, so the three new ones are 1 to 3.
    for (int i = 1; i <= 3; ++i)
    {
        const auto* label = ruler->getTempoLabel (i);
        SCOPED_TRACE (label->getText());
        // The text widths depend on the font, so the test does not name which numbers fit. It asks
        // that a label has a width exactly when its text needs 20 px or less.
        EXPECT_EQ (label->getWidth() > 0, label->getTextWidth() <= 20) << label->getWidth() << " px for " << label->getTextWidth();
        EXPECT_TRUE (label->getWidth() == 0 || label->getWidth() >= label->getTextWidth());
    }
}

TEST_F (TimeAxisEditorTest, AClickOnTheRulerOrOnALabelMovesThePlayhead)
{
    auto& playback = model->getPlaybackModel();
    struct Case
    {
        const char* name;
        juce::Point<int> at;
    };
    const Case cases[] = { { "ruler", { 200, 18 } }, { "first signature label", { 25, 18 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Keeps each case a single click; a double click on the ruler opens a dialog instead.
        mouse->waitOutDoubleClick();
        mouse->click (c.at);
        // At 120 quarters a minute, x = 200 is quarter 20, or 10 seconds, and x = 25 is 2.5
        // quarters, or 1.25 seconds.
        const auto expected = project().getTimeAxis().getSecondsFromBlick ((int64_t) geometry.pixelToTime (c.at.x));
        // The playhead may follow only once messages have run. With 20 px to a second, the
        // tolerance of 0.01 is a fifth of a pixel.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return std::abs (playback.getPlayhead() - expected) < 0.01; }))
            << playback.getPlayhead() << " vs " << expected;
    }
}
} // namespace
