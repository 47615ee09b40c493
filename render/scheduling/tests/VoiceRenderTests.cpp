// Installed voices sing through the background render path: each group through its voice's
// engine, with its lyrics' phonemes; a voice that does not load falls back to the tone until it
// is repaired and rescanned.
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/tests/MidiScoreFixture.h"
#include "render/scheduling/tests/ModelEventForwarder.h"

#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

namespace VoiceRenderTests
{
using namespace LRS;
using namespace installed_voice_test;

constexpr int noteCount = 4;

// Four notes from MIDI 60 up, each sounding half a second from second i.
std::unique_ptr<Project> makeProject()
{
    return render_test::importHalfSecondNotes ({ 60, 62, 64, 66 });
}

struct VoiceRender : testing::Test
{
    void SetUp() override
    {
        DatabaseRuntimeManager::getInstance().clear();
        voices.write ("aria/v.qlv", singingStandardVoice (identity ("Aria", "1")));
        voices.write ("nova/v.qlv", singingAIVoice (identity ("Nova", "1")));
        voices.write ("broken/v.qlv", identityContainer (identity ("Broken", "1")));
        DatabaseManager::getInstance()->setDatabasesFolder (voices.getFile());
    }

    void TearDown() override
    {
        DatabaseRuntimeManager::getInstance().clear();
        DatabaseManager::getInstance()->setDatabasesFolder ({});
    }

    // Renders the project with the group singing the voice and the phonemes; the samples of
    // the group's output (voice, then aspiration, block by block), or none when it did not
    // finish in time.
    struct Rendering
    {
        explicit Rendering (const juce::String& voice, const juce::String& phonemes)
        {
            project = makeProject();
            project->getTrack (0)->mainRef.database.name = voice;
            LyricsProcessor::NoteResult converted;
            converted.phonemes = phonemes;
            converted.pending = false;
            auto& results = *table.tracks.emplace_back (std::make_unique<LyricsProcessor::TrackResult>());
            results.groups.push_back (std::make_unique<LyricsProcessor::GroupResult>());
            results.groups[0]->notes.resize (noteCount, converted);
            manager = std::make_unique<ProjectManager> (&scheduler, *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
            manager->setLyricsResults (&table);
            forwarder = std::make_unique<ModelEventForwarder> (*project, *manager);
        }
        ~Rendering() { manager->setLyricsResults (nullptr); }

        GroupManager& group() { return *manager->getGroupManager (0, 0); }
        bool finished()
        {
            const auto flags = group().getRenderedChunks();
            return manager->countActiveJobs() == 0 && std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; });
        }
        std::vector<float> pitch()
        {
            std::vector<float> values;
            auto& buffer = *group().getOutputBuffer();
            for (int b = 0; b < buffer.getNumBlocks(); ++b)
            {
                const auto block = buffer.readBlock (b);
                for (const auto& point : block->pitchPoints)
                    values.insert (values.end(), { (float) point.time, point.value });
            }
            return values;
        }
        std::vector<float> samples()
        {
            if (! ql::testing::runMessageLoopUntil ([this] { return finished(); }, ql::testing::heavyWorkTimeoutMs))
                return {};
            auto& buffer = *group().getOutputBuffer();
            std::vector<float> x;
            for (int b = 0; b < buffer.getNumBlocks(); ++b)
            {
                const auto block = buffer.readBlock (b);
                for (int channel = 0; channel < block->audio.getNumChannels(); ++channel)
                    x.insert (x.end(), block->audio.getReadPointer (channel), block->audio.getReadPointer (channel) + block->audio.getNumSamples());
            }
            return x;
        }

        Scheduler scheduler { 1 };
        std::unique_ptr<Project> project;
        LyricsProcessor::ResultTable table;
        std::unique_ptr<ProjectManager> manager;
        std::unique_ptr<ModelEventForwarder> forwarder;
    };

