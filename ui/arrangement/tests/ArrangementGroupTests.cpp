/*
 * Sends mouse gestures through a window to two blocks lying on one lane, and checks what the lane
 * hears, what is painted and how an audio block tracks its waveform. The track's main group fills
 * the lane and a placed group lies over part of it, so the x position decides which of them a
 * click meets. The lane is both parent and listener of the blocks, and its log shows whether a
 * gesture was reported by a block or fell through to the lane itself.
 */
#include "ui/arrangement/ArrangementGroup.h"
#include "ui/arrangement/tests/ArrangementTestSupport.h"
#include "ui/arrangement/tests/PeerMouse.h"
#include "editing/viewmodels/CoordinateState.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "render/output/WarpedAudioThumbnail.h"
#include "tools/testing/MessageLoop.h"

using arrangement_test::makeNote;
using arrangement_test::PeerMouse;
using arrangement_test::quarter;

namespace
{
// Writes a mono 16-bit WAV file at 44100 Hz; length counts samples, so 44100 is one second. The
// step of 0.01 radians per sample makes a tone of about 70 Hz.
void writeTone (const juce::File& file, int length)
{
    juce::AudioBuffer<float> audio (1, length);
    for (int i = 0; i < length; ++i)
        audio.setSample (0, i, 0.5f * (float) std::sin (0.01 * i));
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
    // The writer owns the stream from here on and deletes it; keeping it in the unique_ptr as well
    // would free it twice.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, length);
}

// Stands in for the lanes: records what reaches it, from the blocks and from clicks on itself.
class RecordingLane : public juce::Component, public ArrangementGroup::Listener
{
public:
    void onArrangementGroupMouseEnter (ArrangementGroup&, const juce::MouseEvent&) override { log.add ("enter"); }
    // The answer tells the block whether the press has been dealt with: after true, no click
    // follows.
    bool onArrangementGroupMouseDown (ArrangementGroup&, const juce::MouseEvent&) override
    {
        log.add ("down");
        return handleDowns;
    }
    void onArrangementGroupClick (ArrangementGroup&, const juce::MouseEvent&) override { log.add ("click"); }
    void onArrangementGroupRightClick (ArrangementGroup&) override { log.add ("right"); }
    void onArrangementGroupDoubleClick (ArrangementGroup&, const juce::MouseEvent&) override { log.add ("double"); }
    void onArrangementGroupDragStart (ArrangementGroup&, const juce::MouseEvent&) override { log.add ("dragStart"); }
    void onArrangementGroupDrag (const juce::MouseEvent&) override { log.add ("drag"); }
    void onArrangementGroupDragEnd() override { log.add ("dragEnd"); }
    // Reached only when a press passes through the block above, as it does on the main group.
    void mouseDown (const juce::MouseEvent&) override { log.add ("lane down"); }
    void mouseDoubleClick (const juce::MouseEvent&) override { log.add ("lane double"); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF202428)); }

    juce::StringArray log;
    bool handleDowns = false;
};

