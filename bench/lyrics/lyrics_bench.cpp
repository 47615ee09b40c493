// Bulk entry: a note added to a group of 400 or 4,000 notes, until the processor has its event.
// Lyric latency: an edit of one lyric in a run of 32 touching English notes, from the event to
// the processor's EventLyricsUpdate (warm phonemizer), beside Phonemizer::convert of the same 32
// lyrics and one bare message-loop pass. Cold conversion: a phonemizer made on freshly
// registered data converting the 32 lyrics, beside a plain read of the data files it opens, and
// the time the message thread spends in setProject while the processor converts cold.
#include "engine/language/environment.h"
#include "lyrics/LanguageManager.h"
#include "lyrics/LanguageResources.h"
#include "lyrics/LyricsFolders.h"
#include "lyrics/LyricsProcessor.h"
#include "model/Project.h"
#include "model/NoteEventGatherer.h"
#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"
#include "model/Track.h"
#include "tools/testing/MessageLoop.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

namespace juce
{
// The framework's own wait for the next message, as the application's dispatch loop runs it:
// it sleeps until a message arrives rather than polling.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Dispatches as the application's loop does until the condition holds.
void dispatchUntil (const std::function<bool()>& condition)
{
    while (! condition())
        juce::dispatchNextMessageOnSystemQueue (false);
}

constexpr int64_t quarter = 705600000;
constexpr const char* words[] = { "my", "love", "is", "here", "and", "now", "the", "night", "is", "young", "we", "sing",
                                  "our", "song", "to", "the", "stars", "above", "the", "sea", "so", "hold", "me", "close",
                                  "and", "never", "let", "me", "go", "my", "dear", "friend" };
const juce::StringArray& lyrics32()
{
    static const juce::StringArray lyrics (words, 32);
    return lyrics;
}

juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ql-lyrics-bench");
    folder.createDirectory();
    return folder;
}

std::unique_ptr<Project> makeProject (int notes = 32)
{
    auto project = Project::createEmpty();
    auto track = std::make_unique<Track>();
    track->mainRef.database.language = "english";
    track->mainRef.database.phoneset = "arpabet";
    for (int i = 0; i < notes; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = i * quarter;
        note->duration = quarter;
        note->lyrics = lyrics32()[i % 32];
        track->mainGroup.addNote (std::move (note), -1, false);
    }
    project->addTrack (std::move (track), -1, false);
    return project;
}

// The processor as the application model will hold it: parented, fed the project's events.
struct Wired : TopLevelMessageListener
{
    explicit Wired (int notes = 32) : TopLevelMessageListener (0), project (makeProject (notes)) { processor.setParent (&root); }

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() > 0 && path.getIndex (-1) == project->getId())
        {
            path.descend (1);
            if (! noteEvents.gather (*project, path, event))
                processor.processEvent (path, event);
        }
        else if (dynamic_cast<const LyricsProcessor::EventLyricsUpdate*> (&event) != nullptr)
        {
            ++updates;
        }
    }

    bool converted() const
    {
        for (const auto& note : processor.getResults().getGroup (0, 0)->notes)
            if (note.pending)
                return false;
        return true;
    }

    DictionaryManager dictionaries { scratchFolder() };
    LyricsProcessor processor { dictionaries };
    TopLevelObject root;
    std::unique_ptr<Project> project;
    NoteEventGatherer noteEvents;
    int updates = 0;
};

void BM_LyricEditUntilUpdate (benchmark::State& state)
{
    Wired wired;
    wired.processor.setProject (wired.project.get());
    if (! ql::testing::runMessageLoopUntil ([&] { return wired.converted(); }, 120000))
        return state.SkipWithError ("the first conversion did not finish");

    auto& group = wired.project->getTrack (0)->mainGroup;
    int edit = 0;
    for (auto _ : state)
    {
        const int before = wired.updates;
        group.beginNoteEdit (16);
        group.getNote (16)->lyrics = (edit++ % 2 == 0) ? "moon" : "stars";
        group.getNote (16)->sendLyricsEditEvent();
        group.finishNoteEdit (16, -1, false);
        dispatchUntil ([&] { return wired.updates > before; });
    }
    wired.processor.setProject (nullptr);
}
BENCHMARK (BM_LyricEditUntilUpdate)->Unit (benchmark::kMicrosecond)->UseRealTime();

