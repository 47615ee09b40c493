#include "model/NoteGroup.h"
#include "render/output/WriteSession.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/tests/PianoRollTestSupport.h"

using namespace trackeditor_test;

namespace
{
// A note area of the canvas's main group with render output of its own: 100 px per quarter note
// and 10 px per semitone, pitch 60 at y 200.
struct NoteArea : PianoRoll
{
    void SetUp() override
    {
        PianoRoll::SetUp();
        system.setValueScale (10.0);
        system.setValueCenter (60.0);
    }

    Note& addNote (int64_t onset, int64_t duration, int pitch)
    {
        auto added = project_test::makeNote (onset, duration);
        added->pitch = pitch;
        return *group().getNote (group().addNote (std::move (added), -1, false));
    }
};

// The rendered pitch is drawn over the notes for a standard voice; an AI voice's is not.
TEST_F (NoteArea, RenderedPitchShowsForStandardVoicesOnly)
{
    addNote (0, 2 * Q, 60);
    LRS::Scheduler scheduler (0); // nothing renders: the test writes the output itself
    LRS::ProjectManager renders (&scheduler, project(), { 0, 4410, 44100, 2 });
    auto* groupRender = renders.getGroupManager (0, 0);
    ASSERT_NE (groupRender, nullptr);

    // 0.1 s of sound singing A4 (440 Hz): at 120 bpm and 100 px per quarter, x 0 to 20 at y 110.
    auto output = groupRender->getOutputBuffer();
    ASSERT_GE (output->getNumBlocks(), 2);
    const auto sung = []
    {
        LRS::OutputBuffer::Block block;
        block.audio.setSize (2, 4410);
        block.audio.clear();
        for (int k = 0; k < 4410; ++k)
            block.audio.setSample (0, k, k % 2 == 0 ? 0.5f : -0.5f);
        for (int i = 0; i < 20; ++i)
            block.pitchPoints.add ({ i * 0.005, 440.0f });
        return block;
    };
    auto session = output->createWriteSession (0);
    LRS::OutputBuffer::Block unused, first = sung(), last = sung();
    juce::OwnedArray<LRS::OutputBuffer::Block> trailing;
    ASSERT_TRUE (session->beginBlocking (unused, first));
    ASSERT_TRUE (session->endBlocking (last, trailing));

    PianoRollNoteArea area (&reference(), nullptr, &editor, groupRender);
    area.setBounds (0, 0, 749, 400);
    area.handleCoordinateUpdate (CoordinateSystem::EventUpdate (system, false));
    // Painted over black, nothing else lies there.
    const auto line = juce::Rectangle<int> (2, 105, 16, 10);
    const auto lineShown = [&] { return toolkit_test::countNear (toolkit_test::paint (area), line, juce::Colours::black, 4) < line.getWidth() * line.getHeight(); };
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (lineShown)) << "the line shows once the cache has read the block";
    toolkit_test::saveScreenshot (toolkit_test::paint (area), "piano-roll-rendered-pitch");

    struct Case
    {
        const char* what;
        const char* backend;
        bool shown;
        bool expected;
    };
    for (const auto& c : { Case { "AI voice", "QLR2AI", true, false }, Case { "switched off", "", false, false }, Case { "standard voice", "", true, true } })
    {
        SCOPED_TRACE (c.what);
        reference().database.backendType = c.backend;
        editor.getPianoRollModel().showRenderedPitchCurve = c.shown;
        EXPECT_EQ (lineShown(), c.expected);
    }
}
} // namespace
