#include "model/NoteEventGatherer.h"
#include "model/NoteGroup.h"
#include "model/TopLevelMessageListener.h"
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

    // The area over the main group with the project's render state, nothing rendering: a test
    // reports what the jobs would.
    struct RenderedArea
    {
        explicit RenderedArea (NoteArea& test)
            : renders (&scheduler, test.project(), { 0, 4410, 44100, 2 }),
              groupRender (renders.getGroupManager (0, 0)),
              area (&test.reference(), nullptr, &test.editor, groupRender),
              marks (*groupRender->getNoteProblems())
        {
        }
        LRS::Scheduler scheduler { 0 };
        LRS::ProjectManager renders;
        LRS::GroupManager* groupRender;
        PianoRollNoteArea area;
        LRS::NoteProblemMarks& marks;
    };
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

// What the last render found of a note reaches its bar through the group's marks; a change of
// the marks has the bars of the notes at the onsets it names read theirs again, not every bar
// of the group. A chord's notes share their onset; a mark is for the lyric it was found for.
TEST_F (NoteArea, AMarkChangeIsReadByTheBarsAtItsOnsetsOnly)
{
    constexpr int onsets = 300;
    for (int i = 0; i < onsets; ++i)
    {
        addNote (i * Q, Q, 60).lyrics = "la";
        if (i % 4 == 0)
            addNote (i * Q, Q, 64).lyrics = "li";
    }
    RenderedArea rendered (*this);
    auto& [scheduler, renders, groupRender, area, marks] = rendered;

    const auto report = [&] (int onsetIndex, const char* lyric, const juce::String& reason) {
        renders.reportNote ({ groupRender, onsetIndex * Q, lyric, reason, reason.isEmpty() ? juce::String() : "cannot sing " + reason, {} });
    };
    // Every bar shows what the marks hold for its note, as a reading of them all would.
    const auto barsAgree = [&] {
        for (int i = 0; i < area.getNumNoteBars(); ++i)
            if (const auto* bar = area.getNoteBar (i); bar->hasProblem() != marks.get (*bar->getNote()).isNotEmpty())
                return false;
        return true;
    };
    const auto countMarked = [&] {
        int marked = 0;
        for (int i = 0; i < area.getNumNoteBars(); ++i)
            marked += area.getNoteBar (i)->hasProblem() ? 1 : 0;
        return marked;
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        int marked;
        uint64_t mostReads;
    };
    const Case cases[] = {
        { "one note marked", [&] { report (9, "la", "\"zz\""); }, 1, 1 },
        { "the chord's lower note marked", [&] { report (8, "la", "\"zz\""); }, 2, 2 },
        { "its mark moved to the upper note", [&] { report (8, "li", "\"zz\""); }, 2, 2 },
        { "a mark cleared", [&] { report (9, "la", {}); }, 1, 1 },
        { "a chord's onset told three times, another chord and a note", [&] {
             for (const auto* reason : { "\"a\"", "\"b\"", "\"c\"" })
                 report (12, "la", reason);
             report (20, "la", "\"d\"");
             report (21, "la", "\"d\"");
         },
          4, 5 },
        { "a report that changes nothing", [&] { report (20, "la", "\"d\""); }, 4, 0 },
        // More changes in one turn than the marks keep, the earliest of them on other notes
        // than the latest: every bar reads its mark again.
        { "every note marked, then one mark told a thousand times", [&] {
             for (int i = 0; i < onsets; ++i)
                 report (i, "la", "\"x\"");
             for (int round = 0; round < 1000; ++round)
                 report (150, "la", round % 2 == 0 ? "\"y\"" : "");
         },
          onsets - 1, (uint64_t) area.getNumNoteBars() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto readsBefore = PianoRollNoteArea::getNumProblemMarkReads();
        c.change();
        renders.describeWhatWasNotSung (true); // takes in the reports posted
        marks.dispatchPendingMessages();       // and tells the area of what they changed
        EXPECT_TRUE (barsAgree());
        EXPECT_EQ (countMarked(), c.marked);
        EXPECT_LE (PianoRollNoteArea::getNumProblemMarkReads() - readsBefore, c.mostReads);
    }
}
// A note area made for a group reads each note's mark once, and each bar shows its note's mark
// and whether it overlaps another (every fifth note reaches into the next).
TEST_F (NoteArea, AMadeAreaReadsEachMarkOnce)
{
    constexpr int notes = 200;
    for (int i = 0; i < notes; ++i)
        addNote (i * Q, i % 5 == 0 ? Q + Q / 2 : Q, 60).lyrics = "la";
    LRS::Scheduler scheduler (0); // nothing renders: the test reports what the jobs would
    LRS::ProjectManager renders (&scheduler, project(), { 0, 4410, 44100, 2 });
    auto* groupRender = renders.getGroupManager (0, 0);
    ASSERT_NE (groupRender, nullptr);
    for (int i = 0; i < notes; i += 7)
        renders.reportNote ({ groupRender, i * Q, "la", "\"zz\"", "cannot sing \"zz\"", {} });
    renders.describeWhatWasNotSung (true);
    groupRender->getNoteProblems()->dispatchPendingMessages();

    const auto readsBefore = PianoRollNoteArea::getNumProblemMarkReads();
    PianoRollNoteArea area (&reference(), nullptr, &editor, groupRender);
    EXPECT_EQ (PianoRollNoteArea::getNumProblemMarkReads() - readsBefore, (uint64_t) notes);
    ASSERT_EQ (area.getNumNoteBars(), notes);
    for (int i = 0; i < notes; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (area.getNoteBar (i)->hasProblem(), i % 7 == 0);
        EXPECT_EQ (area.getNoteBar (i)->isOverlapped(), i % 5 == 0 || i % 5 == 1);
    }
}

// An edit's report of the notes whose overlaps may have changed, and a refresh of the area, have
// the bars read whether their notes overlap others from one walk along the group, not from a
// search of the group per bar: an edit of the whole track names every note.
TEST_F (NoteArea, TheBarsReadTheirOverlapsFromOneWalkOfTheGroup)
{
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i)
        addNote (i * Q, Q, 60);
    PianoRollNoteArea area (&reference(), nullptr, &editor, nullptr);
    const auto barsAgree = [&] {
        for (int i = 0; i < area.getNumNoteBars(); ++i)
            if (const auto* bar = area.getNoteBar (i); bar->isOverlapped() != (group().countNotesOver (*bar->getNote()) > 1))
                return false;
        return true;
    };

    // Every third note lengthened over the next, unseen by the area until a report names them.
    for (int i = 0; i < count; i += 3)
    {
        group().beginNoteEdit (i);
        group().getNote (i)->duration = 3 * Q / 2;
        group().finishNoteEdit (i, -1, false);
    }
    const struct
    {
        const char* what;
        std::function<void()> tell;
    } cases[] = {
        { "an edit's report naming every note", [&] {
             NoteGroup::EventNotesChanged change;
             change.overlaps = NoteGroup::EventNotesChanged::Overlaps { 0, count - 1, 0, (count + 1) * Q };
             area.handleGroupEvent ({}, change);
         } },
        { "a refresh", [&] { area.updateActiveState(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto searchesBefore = group().getIndexSteps();
        c.tell();
        EXPECT_LE (group().getIndexSteps() - searchesBefore, 8u);
        EXPECT_TRUE (barsAgree());
        // Undone for the next case: the bars must read the change again.
        for (int i = 0; i < count; i += 3)
        {
            group().beginNoteEdit (i);
            group().getNote (i)->duration = group().getNote (i)->duration == Q ? 3 * Q / 2 : Q;
            group().finishNoteEdit (i, -1, false);
        }
    }
}

// While a drag holds the notes it moved, the group's spans keep them where they were; a mark the
// render finds for a dragged note's new place still shows on its bar at once, not only once the
// drag is let go. The area hears the edits as the application forwards them: one summary per
// change.
TEST_F (NoteArea, AMarkForADraggedNotesNewPlaceShowsWhileTheDragIsHeld)
{
    for (int i = 0; i < 8; ++i)
        addNote (i * Q, Q, 60).lyrics = "la";
    RenderedArea rendered (*this);
    auto& [scheduler, renders, groupRender, area, marks] = rendered;

    struct Router : TopLevelMessageListener
    {
        Router (Project& p, PianoRollNoteArea& a, NoteGroup& g)
            : TopLevelMessageListener (1),
              project (p),
              gatherer ([&a, &g] (NoteGroup& group, std::unique_ptr<NoteGroup::EventNotesChanged> change) {
                  if (&group == &g)
                      a.handleGroupEvent ({}, *change);
              })
        {
        }
        void handleMessage (ObjectPath path, const juce::Message& event) override
        {
            if (path.getNumLevels() < 2 || path.getIndex (-1) != project.getId())
                return;
            path.descend (1);
            gatherer.gather (project, path, event);
        }
        Project& project;
        NoteEventGatherer gatherer;
    } router { project(), area, group() };

    const auto report = [&] (int64_t onset, const juce::String& reason) {
        renders.reportNote ({ groupRender, onset, "la", reason, reason.isEmpty() ? juce::String() : "cannot sing " + reason, {} });
        renders.describeWhatWasNotSung (true); // takes in the reports posted
        marks.dispatchPendingMessages();       // and tells the area of what they changed
    };
    const auto barsAgree = [&] {
        for (int i = 0; i < area.getNumNoteBars(); ++i)
            if (const auto* bar = area.getNoteBar (i); bar->hasProblem() != marks.get (*bar->getNote()).isNotEmpty())
                return false;
        return true;
    };
    auto& dragged = *group().getNote (2);
    const auto barOf = [&] (const Note& note) {
        for (int i = 0; i < area.getNumNoteBars(); ++i)
            if (area.getNoteBar (i)->getNote() == &note)
                return area.getNoteBar (i);
        return (NoteBar*) nullptr;
    };

    auto& selection = editor.getSelection();
    selection.selectNote (&dragged);
    selection.selectNote (group().getNote (3));
    selection.beginDrag();
    for (int motion = 1; motion <= 3; ++motion)
        selection.moveDrag (motion * 4 * Q, 0, nullptr); // 4, 8, then 12 quarters later
    ASSERT_EQ (dragged.onset, 14 * Q);

    report (14 * Q, "\"zz\"");
    EXPECT_TRUE (barOf (dragged)->hasProblem()) << "a mark for the dragged note's new place";
    EXPECT_TRUE (barsAgree());
    report (14 * Q, {});
    EXPECT_FALSE (barOf (dragged)->hasProblem()) << "the mark cleared";
    report (10 * Q, "\"zz\"");
    EXPECT_FALSE (barOf (dragged)->hasProblem()) << "a mark for a place the drag has left";
    EXPECT_TRUE (barsAgree());

    report (14 * Q, "\"zz\"");
    selection.finishEdits();
    EXPECT_TRUE (barOf (dragged)->hasProblem());
    EXPECT_TRUE (barsAgree());
}

} // namespace
