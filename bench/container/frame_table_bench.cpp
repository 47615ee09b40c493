// Reading a frame table of 100,000 frames from a container file, whole and by random ranges of
// 40 frames, beside a plain fread of the same bytes from the same file. Argument 0: frames with
// a delta-coded envelope; 1: the same envelope quantized to 16 bits without delta coding.

#include "engine/container/container.h"
#include "engine/container/filestream.h"
#include "engine/container/frame_codec.h"
#include "engine/container/tests/frame_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

constexpr int frame_total = 100000;
constexpr int range_length = 40;
const std::string table_name = "envelopes";

// Both variants start from the same fixture format. Without delta coding only the COMP_SPRINTZ bit
// of field 1 is cleared and its other compression bits stay, so a difference between the two comes
// from that one step. The complement is an int, hence the cast back to the byte.
nofs::frame_specs bench_format(bool delta_coded)
{
    auto specs = nofs::testing::voice_format();
    if (!delta_coded)
        specs.fields[1].compression &= static_cast<uint8_t>(~nofs::frame_specs::COMP_SPRINTZ);
    return specs;
}

// The container file, written once per run, and where each frame's block starts.
struct table_file {
    explicit table_file(bool delta_coded)
        : format(bench_format(delta_coded))
    {
        // The process id keeps simultaneous runs apart; the suffix does so for the two variants,
        // whose files exist at the same time within one run.
        path = (std::filesystem::temp_directory_path()
            / ("bench-frames-" + std::to_string(::getpid()) + (delta_coded ? "-delta" : "-q16") + ".nofs"))
                   .string();
        nofs::container c(std::make_unique<nofs::filestream>(path, true), true);
        c.create_frame_table(table_name, format, "");
        c.append_frames(table_name, nofs::testing::voice_frames(0, frame_total));
        // Frames appended at once lie back to back in frame order, before their node tables.
        uint64_t frames_end = 0;
        // Blocks that are not frames are skipped. frames_end is overwritten at each frame, so
        // after the walk it is the end of the last one.
        for (auto it = c.begin(); it != c.end() && it.valid(); ++it)
            if (it.frame()) {
                frame_offsets.push_back(it.offset());
                frames_end = it.offset() + it.size();
            }
        // With this extra entry a range may end at frame_total: bytes_between(0, 100000) is
        // frame_offsets[100000] - frame_offsets[0], the bytes of the whole table.
        frame_offsets.push_back(frames_end);
        c.close();

        // The fixed seed gives both files the same starts. The upper bound is inclusive: the last
        // possible start is 99,960, whose range ends at 100,000, the index of the extra offset.
        std::mt19937 random(42);
        std::uniform_int_distribution<int> start(0, frame_total - range_length);
        for (int i = 0; i < 4096; ++i)
            range_starts.push_back(start(random));
    }
    ~table_file() { std::filesystem::remove(path); }

    uint64_t bytes_between(int first, int end) const { return frame_offsets[end] - frame_offsets[first]; }

    nofs::frame_specs format;
    std::string path;
    std::vector<uint64_t> frame_offsets; // frame_total + 1 entries: the last is the end of the frames
    std::vector<int> range_starts;
};

// The first call writes both files, whichever variant it asks for; as statics they serve the later
// benchmarks too and are removed at normal exit. The benchmarks call this before their loops, so
// the writing is not timed.
const table_file& frames_on_disk(benchmark::State& state)
{
    static const table_file delta(true);
    static const table_file quantized(false);
    state.SetLabel(state.range(0) == 0 ? "delta-coded" : "16-bit");
    return state.range(0) == 0 ? delta : quantized;
}

void whole_table_decode(benchmark::State& state)
{
    const auto& file = frames_on_disk(state);
    nofs::container c(std::make_unique<nofs::filestream>(file.path, false), false);
    for (auto _ : state) {
        // An end of -1 asks for everything up to the table's last frame, which the size check
        // confirms.
        auto frames = c.read_frames(table_name, 0, -1);
        if (frames.size() != frame_total)
            state.SkipWithError("frames missing");
        benchmark::DoNotOptimize(frames.data());
    }
    // Counts stored bytes, not decoded ones, so the rate compares directly with whole_table_fread.
    state.SetBytesProcessed(state.iterations() * file.bytes_between(0, frame_total));
}

void whole_table_fread(benchmark::State& state)
{
    const auto& file = frames_on_disk(state);
    FILE* f = std::fopen(file.path.c_str(), "rb");
    std::vector<char> buffer(file.bytes_between(0, frame_total));
    for (auto _ : state) {
        // The previous iteration left the position after the last frame, so each one goes back to
        // the first.
        std::fseek(f, static_cast<long>(file.frame_offsets[0]), SEEK_SET);
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
    }
    std::fclose(f);
    state.SetBytesProcessed(state.iterations() * buffer.size());
}

void range_decode(benchmark::State& state)
{
    const auto& file = frames_on_disk(state);
    nofs::container c(std::make_unique<nofs::filestream>(file.path, false), false);
    size_t next = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        // The counter wraps over the 4,096 starts: iteration 4,096 uses entry 0 again. range_fread
        // steps through the list in the same way, so both read the same sequence of ranges.
        const int first = file.range_starts[next++ % file.range_starts.size()];
        auto frames = c.read_frames(table_name, first, first + range_length);
        if (frames.size() != range_length)
            state.SkipWithError("frames missing");
        benchmark::DoNotOptimize(frames.data());
        // Encoded frames need not be equal in size, so the bytes are summed range by range.
        bytes += file.bytes_between(first, first + range_length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void range_fread(benchmark::State& state)
{
    const auto& file = frames_on_disk(state);
    FILE* f = std::fopen(file.path.c_str(), "rb");
    std::vector<char> buffer(1 << 16);
    size_t next = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        const int first = file.range_starts[next++ % file.range_starts.size()];
        const uint64_t count = file.bytes_between(first, first + range_length);
        std::fseek(f, static_cast<long>(file.frame_offsets[first]), SEEK_SET);
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, count, f));
        bytes += count;
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The codec alone, on one frame's bytes already in memory.
void frame_decode_in_memory(benchmark::State& state)
{
    // Builds its own format instead of calling frames_on_disk, so no file is involved. The frame
    // is encoded once before the loop and only decoding is timed.
    const auto specs = bench_format(state.range(0) == 0);
    state.SetLabel(state.range(0) == 0 ? "delta-coded" : "16-bit");
    std::string encoded;
    nofs::encode_frame_bytes(specs, nofs::testing::voice_frame(7), encoded);
    const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(nofs::decode_frame_bytes(specs, bytes, encoded.size()));
    state.SetBytesProcessed(state.iterations() * encoded.size());
}

BENCHMARK(whole_table_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_table_fread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(range_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(range_fread)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(frame_decode_in_memory)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace
