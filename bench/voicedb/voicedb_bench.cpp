// Opening a standard voice and loading vocoder ranges, each beside the plain container reads of
// the same data.

#include "engine/container/memstream.h"
#include "engine/voicedb/database.h"
#include "engine/voicedb/database_loader.h"
#include "tools/synthvoice/singing_language.h"
#include "tools/synthvoice/standard_voice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

std::unique_ptr<nofs::stream> stream_of(const std::string& bytes)
{
    return std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 65536);
}

// 2 sub-databases of 1,000 items, 30 labels and 40 thumbnail frames each.
const std::string& large_voice()
{
    // Built on the first call and kept for the whole process, so both opening benchmarks read the
    // same bytes.
    static const std::string bytes = synthvoice::write_standard_voice(synthvoice::make_standard_voice(2, 1000, 30, 40, 0));
    return bytes;
}

void BM_OpenDatabase(benchmark::State& state)
{
    synthvoice::register_singing_language();
    // Fetched ahead of the loop, so generating the voice is not timed.
    const std::string& bytes = large_voice();
    for (auto _ : state) {
        qlx::database_loader_nofs loader(stream_of(bytes), 1);
        auto db = std::make_unique<qlx::database>(loader, false, true);
        // SkipWithError marks the run as failed but does not leave the body; the remaining
        // statements still run and the loop ends afterwards.
        if (!db->complete())
            state.SkipWithError(db->problem().c_str());
        benchmark::DoNotOptimize(db->records.data());
        // Closing a voice is not part of opening it.
        state.PauseTiming();
        // The database goes before the loader it was built from. The loader itself is destroyed at
        // the end of the scope, after timing has resumed, just as in the plain reads below.
        db.reset();
        state.ResumeTiming();
    }
    // 2 sub-databases × 1000 items; this constant has to follow the arguments given in
    // large_voice.
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);

// The same entries read straight from the container: configurations, labels and thumbnails.
void BM_OpenPlainReads(benchmark::State& state)
{
    const std::string& bytes = large_voice();
    for (auto _ : state) {
        // Constructing the loader is timed here too, so the gap to BM_OpenDatabase comes from
        // building the database rather than from opening the container.
        qlx::database_loader_nofs loader(stream_of(bytes), 1);
        nofs::container& c = *loader.container;
        size_t total = c.read_file(loader.entry_name("master-config", "")).size();
        for (const auto& sub : {"sub0", "sub1"}) {
            total += c.read_file(loader.entry_name(sub, "config")).size();
            // Names and counts mirror large_voice: one master configuration, then for each of two
            // sub-databases a configuration and three entries per item, 1 + 2 × (1 + 3 × 1000) =
            // 6003 reads per iteration.
            for (int i = 0; i < 1000; ++i) {
                const std::string item = "item" + std::to_string(i);
                total += c.read_file(loader.entry_name(sub, item, "txt")).size();
                total += c.read_file(loader.entry_name(sub, item, "txtp")).size();
                total += c.read_frames(loader.entry_name(sub, item, "thumb"), 0, -1).size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_OpenPlainReads)->Unit(benchmark::kMillisecond);

// One item of 200 and one of 20,000 vocoder frames.
struct ranged_voice {
    ranged_voice()
    {
        synthvoice::register_singing_language();
        auto voice = synthvoice::make_standard_voice(1, 2, 4, 2, 200);
        // The item starts with the 200 frames given to both items above and is enlarged before the
        // voice is written, so the container holds both lengths.
        voice.subs[0].items[1].vocoder_frames = 20000;
        voice.subs[0].items[1].acoustic_frames = 1;
        loader = std::make_unique<qlx::database_loader_nofs>(stream_of(synthvoice::write_standard_voice(voice)), 1);
        db = std::make_unique<qlx::database>(*loader, false, true);
    }
    // Declared before db so that it is destroyed after it; the database is constructed from a
    // reference to this loader.
    std::unique_ptr<qlx::database_loader_nofs> loader;
    std::unique_ptr<qlx::database> db;
};

ranged_voice& ranges()
{
    // One voice shared by both range benchmarks and all their threads. Initialisation of a local
    // static is synchronised, so one thread builds it while the others wait.
    static ranged_voice voice;
    return voice;
}

constexpr int range_length = 40;

void BM_LoadVocoderRange(benchmark::State& state)
{
    auto& record = ranges().db->records[static_cast<size_t>(state.range(0))];
    // Both queries run before the loop, so any work the loader does on them stays out of the
    // timing.
    record.vocoder_loader->exists();
    const int count = record.vocoder_loader->frame_count();
    // Seeding with the thread index gives each thread its own sequence of ranges, repeatable from
    // run to run.
    std::mt19937 random(static_cast<unsigned>(state.thread_index()));
    for (auto _ : state) {
        // count must exceed range_length, or the modulus would be zero or wrap round. With 200
        // frames the start lies in 0 to 159, so the end is at most 199.
        const int first = static_cast<int>(random() % static_cast<unsigned>(count - range_length));
        auto block = record.vocoder_loader->load_range(first, first + range_length);
        if (!block)
            state.SkipWithError("range not loaded");
        benchmark::DoNotOptimize(block.get());
    }
    state.SetItemsProcessed(state.iterations() * range_length);
}
// With four threads, real time makes the rate show the combined throughput over elapsed time
// instead of CPU time.
BENCHMARK(BM_LoadVocoderRange)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

void BM_ReadFramesOfRange(benchmark::State& state)
{
    auto& record = ranges().db->records[static_cast<size_t>(state.range(0))];
    nofs::container& c = *ranges().loader->container;
    // Uses the entry name held by the record's loader, so the direct reads hit the same data as
    // BM_LoadVocoderRange; equal counts and seeds also draw the same starts.
    const int count = c.frame_count(record.vocoder_loader->name);
    std::mt19937 random(static_cast<unsigned>(state.thread_index()));
    for (auto _ : state) {
        const int first = static_cast<int>(random() % static_cast<unsigned>(count - range_length));
        auto frames = c.read_frames(record.vocoder_loader->name, first, first + range_length);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetItemsProcessed(state.iterations() * range_length);
}
BENCHMARK(BM_ReadFramesOfRange)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