// Members are destroyed in reverse order, so the blocks go before the lane, the geometry and the
// project they refer to.
class ArrangementGroupTest : public toolkit_test::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        toolkit_test::tolerateXErrors();
        project = Project::createEmpty();
        track = project->getTrack (project->addTrack (std::make_unique<Track>(), -1, false));
        track->dispColor = (int32_t) 0xFF4FC3F7;
        group = project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("Verse"), -1, false));
        // Eight notes of half a quarter fill four quarters; the pitches jump about within one
        // octave, 60, 65, 70, 63 and so on.
        for (int i = 0; i < 8; ++i)
            group->addNote (makeNote (i * quarter / 2, quarter / 2, 60 + (i * 5) % 12), -1, false);
        // Quarters 12 to 16 lie at x 240 to 320, well right of the placed block, so the two sets
        // of notes can be told apart by position.
        for (int i = 0; i < 4; ++i)
            track->mainGroup.addNote (makeNote ((12 + i) * quarter, quarter, 55 + i), -1, false);
        auto reference = std::make_unique<NoteGroupReference> (group, track);
        reference->blickOffset = 2 * quarter;
        placed = track->getGroupReference (track->addGroupReference (std::move (reference), -1, false));

        geometry.setTimeLimits (0.0, 100.0 * quarter);
        geometry.setWidth (400);
        // 20 pixels per quarter: the reference's offset of two quarters is x 40 and its four
        // quarters are 80 pixels wide, which are the bounds given to the block below.
        geometry.setTimeScale (20.0 / quarter);
        lane.setBounds (0, 0, 400, 50);
        block = std::make_unique<ArrangementGroup> (*placed, geometry, lane);
        mainBlock = std::make_unique<ArrangementGroup> (track->mainRef, geometry, lane);
        // Added first, so the placed block lies above it and gets the clicks in its own area.
        lane.addAndMakeVisible (*mainBlock);
        lane.addAndMakeVisible (*block);
        mainBlock->setBounds (lane.getLocalBounds());
        block->setBounds (40, 0, 80, 50);
        // The mouse helper works through the lane's window, so the lane must be on the desktop
        // before the helper is made.
        lane.addToDesktop (0);
        lane.setVisible (true);
        mouse = std::make_unique<PeerMouse> (lane);
    }
    void TearDown() override
    {
        // The helper goes first, while the window it was made for still exists.
        mouse.reset();
        lane.removeFromDesktop();
        ThemedTest::TearDown();
    }

    std::unique_ptr<Project> project;
    Track* track = nullptr;
    NoteGroup* group = nullptr;
    NoteGroupReference* placed = nullptr;
    CoordinateState geometry { CoordinateState::linkEverything };
    RecordingLane lane;
    std::unique_ptr<ArrangementGroup> block, mainBlock;
    std::unique_ptr<PeerMouse> mouse;
};

