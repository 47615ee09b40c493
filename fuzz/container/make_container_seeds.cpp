// Writes a handful of small containers, made by the container writer, into a folder: the seed
// corpus of the container fuzzer. Usage: make_container_seeds <folder>

#include "engine/container/container.h"
#include "engine/container/filestream.h"
#include "fuzz/seed_folder.h"

#include <cmath>
#include <filesystem>
#include <functional>

namespace {

using spec = nofs::frame_specs;

// Describes nine fields, and seed_frame must fill them in the same order and with matching types.
// The fixed field of 20 values, for example, is paired with floats(20, 1.5f), whose values stay
// inside its range of -2 to 2.
nofs::frame_specs seed_format()
{
    nofs::frame_specs specs;
    specs.fields.emplace_back(spec::TYPE_FSCALAR | spec::FLAG_REQUIRED, spec::COMP_QUANT16 | spec::COMP_SETRANGE, 0, 0.0f, 1000.0f);
    specs.fields.emplace_back(spec::TYPE_FLOAT | spec::FLAG_FIXED, spec::COMP_QUANT16 | spec::COMP_SPRINTZ | spec::COMP_SETRANGE, 20, -2.0f, 2.0f);
    specs.fields.emplace_back(spec::TYPE_FLOAT, spec::COMP_QUANT8 | spec::COMP_SPRINTZ);
    specs.fields.emplace_back(spec::TYPE_FLOAT, spec::COMP_QUANT10 | spec::COMP_SPRINTZ);
    specs.fields.emplace_back(spec::TYPE_FLOAT, spec::COMP_QUANT10);
    specs.fields.emplace_back(spec::TYPE_FLOAT, spec::COMP_QUANT8);
    specs.fields.emplace_back(spec::TYPE_FLOAT | spec::FLAG_REQUIRED, 0);
    specs.fields.emplace_back(spec::TYPE_BYTE, 0);
    specs.fields.emplace_back(spec::TYPE_ISCALAR | spec::FLAG_VALUE, spec::COMP_QUANT16);
    // The preset value is 3, which seed_frame reaches at index 8 (8 - 5). The tables thus hold a
    // frame equal to it as well as frames that differ.
    specs.fields.back().value = std::make_unique<nofs::frame::iscalar_field>(3);
    return specs;
}

nofs::frame seed_frame(int index)
{
    // Fills a field with a sine wave whose phase moves with the frame index, so neighbouring
    // frames are similar but not identical.
    auto floats = [index](size_t n, float scale) {
        auto field = std::make_unique<nofs::frame::float_field>();
        field->init(n);
        for (size_t i = 0; i < n; ++i)
            field->values[i] = scale * std::sin(0.3f * static_cast<float>(i) + 0.1f * static_cast<float>(index));
        return field;
    };
    nofs::frame f(9);
    // Stays within the declared range of 0 to 1000: the highest index used is 519, which gives
    // 719.
    f.fields[0] = std::make_unique<nofs::frame::fscalar_field>(200.0f + static_cast<float>(index));
    f.fields[1] = floats(20, 1.5f);
    f.fields[2] = floats(11, 3.0f);
    f.fields[3] = floats(17, 0.5f);
    f.fields[4] = floats(6, 9.0f);
    // Field 5 is not marked as required, so odd frames leave it out and the seeds cover absent
    // fields too.
    if (index % 2 == 0)
        f.fields[5] = floats(3, 1.0f);
    f.fields[6] = floats(2, 1.0f);
    auto bytes = std::make_unique<nofs::frame::byte_field>();
    // The cast wraps above 255, so index 519 is stored as 7.
    bytes->values = { 1, 2, static_cast<uint8_t>(index) };
    f.fields[7] = std::move(bytes);
    f.fields[8] = std::make_unique<nofs::frame::iscalar_field>(index - 5);
    return f;
}

bool write_seed(const std::filesystem::path& path, const std::function<void(nofs::container&)>& fill)
{
    // An old seed is deleted first, so running the tool again starts from an empty file rather
    // than adding to the last one.
    std::filesystem::remove(path);
    nofs::container c(std::make_unique<nofs::filestream>(path.string(), true), true);
    fill(c);
    // Failures inside fill are not reported separately; the result is that of the flush.
    return c.flush();
}

void frames(nofs::container& c, const std::string& name, int count)
{
    // The table has to exist with its format before frames can be appended to it.
    c.create_frame_table(name, seed_format(), "seed");
    std::vector<nofs::frame> list;
    for (int i = 0; i < count; ++i)
        list.push_back(seed_frame(i));
    c.append_frames(name, list);
}

} // namespace

int main(int argc, char** argv)
{
    const auto seeds = seed_folder(argc, argv);
    // Exit code 2 means there was no usable folder, and 1 that a seed could not be written.
    if (!seeds)
        return 2;
    const std::filesystem::path& folder = *seeds;
    bool ok = true;
    // Using &= still runs the call on its right after a failure, so the remaining seeds are
    // attempted.
    ok &= write_seed(folder / "empty.nofs", [](nofs::container&) {});
    ok &= write_seed(folder / "entries.nofs", [](nofs::container& c) {
        c.write_file("config", "rate=44100");
        c.write_file("labels", std::string(40, 'L'));
        // Written and removed again, so the seed also covers a container that has had an entry
        // deleted.
        c.write_file("gone", "x");
        c.remove("gone");
    });
    ok &= write_seed(folder / "frames.nofs", [](nofs::container& c) {
        c.write_file("config", "rate=44100");
        frames(c, "envelope", 12);
    });
    ok &= write_seed(folder / "two-node-tables.nofs", [](nofs::container& c) { frames(c, "long", 520); });
    ok &= write_seed(folder / "master-chain.nofs", [](nofs::container& c) {
        // The entries have no content, so the 345 names account for nearly all that this seed
        // stores.
        for (int i = 0; i < 345; ++i)
            c.write_file(std::to_string(i), "");
    });
    return ok ? 0 : 1;
}
