/*
 * Checks how one pitch session serves instant mode while projects come and go, with and without
 * the studio's network file. In the full round a project is set, its phonemes stand ready in the
 * lyrics table, and an edit reported through handleProjectEvent starts work whose results arrive
 * through the message loop. The session outlives the projects, so the tests look at what must stay
 * the same between them: a single load of the network and an unchanged set of threads. A project
 * has to be taken out of the session before it is destroyed.
 */
#include "appmodel/AutomaticPitchSession.h"
#include "editing/tests/FakePitchNetwork.h"
#include "model/NoteGroupNotesChanged.h"
#include "model/tests/ProjectTestSupport.h"
#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/synthvoice/pitch_voice.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// A project of two touching notes sung by a voice that is installed but has no pitch network of
// its own, so instant mode sings them with the studio's network.
std::unique_ptr<project_test::UndoableProject> makeDocument()
{
    auto document = std::make_unique<project_test::UndoableProject>();
    auto& track = *document->project.getTrack (0);
    track.mainRef.database.name = "Ayla";
    for (int i = 0; i < 2; ++i)
    {
        // Note i starts at i quarters and lasts one quarter, so the first ends exactly where the
        // second begins.
        auto note = project_test::makeNote (i * Blicks::perQuarter, Blicks::perQuarter, "a");
        note->phonemes = "a";
        track.mainGroup.addNote (std::move (note), -1, false);
    }
    return document;
}
} // namespace

TEST (AutomaticPitchSession, TheStudioNetworkIsLoadedOnceForEveryProjectsInstantMode)
{
    // Declared before the session, so the file is deleted only after the session reading it is
    // gone.
    const juce::TemporaryFile file;
    const auto image = synthvoice::model_entry (modelimage::pitch::gen4_generator (modelimage::pitch::gen4_style_book ({ "soft" }, false)));
    file.getFile().replaceWithData (image.data(), image.size());
    editing_test::FakeCatalogue catalogue;
    catalogue.voice = std::make_shared<editing_test::FakeVoice> (std::make_shared<editing_test::PitchNetworkLog>(), false);
    LyricsProcessor::ResultTable lyrics;
    AutomaticPitchSession session (file.getFile(), lyrics, &catalogue);
    ASSERT_TRUE (session.hasPitchNetwork());

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto document = makeDocument();
        lyrics.rebuild (&document->project, nullptr);
        for (auto& entry : lyrics.getGroup (0, 0)->notes)
        {
            // Fills in the phonemes and clears pending by hand, in place of waiting for the lyrics
            // to be converted.
            entry.phonemes = "a";
            entry.pending = false;
        }
        session.setProject (&document->project);
        auto& group = document->project.getTrack (0)->mainGroup;
        auto path = group.getPath();
        // Drops the topmost level, which names the project; the session takes paths that start
        // below it.
        path.descend (1);
        NoteGroup::EventNotesChanged edit;
        // The upper end, two quarters, is where the second note stops, so the edit covers the
        // whole phrase.
        edit.overlaps = { 0, 1, 0, 2 * Blicks::perQuarter };
        session.handleProjectEvent (path, edit);
        auto* processor = session.getInstantModeProcessor();
        // A job can be done while its result still waits to be written, so both counts must reach
        // zero before the note is read.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return processor->getNumJobs() == 0 && processor->getNumPendingResults() == 0; }, ql::testing::heavyWorkTimeoutMs));
        EXPECT_TRUE (NoteAttributes::isSet (group.getNote (1)->systemAttributes.tF0Left));
        session.setProject (nullptr); // before the project goes
        // The table was built from this project as well, so it is emptied before the document goes
        // at the end of the round.
        lyrics.rebuild (nullptr, nullptr);
    }
    // Three rounds with three projects, yet one load: the network belongs to the session and not
    // to a project.
    EXPECT_EQ (session.getPitchNetwork()->getLoadCount(), 1);
    EXPECT_NE (session.borrowGenerator (makeDocument()->project.getTrack (0)->mainRef), nullptr) << "the voice has none: the studio's";
}

TEST (AutomaticPitchSession, WithoutANetworkFileThereIsNoStudioGenerator)
{
    LyricsProcessor::ResultTable lyrics;
    AutomaticPitchSession session (juce::File ("/nonexistent/f0.hnni"), lyrics, nullptr);
    EXPECT_FALSE (session.hasPitchNetwork());
    EXPECT_EQ (session.borrowStudioGenerator(), nullptr);
    EXPECT_EQ (session.getInstantModeProgress(), 0.0);
}

namespace
{
// Linux keeps one directory per thread there, named by the thread's id. Comparing the names also
// reveals a thread that was stopped and replaced, which an equal count would hide. Where the
// directory does not exist the set is empty, and comparisons hold trivially.
std::set<juce::String> threadsOfThisProcess()
{
    std::set<juce::String> threads;
    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        threads.insert (entry.getFileName());
    return threads;
}
} // namespace

// The framework's pool kills a thread that takes more than half a second to stop, which a busy
// machine makes likely: so a project change stops no thread, and instant mode keeps its worker.
TEST (AutomaticPitchSession, AProjectChangeNeitherStopsNorStartsAThread)
{
    LyricsProcessor::ResultTable lyrics;
    AutomaticPitchSession session (juce::File ("/nonexistent/f0.hnni"), lyrics, nullptr);
    auto first = makeDocument();
    session.setProject (&first->project);
    // Taken after the first project is set, so a worker started for it belongs to the state that
    // must not change.
    const auto before = threadsOfThisProcess();

    for (int round = 0; round < 3; ++round)
    {
        auto next = makeDocument();
        session.setProject (&next->project);
        EXPECT_EQ (threadsOfThisProcess(), before) << "round " << round;
        // Goes back to the longer-lived project before next is destroyed at the end of the round.
        session.setProject (&first->project);
    }
    session.setProject (nullptr);
}