// Bulk note entry: one note added at the end of a group of range(0) touching notes, from the
// edit until the processor has taken its event, while conversions run in the background.
void BM_AddNoteToLargeGroup (benchmark::State& state)
{
    Wired wired ((int) state.range (0));
    wired.processor.setProject (wired.project.get());
    if (! ql::testing::runMessageLoopUntil ([&] { return wired.converted(); }, 120000))
        return state.SkipWithError ("the first conversion did not finish");

    auto& group = wired.project->getTrack (0)->mainGroup;
    for (auto _ : state)
    {
        const int count = group.getNumNotes();
        auto note = std::make_unique<Note>();
        note->onset = count * quarter;
        note->duration = quarter;
        note->lyrics = lyrics32()[count % 32];
        group.addNote (std::move (note), -1, false);
        dispatchUntil ([&] { return (int) wired.processor.getResults().getGroup (0, 0)->notes.size() > count; });
    }
    wired.processor.setProject (nullptr);
}
BENCHMARK (BM_AddNoteToLargeGroup)->Arg (400)->Arg (4000)->Arg (50000)->Iterations (400)->Unit (benchmark::kMicrosecond)->UseRealTime();

// A drag step that reorders: the middle note of a group of range(0) touching notes moved past
// its neighbour, from the edit until the processor has taken its event.
void BM_MoveNoteInLargeGroup (benchmark::State& state)
{
    Wired wired ((int) state.range (0));
    wired.processor.setProject (wired.project.get());
    if (! ql::testing::runMessageLoopUntil ([&] { return wired.converted(); }, 120000))
        return state.SkipWithError ("the first conversion did not finish");

    auto& group = wired.project->getTrack (0)->mainGroup;
    const int middle = group.getNumNotes() / 2;
    const auto& entries = wired.processor.getResults().getGroup (0, 0)->notes;
    for (auto _ : state)
    {
        auto* note = group.getNote (middle);
        const auto* next = group.getNote (middle + 1);
        group.beginNoteEdit (middle);
        note->onset = next->onset + 1; // a blick past it: the two swap places, nothing else moves
        note->sendRepositionEvent();
        group.finishNoteEdit (middle, -1, false);
        dispatchUntil ([&] { return entries[(size_t) middle + 1].source == note; });
    }
    wired.processor.setProject (nullptr);
}
BENCHMARK (BM_MoveNoteInLargeGroup)->Arg (400)->Arg (4000)->Arg (50000)->Iterations (400)->Unit (benchmark::kMicrosecond)->UseRealTime();

void BM_PhonemizerConvert32 (benchmark::State& state)
{
    auto* phonemizer = LanguageManager::getInstance()->getCache().get ({ "english", "arpabet", false });
    if (phonemizer == nullptr)
        return state.SkipWithError ("no English language data");
    for (auto _ : state)
    {
        auto lyrics = lyrics32();
        benchmark::DoNotOptimize (phonemizer->convert (lyrics));
    }
}
BENCHMARK (BM_PhonemizerConvert32)->Unit (benchmark::kMicrosecond)->UseRealTime();

// One message posted and received: what a result's trip back to the message thread costs.
void BM_MessageLoopPass (benchmark::State& state)
{
    struct Receiver : juce::MessageListener
    {
        void handleMessage (const juce::Message&) override { ++received; }
        int received = 0;
    } receiver;
    for (auto _ : state)
    {
        const int before = receiver.received;
        receiver.postMessage (new juce::Message());
        dispatchUntil ([&] { return receiver.received > before; });
    }
}
BENCHMARK (BM_MessageLoopPass)->Unit (benchmark::kMicrosecond)->UseRealTime();