    TemporaryFolder voices;
};

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (auto i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

TEST_F (VoiceRender, EachVoiceSingsItsGroupCompletelyAndDeterministically)
{
    Rendering toneRendering ({}, "s a");
    const auto tone = toneRendering.samples();
    ASSERT_FALSE (tone.empty());
    ASSERT_GT (energy (tone, 0, tone.size()), 0.0);

    struct Case
    {
        const char* voice;
        const char* phonemes;
    };
    for (const auto& c : { Case { "Aria", "s a" }, Case { "Nova", "k aa" } })
    {
        SCOPED_TRACE (c.voice);
        Rendering first (c.voice, c.phonemes);
        const auto a = first.samples();
        ASSERT_EQ (a.size(), tone.size()); // the score's length
        EXPECT_NE (a, tone);               // sung by the voice, not the tone
        EXPECT_GT (energy (a, 0, a.size()), 0.0);
        auto& buffer = *first.group().getOutputBuffer();
        EXPECT_FALSE (buffer.readBlock (5)->pitchPoints.isEmpty());
        juce::StringArray labels;
        for (int b = 0; b < buffer.getNumBlocks(); ++b)
        {
            const auto block = buffer.readBlock (b);
            for (const auto& mark : block->phonemeMarks)
                labels.add (mark.text);
        }
        EXPECT_EQ (std::count (labels.begin(), labels.end(), juce::String (c.phonemes)), noteCount) << labels.joinIntoString (",");

        Rendering second (c.voice, c.phonemes);
        const auto b = second.samples();
        EXPECT_EQ (b, a);
        EXPECT_EQ (second.pitch(), first.pitch());
    }
}

TEST_F (VoiceRender, OneNoteEditReRendersOnlyTheChunksItTouches)
{
    Rendering rendering ("Nova", "k aa");
    ASSERT_FALSE (rendering.samples().empty());
    auto& buffer = *rendering.group().getOutputBuffer();
    std::vector<int64_t> writeTimes;
    for (int i = 0; i < buffer.getNumBlocks(); ++i)
        writeTimes.push_back (buffer.readBlock (i)->writeTime);
    juce::Thread::sleep (5); // a later store gets a later write time

    auto& notes = rendering.project->getTrack (0)->mainGroup;
    notes.beginNoteEdit (2);
    notes.getNote (2)->pitch = 70;
    notes.getNote (2)->sendRepositionEvent();
    notes.finishNoteEdit (2, -1, false);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! rendering.group().isChunkRendered (9); }, ql::testing::heavyWorkTimeoutMs));
    ASSERT_FALSE (rendering.samples().empty());
    for (int i = 0; i < buffer.getNumBlocks(); ++i)
        if (i < 6 || i > 15)
        {
            EXPECT_EQ (buffer.readBlock (i)->writeTime, writeTimes[(size_t) i]) << i;
        }
}

TEST_F (VoiceRender, ADamagedVoiceSingsTheToneUntilRepairedAndRescanned)
{
    Rendering toneRendering ({}, "s a");
    const auto tone = toneRendering.samples();

    Rendering rendering ("Broken", "s a");
    EXPECT_EQ (rendering.samples(), tone);
    const auto runtime = DatabaseRuntimeManager::getInstance().getRuntime ("Broken", "-2");
    ASSERT_NE (runtime, nullptr);
    EXPECT_FALSE (runtime->isValid());
    EXPECT_TRUE (runtime->getProblem().isNotEmpty());

    voices.write ("broken/v.qlv", singingAIVoice (identity ("Broken", "1")));
    DatabaseManager::getInstance()->rescan();
    rendering.manager->handleDatabaseNotification ("Broken", {});
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! rendering.finished(); }, ql::testing::heavyWorkTimeoutMs));
    const auto sung = rendering.samples();
    ASSERT_EQ (sung.size(), tone.size());
    EXPECT_NE (sung, tone);
    EXPECT_GT (energy (sung, 0, sung.size()), 0.0);
    EXPECT_TRUE (DatabaseRuntimeManager::getInstance().getRuntime ("Broken", "-2")->isValid());
}
} // namespace VoiceRenderTests
