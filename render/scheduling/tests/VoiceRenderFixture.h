// The fixture of the voice render tests: the synthetic voices installed, and a score rendered
// by one of them through the background render path with the phonemes a test gives or the studio
// converts; levels of the rendered channels.
#pragma once

#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "render/scheduling/ProjectManager.h"
#include "lyrics/LyricsProcessor.h"
#include "render/scheduling/tests/MidiScoreFixture.h"
#include "render/scheduling/tests/ModelEventForwarder.h"

#include "model/Project.h"
#include "model/Track.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace VoiceRenderTests
{
constexpr int noteCount = 4;

// Four notes from MIDI 60 up, each sounding half a second from second i.
inline std::unique_ptr<Project> makeProject()
{
    return render_test::importHalfSecondNotes ({ 60, 62, 64, 66 });
}

// An edit of one note's pitch, as the piano roll makes it.
inline void setPitch (Project& project, int note, int pitch)
{
    auto& notes = project.getTrack (0)->mainGroup;
    notes.beginNoteEdit (note);
    notes.getNote (note)->pitch = pitch;
    notes.getNote (note)->sendRepositionEvent();
    notes.finishNoteEdit (note, -1, false);
}

struct VoiceRender : testing::Test
{
    void SetUp() override
    {
        // The voices' files are made once per process: making them takes longer than a short case.
        static const auto aria = installed_voice_test::singingStandardVoice (installed_voice_test::identity ("Aria", "1"));
        static const auto nova = installed_voice_test::singingAIVoice (installed_voice_test::identity ("Nova", "1"));
        LRS::DatabaseRuntimeManager::getInstance().clear();
        voices.write ("aria/v.qlv", aria);
        voices.write ("nova/v.qlv", nova);
        voices.write ("broken/v.qlv", installed_voice_test::identityContainer (installed_voice_test::identity ("Broken", "1")));
        DatabaseManager::getInstance()->setDatabasesFolder (voices.getFile());
    }

    void TearDown() override
    {
        LRS::DatabaseRuntimeManager::getInstance().clear();
        DatabaseManager::getInstance()->setDatabasesFolder ({});
    }

    // Renders the project with the group singing the voice and the phonemes; the samples of
    // the group's output (voice, then aspiration, block by block), or none when it did not
    // finish in time.
    struct Rendering
    {
        explicit Rendering (const juce::String& voice, const juce::String& phonemes)
            : Rendering (voice, std::vector<juce::String> (noteCount, phonemes), {})
        {
        }

        // Each note with its phonemes and, where given, its lyric; the four notes unless another
        // score is given.
        Rendering (const juce::String& voice, const std::vector<juce::String>& phonemes, const std::vector<juce::String>& lyrics,
                   std::unique_ptr<Project> score = nullptr)
            : Rendering (std::vector<juce::String> { voice }, { phonemes }, lyrics, std::move (score))
        {
        }

        // Track t sung by voices[t] with phonemes[t] ("Lead", then "Harmony"); the lyrics, where
        // given, on every track.
        Rendering (const std::vector<juce::String>& voices, const std::vector<std::vector<juce::String>>& phonemes,
                   const std::vector<juce::String>& lyrics, std::unique_ptr<Project> score)
            : trackCount ((int) voices.size())
        {
            project = score != nullptr ? std::move (score) : makeProject();
            for (int t = 0; t < trackCount; ++t)
            {
                auto& track = *project->getTrack (t);
                track.mainRef.database.name = voices[(size_t) t];
                track.name = t == 0 ? "Lead" : "Harmony";
                auto& notes = track.mainGroup;
                for (int i = 0; i < (int) lyrics.size(); ++i)
                {
                    notes.beginNoteEdit (i);
                    notes.getNote (i)->lyrics = lyrics[(size_t) i];
                    notes.finishNoteEdit (i, -1, false);
                }
                auto& results = *table.tracks.emplace_back (std::make_unique<LyricsProcessor::TrackResult>());
                results.groups.push_back (std::make_unique<LyricsProcessor::GroupResult>());
                for (const auto& text : phonemes[(size_t) t])
                {
                    LyricsProcessor::NoteResult converted;
                    converted.phonemes = text;
                    converted.pending = false;
                    results.groups[0]->notes.push_back (converted);
                }
            }
            manager = std::make_unique<LRS::ProjectManager> (&scheduler, *project, LRS::OutputBuffer::Format { 0, 11025, 44100, 2 });
            manager->setLyricsResults (&table);
            forwarder = std::make_unique<ModelEventForwarder> (*project, *manager);
        }
        // The score sung by the voice with the phonemes the studio's lyrics processor converted.
        Rendering (const juce::String& voice, std::unique_ptr<Project> score, LyricsProcessor& lyrics)
            : Rendering (voice, {}, {}, std::move (score))
        {
            manager->setLyricsResults (&lyrics.getResults());
        }
        ~Rendering() { manager->setLyricsResults (nullptr); }

        LRS::GroupManager& group (int track = 0) { return *manager->getGroupManager (track, 0); }
        bool finished()
        {
            for (int t = 0; t < trackCount; ++t)
            {
                const auto flags = group (t).getRenderedChunks();
                if (! std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; }))
                    return false;
            }
            return manager->countActiveJobs() == 0;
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
        // The group's output one channel after the other (voice, then aspiration), each as
        // long as the score; none when it did not finish in time.
        std::vector<std::vector<float>> channels (int track = 0)
        {
            if (! ql::testing::runMessageLoopUntil ([this] { return finished(); }, ql::testing::heavyWorkTimeoutMs))
                return {};
            auto& buffer = *group (track).getOutputBuffer();
            std::vector<std::vector<float>> x;
            for (int b = 0; b < buffer.getNumBlocks(); ++b)
            {
                const auto block = buffer.readBlock (b);
                x.resize ((size_t) block->audio.getNumChannels());
                for (int channel = 0; channel < block->audio.getNumChannels(); ++channel)
                    x[(size_t) channel].insert (x[(size_t) channel].end(), block->audio.getReadPointer (channel),
                                                block->audio.getReadPointer (channel) + block->audio.getNumSamples());
            }
            return x;
        }
        // The phoneme marks of the track's output, in time order.
        juce::Array<LRS::PhonemeMark> marks (int track = 0)
        {
            juce::Array<LRS::PhonemeMark> all;
            auto& buffer = *group (track).getOutputBuffer();
            for (int b = 0; b < buffer.getNumBlocks(); ++b)
                all.addArray (buffer.readBlock (b)->phonemeMarks);
            return all;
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

        int trackCount = 1;
        LRS::Scheduler scheduler { 1 };
        std::unique_ptr<Project> project;
        LyricsProcessor::ResultTable table;
        std::unique_ptr<LRS::ProjectManager> manager;
        std::unique_ptr<ModelEventForwarder> forwarder;
    };

    installed_voice_test::TemporaryFolder voices;
};

// Converts the lyrics and typed phonemes of the project's first track as the studio does, in
// English, before it renders them.
inline ::testing::AssertionResult convertLyrics (Project& project, LyricsProcessor& lyrics)
{
    auto& track = *project.getTrack (0);
    track.mainRef.database.language = "english";
    track.mainRef.database.phoneset = "arpabet";
    lyrics.setProject (&project);
    const auto notes = (size_t) track.mainGroup.getNumNotes();
    const auto converted = [&lyrics, notes] {
        const auto* group = lyrics.getResults().getGroup (0, 0);
        return group != nullptr && group->notes.size() == notes
               && std::none_of (group->notes.begin(), group->notes.end(), [] (const auto& note) { return note.pending; });
    };
    if (! ql::testing::runMessageLoopUntil (converted, ql::testing::heavyWorkTimeoutMs))
        return ::testing::AssertionFailure() << "the lyrics were never converted";
    return ::testing::AssertionSuccess();
}

inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (auto i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

inline double rms (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const auto from = (size_t) (fromSeconds * 44100), to = (size_t) (toSeconds * 44100);
    return std::sqrt (energy (x, from, to) / (double) std::max<size_t> (1, to - from));
}

inline double decibels (double level) { return 20.0 * std::log10 (level + 1.0e-10); }

// The voice and aspiration channels of a rendering added up, as the mix plays them.
inline std::vector<float> mixOf (const std::vector<std::vector<float>>& channels)
{
    std::vector<float> mix (channels[0].size());
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = channels[0][i] + channels[1][i];
    return mix;
}

} // namespace VoiceRenderTests