TEST_F (ArrangementGroupTest, GesturesReachTheListenerAndTheMainGroupLetsThemThrough)
{
    // handleDowns is what the lane answers to a press; expected is the whole log, in order.
    struct Case
    {
        const char* name;
        std::function<void (PeerMouse&)> gesture;
        bool handleDowns;
        juce::StringArray expected;
    };
    const juce::Point<int> onBlock { 60, 20 }, onMainGroup { 300, 20 };
    const Case cases[] = {
        { "click", [&] (PeerMouse& m) { m.click (onBlock); }, false, { "enter", "down", "click" } },
        { "handled press", [&] (PeerMouse& m) { m.click (onBlock); }, true, { "enter", "down" } },
        { "right click", [&] (PeerMouse& m) { m.click (onBlock, juce::ModifierKeys::rightButtonModifier); }, false,
          { "enter", "down", "right" } },
        { "drag without threshold",
          [&] (PeerMouse& m) {
              m.move (onBlock);
              m.press (onBlock);
              // One pixel, then a longer way: together they must log one start and one drag, and
              // the release must log an end but no click.
              m.dragTo (onBlock + juce::Point<int> (1, 0));
              m.dragTo (onBlock + juce::Point<int> (30, 0));
              m.release (onBlock + juce::Point<int> (30, 0));
          },
          false, { "enter", "down", "dragStart", "drag", "dragEnd" } },
        { "double click",
          [&] (PeerMouse& m) {
              m.click (onBlock);
              m.click (onBlock);
          },
          false, { "enter", "down", "click", "down", "click", "double" } },
        { "main group", [&] (PeerMouse& m) { m.click (onMainGroup); m.click (onMainGroup); }, false,
          { "lane down", "lane down", "lane double" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Leaving the block lets the next gesture log its own enter, and the wait keeps its first
        // click from pairing with the last one. The log is cleared only after both.
        mouse->move ({ 5, 45 });
        mouse->waitOutDoubleClick();
        lane.log.clear();
        lane.handleDowns = c.handleDowns;
        c.gesture (*mouse);
        EXPECT_EQ (lane.log.joinIntoString (" "), c.expected.joinIntoString (" "));
        EXPECT_FALSE (block->isDragging());
    }
}

TEST_F (ArrangementGroupTest, SelectionEndsADragAndInstrumentalBlocksKeepTheirRow)
{
    mouse->move ({ 60, 20 });
    mouse->press ({ 60, 20 });
    mouse->dragTo ({ 70, 20 });
    EXPECT_TRUE (block->isDragging());
    // Selecting ends the drag while the button is still down, and deselecting does not bring it
    // back.
    block->setSelected (true);
    block->setSelected (false);
    EXPECT_FALSE (block->isDragging());
    mouse->release ({ 70, 20 });

    TrackContainerModel rows;
    rows.setProject (project.get());
    EXPECT_EQ (block->getDisplayRow (rows), 0);
    // The project has a single track; the target row is returned as given, even where no such row
    // exists.
    block->setTargetRow (3);
    EXPECT_EQ (block->getDisplayRow (rows), 3);

    NoteGroupReference audio (nullptr, track);
    audio.isInstrumental = true;
    ArrangementGroup audioBlock (audio, geometry, lane);
    audioBlock.setTargetRow (3);
    // An instrumental reference ignores the target row, which stays at -1.
    EXPECT_EQ (audioBlock.getTargetRow(), -1);
    EXPECT_EQ (audioBlock.getThumbnail(), nullptr); // no audio file, no waveform
    EXPECT_TRUE (audioBlock.isRealBlock());
}

TEST_F (ArrangementGroupTest, PaintsBlocksAndTheMainGroupsNotes)
{
    block->setSelected (true);
    const auto image = toolkit_test::paint (lane);
    toolkit_test::saveScreenshot (image, "group-blocks");

    // The selected block: its outline, its tinted background and its notes in the track's colour.
    EXPECT_EQ (toolkit_test::pixelAt (image, 40, 10), 0xFF808080u);
    // x 60 is inside the block; x 200 is outside it and left of the main group's first note, so it
    // shows the bare lane.
    EXPECT_NE (toolkit_test::pixelAt (image, 60, 45), toolkit_test::pixelAt (image, 200, 45));
    bool trackColourInBlock = false, trackColourOutside = false;
    // Only exact matches of the track colour count, so blended edges are left out. The conditional
    // picks which of the two flags is set: x 40 to 119 is the block, the rest is the main group.
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 50; ++y)
            if (image.getPixelAt (x, y) == juce::Colour (0xFF4FC3F7))
                (x >= 40 && x < 120 ? trackColourInBlock : trackColourOutside) = true;
    EXPECT_TRUE (trackColourInBlock);
    EXPECT_TRUE (trackColourOutside); // the main group's notes, without a block around them
}
} // namespace

// An audio block follows its waveform while it loads, and stops once it is in (an idle window
// sleeps); audio placed anew is followed again.
TEST_F (ArrangementGroupTest, AnAudioBlockFollowsItsWaveformOnlyWhileItLoads)
{
    juce::TemporaryFile first (".wav"), second (".wav");
    writeTone (first.getFile(), 44100);
    writeTone (second.getFile(), 3 * 44100);
    NoteGroupReference audio (nullptr, track);
    audio.isInstrumental = true;
    ASSERT_TRUE (audio.setAudio (first.getFile(), false));
    // This block is never added to the lane, so following the load does not depend on being shown.
    ArrangementGroup audioBlock (audio, geometry, lane);

    for (const auto* file : { &first, &second })
    {
        SCOPED_TRACE (file->getFile().getFileName());
        // The first round relies on the constructor to start following; the second replaces the
        // audio and has to call updateThumbnail, as no event is routed to the block here.
        if (file == &second)
        {
            ASSERT_TRUE (audio.setAudio (second.getFile(), false));
            audioBlock.updateThumbnail();
        }
        ASSERT_NE (audioBlock.getThumbnail(), nullptr);
        // Checked before the message loop runs again, while the block still counts the waveform as
        // loading.
        EXPECT_TRUE (audioBlock.isFollowingWaveformLoad());
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! audioBlock.isFollowingWaveformLoad(); }));
        // Following must not stop early: once it has ended, the thumbnail has to be complete.
        EXPECT_TRUE (audioBlock.getThumbnail()->isFullyLoaded());
    }
}
