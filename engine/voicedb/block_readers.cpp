#include "engine/signal/member_table.h"
#include "engine/voicedb/database_loader.h"
#include "engine/voicedb/types/sgm_fields.h"

#include <cstring>
#include <optional>
#include <typeinfo>

namespace qlx {
namespace {

using nofs::frame;

// The period word stored as the table's text, and the frame count, in one container call that
// uses the container's cached table head instead of re-reading the head for every probe.
std::optional<float> stored_period(nofs::container& container, const std::string& name, int* count = nullptr)
{
    std::string text;
    if (!container.read_frame_format(name, nullptr, count, &text) || text.size() < sizeof(float))
        return std::nullopt;
    float period = 0.0f;
    std::memcpy(&period, text.data(), sizeof period);
    return period;
}

std::unique_ptr<sgm_frame> make_sgm_frame(const frame& f)
{
    sgm_member_table* table = decode_sgm_frame(f);
    if (table == nullptr)
        return nullptr;
    auto made = std::make_unique<sgm_frame>(table, true);
    if (const float* log_scale = sgm_member_float(table, 15))
        made->log_scale = *log_scale;
    return made;
}

// The field when it is of the given kind. An exact type test: a thumbnail holds tens of
// thousands of fields, and the kinds are final classes.
template <typename Field>
Field* field_as(frame::field* field)
{
    return field != nullptr && typeid(*field) == typeid(Field) ? static_cast<Field*>(field) : nullptr;
}

// Reads frames first to last - 1 into a ranged block; null unless every one of them was read and
// converted. Only the range is held, whatever the table's frame count says.
template <typename R, typename Loader, typename Make>
std::unique_ptr<R> load_range(nofs::container& container, Loader& table, int first, int last, Make make_frame)
{
    if (!table.exists())
        return nullptr;
    const int count = table.frame_count();
    if (first < 0 || first >= last || last > count)
        return nullptr;
    const auto frames = container.read_frames(table.name, first, last);
    if (frames.size() != static_cast<size_t>(last - first))
        return nullptr;
    auto block = std::make_unique<R>(count, first, last, table.frame_period());
    for (size_t i = 0; i < frames.size(); ++i) {
        auto made = make_frame(frames[i]);
        if (!made)
            return nullptr;
        block->place(first + static_cast<int>(i), made.release());
    }
    return block;
}

const nofs::frame::float_field* float_array(const frame& f, size_t i)
{
    return dynamic_cast<const nofs::frame::float_field*>(f.fields[i].get());
}

const nofs::frame::fscalar_field* float_scalar(const frame& f, size_t i)
{
    return dynamic_cast<const nofs::frame::fscalar_field*>(f.fields[i].get());
}

} // namespace

std::unique_ptr<acoustic_frame> make_acoustic_frame(const frame& f)
{
    if (f.fields.size() == 1) {
        const auto* values = float_array(f, 0);
        return values != nullptr ? std::make_unique<acoustic_frame>(values->values.to_vector()) : nullptr;
    }
    if (f.fields.size() != 5)
        return nullptr;
    const auto* a = float_array(f, 3);
    const auto* b = float_array(f, 4);
    const nofs::frame::fscalar_field* leading[] = {float_scalar(f, 0), float_scalar(f, 1), float_scalar(f, 2)};
    if (a == nullptr || b == nullptr || leading[0] == nullptr || leading[1] == nullptr || leading[2] == nullptr)
        return nullptr;
    std::vector<float> values {leading[0]->value, leading[1]->value, leading[2]->value};
    values.insert(values.end(), a->values.begin(), a->values.end());
    values.insert(values.end(), b->values.begin(), b->values.end());
    return std::make_unique<acoustic_frame>(std::move(values), static_cast<std::int32_t>(a->values.size()),
                                            static_cast<std::int32_t>(b->values.size()));
}

// A voice's tables do not change while it is open, so one successful probe answers for good:
// the engines of every group singing the voice probe a table for each unit they plan, and each
// probe took the container's one lock.
bool database_loader_nofs::probe_vocoder_table(vocoder_block_loader& table)
{
    if (table.frame_count() >= 0)
        return true;
    int count = -1;
    const auto period = stored_period(*container, table.name, &count);
    if (!period || count < 0)
        return false;
    table.record_probe(count, *period);
    return true;
}

bool database_loader_nofs::probe_acoustic_table(acoustic_block_loader& table)
{
    if (table.frame_count() >= 0)
        return true;
    const int count = container->frame_count(table.name);
    if (count < 0)
        return false;
    table.record_probe(count, config.m_acoustic.frame_period);
    return true;
}

std::unique_ptr<vocoder_block> database_loader_nofs::load_vocoder_block(const vocoder_block_loader& table)
{
    const auto period = stored_period(*container, table.name);
    if (!period)
        return nullptr;
    auto block = std::make_unique<vocoder_block>();
    block->frame_period = *period;
    const auto frames = container->read_frames(table.name, 0, -1);
    if (frames.empty())
        return nullptr;
    for (const auto& f : frames) {
        auto made = make_sgm_frame(f);
        if (!made)
            return nullptr;
        block->frames.push_back(std::move(made));
    }
    return block;
}

std::unique_ptr<acoustic_block> database_loader_nofs::load_acoustic_block(const acoustic_block_loader& table)
{
    auto block = std::make_unique<acoustic_block>();
    block->frame_period = config.m_acoustic.frame_period;
    const auto frames = container->read_frames(table.name, 0, -1);
    if (frames.empty())
        return nullptr;
    for (const auto& f : frames) {
        auto made = make_acoustic_frame(f);
        if (!made)
            return nullptr;
        block->frames.push_back(std::move(made));
    }
    return block;
}

std::unique_ptr<ranged_vocoder_block> database_loader_nofs::load_vocoder_range(vocoder_block_loader& table, int first,
                                                                               int last)
{
    return load_range<ranged_vocoder_block>(*container, table, first, last, make_sgm_frame);
}

std::unique_ptr<ranged_acoustic_block> database_loader_nofs::load_acoustic_range(acoustic_block_loader& table, int first,
                                                                                 int last)
{
    return load_range<ranged_acoustic_block>(*container, table, first, last, make_acoustic_frame);
}

std::unique_ptr<reduced_acoustic_block> database_loader_nofs::load_thumbnail(const std::string& base,
                                                                             const std::string& qualifier)
{
    auto block = std::make_unique<reduced_acoustic_block>();
    auto frames = container->read_frames(entry_name(base, qualifier, "thumb"), 0, -1);
    if (frames.empty())
        return nullptr;
    block->frames.reserve(frames.size());
    block->durations.reserve(frames.size());
    block->starts.reserve(frames.size() + 1);
    for (auto& f : frames) {
        auto* values = f.fields.size() == 2 ? field_as<nofs::frame::float_field>(f.fields[0].get()) : nullptr;
        const auto* duration = f.fields.size() == 2 ? field_as<nofs::frame::iscalar_field>(f.fields[1].get()) : nullptr;
        // A run of no positions has no place in the timeline.
        if (values == nullptr || duration == nullptr || duration->value <= 0)
            return nullptr;
        block->push_frame(new acoustic_frame(std::move(values->values).to_vector()), duration->value);
    }
    return block;
}

std::unique_ptr<acoustic_block_loader> database_loader_nofs::make_acoustic_block_loader(const std::string& base,
                                                                                        const std::string& qualifier)
{
    return std::make_unique<acoustic_block_loader>(entry_name(base, qualifier, config.m_acoustic_kind), this,
                                                   config.m_acoustic);
}

} // namespace qlx