// The first pass of a process is the one a user waits for at start: first_ms reports it alone.
struct FirstPass
{
    explicit FirstPass (benchmark::State& s) : state (s) {}
    ~FirstPass() { state.counters["first_ms"] = firstMs; }
    void lap()
    {
        if (firstMs < 0)
            firstMs = juce::Time::getMillisecondCounterHiRes() - start;
    }
    benchmark::State& state;
    double start = juce::Time::getMillisecondCounterHiRes(), firstMs = -1;
};

void BM_ColdFirstConversion (benchmark::State& state)
{
    const auto folder = LyricsFolders::getClfDataFolder().getFullPathName();
    FirstPass first (state);
    for (auto _ : state)
    {
        setLanguageDataFolder (folder); // fresh resources: nothing read yet
        Phonemizer phonemizer ({ "english", "arpabet", false });
        auto lyrics = lyrics32();
        benchmark::DoNotOptimize (phonemizer.convert (lyrics));
        first.lap();
    }
}
BENCHMARK (BM_ColdFirstConversion)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

// The language front end alone on fresh data: what the cold conversion costs below the lyrics code.
void BM_ColdFrontEndAlone (benchmark::State& state)
{
    const auto folder = LyricsFolders::getClfDataFolder().getFullPathName();
    const auto text = lyrics32().joinIntoString (" ").toStdString();
    for (auto _ : state)
    {
        setLanguageDataFolder (folder);
        auto environment = clf::environment::create ("english", "arpabet");
        environment->load_phoneme_table();
        clf::utterance utterance;
        utterance.m_environment = environment;
        utterance.m_text = text;
        utterance.convert (true, true);
        benchmark::DoNotOptimize (utterance.m_items.size());
    }
}
BENCHMARK (BM_ColdFrontEndAlone)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

// The files the cold conversion opens, each read once front to back into one reused buffer:
// the dictionary text it hashes, the stored dictionary it maps and the phoneme table.
void BM_PlainReadOfDataFiles (benchmark::State& state)
{
    const auto folder = LyricsFolders::getClfDataFolder();
    std::vector<char> buffer (1 << 20);
    FirstPass first (state);
    for (auto _ : state)
    {
        int64_t bytes = 0;
        for (auto* name : { "cmudict-07b.txt", "cmudict-07b.txt.qldict", "english-arpabet-phones.txt" })
        {
            juce::FileInputStream in (folder.getChildFile (name));
            if (in.failedToOpen())
                return state.SkipWithError ("a language data file is missing");
            for (int got; (got = in.read (buffer.data(), (int) buffer.size())) > 0;)
                bytes += got;
        }
        benchmark::DoNotOptimize (buffer.data());
        benchmark::DoNotOptimize (bytes);
        first.lap();
    }
}
BENCHMARK (BM_PlainReadOfDataFiles)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

// setProject on cold data: the message thread's share, and the whole conversion behind it.
void BM_ColdProcessorSetProject (benchmark::State& state)
{
    const auto folder = LyricsFolders::getClfDataFolder().getFullPathName();
    double messageThreadMs = 0, totalMs = 0;
    for (auto _ : state)
    {
        setLanguageDataFolder (folder);
        LanguageManager::getInstance()->getCache().clear();
        Wired wired;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        wired.processor.setProject (wired.project.get());
        messageThreadMs += juce::Time::getMillisecondCounterHiRes() - start;
        ql::testing::runMessageLoopUntil ([&] { return wired.converted(); }, 120000);
        totalMs += juce::Time::getMillisecondCounterHiRes() - start;
        wired.processor.setProject (nullptr);
    }
    state.counters["setProject_ms"] = messageThreadMs / (double) state.iterations();
    state.counters["converted_ms"] = totalMs / (double) state.iterations();
}
BENCHMARK (BM_ColdProcessorSetProject)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace
