// Time searches of a note group of 10,000 notes: the interval-tree-backed searches against a
// plain linear scan of the same notes, alone and with four reader threads searching while the
// message thread runs edit brackets (reporting the readers' query rate and the writer's
// 99th-percentile bracket time, which bounds how long it waits for the readers).
#include "bench/support/sung_note.h"
#include "model/NoteGroup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace
{
constexpr int64_t quarter = 705600000;
constexpr int numNotes = 10000;

std::unique_ptr<NoteGroup> makeGroup()
{
    auto group = std::make_unique<NoteGroup> ("bench");
    for (int i = 0; i < numNotes; ++i)
    {
        // every tenth note overlaps the next
        group->addNote (makeSungNote (i * quarter / 2, (i % 10 == 0) ? quarter : quarter / 2), (int) i, false);
    }
    return group;
}

std::vector<int64_t> makeQueries()
{
    std::mt19937 random (1);
    std::uniform_int_distribution<int64_t> blicks (0, numNotes * quarter / 2);
    std::vector<int64_t> queries (4096);
    for (auto& q : queries)
        q = blicks (random);
    return queries;
}

// The reference: look at every note.
std::vector<int> linearFindNotesAt (const std::vector<const Note*>& notes, int64_t blick)
{
    std::vector<int> found;
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i]->getOnset() <= blick && blick <= std::max (notes[i]->getOnset(), notes[i]->getEnd()))
            found.push_back ((int) i);
    return found;
}

// Runs one query per iteration over a fixed set of random blicks.
template <typename Query>
void runQueries (benchmark::State& state, Query&& query)
{
    const auto queries = makeQueries();
    size_t q = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (query (queries[q++ % queries.size()]));
    state.SetItemsProcessed ((int64_t) state.iterations());
}

void BM_LinearScan (benchmark::State& state)
{
    const auto group = makeGroup();
    std::vector<const Note*> notes;
    for (int i = 0; i < numNotes; ++i)
        notes.push_back (group->getNote (i));
    runQueries (state, [&] (int64_t blick) { return linearFindNotesAt (notes, blick); });
}

void BM_TreeFindNotesAt (benchmark::State& state)
{
    const auto group = makeGroup();
    runQueries (state, [&] (int64_t blick) { return group->findNotesAt (blick); });
}

void BM_TreeReadNotesAt (benchmark::State& state)
{
    const auto group = makeGroup();
    runQueries (state, [&] (int64_t blick) { return group->readNotesAt (blick); });
}

void BM_SpanIndexFindFirst (benchmark::State& state)
{
    const auto group = makeGroup();
    runQueries (state, [&] (int64_t blick) { return group->findFirstNoteIndexAt (blick, true); });
}

// One edit bracket that moves a note a sixteenth and so re-sorts it; returns its duration.
double timeEditBracket (NoteGroup& group, std::mt19937& random)
{
    const auto index = (int) (random() % numNotes);
    const auto t0 = std::chrono::steady_clock::now();
    group.beginNoteEdit (index);
    group.getNote (index)->onset += (random() % 2 == 0 ? 1 : -1) * quarter / 4;
    group.finishNoteEdit (index, -1, false);
    return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
}

// Four readers search without pause; each benchmark iteration is one edit bracket of the writer
// that moves a note and so re-sorts it, taking the group's lock exclusively.
void BM_ReadersWhileWriterEdits (benchmark::State& state)
{
    const auto group = makeGroup();
    const auto queries = makeQueries();
    std::atomic<bool> stop { false };
    std::atomic<int64_t> reads { 0 };

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back ([&, r] {
            size_t q = (size_t) r * 1000;
            int64_t local = 0;
            while (! stop.load (std::memory_order_relaxed))
            {
                benchmark::DoNotOptimize (group->readNotesAt (queries[q++ % queries.size()]));
                ++local;
            }
            reads += local;
        });

    std::mt19937 random (2);
    std::vector<double> bracketMicros;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        bracketMicros.push_back (timeEditBracket (*group, random));
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    stop = true;
    for (auto& reader : readers)
        reader.join();

    std::sort (bracketMicros.begin(), bracketMicros.end());
    state.counters["reader_queries_per_s"] = (double) reads.load() / seconds;
    state.counters["writer_p99_us"] = bracketMicros[(size_t) ((double) (bracketMicros.size() - 1) * 0.99)];
    state.counters["writer_max_us"] = bracketMicros.back();
}

void BM_WriterAlone (benchmark::State& state)
{
    const auto group = makeGroup();
    std::mt19937 random (2);
    std::vector<double> bracketMicros;
    for (auto _ : state)
        bracketMicros.push_back (timeEditBracket (*group, random));

    std::sort (bracketMicros.begin(), bracketMicros.end());
    state.counters["writer_p99_us"] = bracketMicros[(size_t) ((double) (bracketMicros.size() - 1) * 0.99)];
}
} // namespace

BENCHMARK (BM_LinearScan);
BENCHMARK (BM_TreeFindNotesAt);
BENCHMARK (BM_TreeReadNotesAt);
BENCHMARK (BM_SpanIndexFindFirst);
BENCHMARK (BM_WriterAlone)->Iterations (20000);
BENCHMARK (BM_ReadersWhileWriterEdits)->Iterations (20000)->UseRealTime();
