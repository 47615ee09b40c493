/*
 * Converts synthesis frames between the library's member tables and the field lists kept in a
 * container's frame table. encode_sgm_frame turns a table into fields, packing harmonics and
 * waveform into byte strings of its own layout; decode_sgm_frame checks the fields and rebuilds
 * the table. sgm_frame_specs describes the same fields to the container, and
 * create_sgm_frame_table uses it to open a table for them. The encoder, the decoder and the specs
 * must agree on field order and byte layout, so a change to one needs the same change in the
 * others.
 */
#include "engine/voicedb/types/sgm_fields.h"

#include "engine/signal/frame.h"
#include "engine/voicedb/types/byte_cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>

namespace qlx {
namespace {

using nofs::frame;
using nofs::frame_specs;

// Positions in a stored frame. sgm_frame_specs adds its specs in this same order, so inserting or
// moving an entry here shifts the meaning of the fields unless the specs move with it.
enum sgm_field { f_16, f_17, f_15, f_f0, f_rd, f_phase, f_levels, f_channels, f_harmonics, f_waveform, field_count };

// As a float this lies slightly above pi, so phases wrapped to plus or minus pi stay inside the
// range given to the phase field.
constexpr float pi_f = 3.1415927f;

// Lets the early returns of decode_sgm_frame drop a half-built table through the library's own
// delete function.
struct table_release {
    void operator()(sgm_member_table* t) const { sgm_delete_member_table(t); }
};
using owned_table = std::unique_ptr<sgm_member_table, table_release>;

template <typename Field>
const Field* field_as(const frame& f, int index, bool& wrong_kind)
{
    const auto* field = f.fields[static_cast<size_t>(index)].get();
    if (field == nullptr)
        return nullptr;
    const auto* typed = dynamic_cast<const Field*>(field);
    // An absent field gives null and leaves the flag alone; a field of another type gives null and
    // sets it. The flag is never cleared here, so one test after a series of calls covers them
    // all.
    wrong_kind = wrong_kind || typed == nullptr;
    return typed;
}

float* float_array_of(std::span<const float> values)
{
    // The array carries its own length, which encode_sgm_frame reads back with
    // sgm_float_array_length.
    float* array = sgm_create_float_array(static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), array);
    return array;
}

// Each channel is a count byte n, a float scale, n amplitude bytes and n phase bytes. False means
// the data ended early; channels before that point have already been replaced.
bool decode_harmonics(std::span<const std::uint8_t> bytes, sgm_noise& channels)
{
    const float amplitude_step = 1.0f / 255.0f;
    byte_cursor cursor(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    for (int c = 0; c < channels.channel_count; ++c) {
        std::uint8_t n = 0;
        float scale = 0.0f;
        // The 5 bytes are the count and the scale. The last test covers both byte lists, so the
        // loop below can read them through a plain pointer.
        if (!cursor.has(5) || !cursor.read(n) || !cursor.read(scale) || !cursor.has(2 * n))
            return false;
        sgm_delete_harmonics(channels.modulation[c]);
        channels.modulation[c] = sgm_create_harmonics(n);
        const std::uint8_t* data = cursor.position();
        // Byte 255 stands for the full scale: with a scale of 0.5 it gives 0.5, and byte 0 gives
        // 0.
        const float factor = scale * amplitude_step;
        for (int k = 0; k < n; ++k) {
            channels.modulation[c]->amplitudes[k] = static_cast<float>(data[k]) * factor;
            // A byte is a 256th of a turn, counted from -pi: 0 gives -pi, 128 gives 0 and 192
            // gives pi / 2.
            const float turn = static_cast<float>(data[n + k]) * (1.0f / 256.0f);
            channels.modulation[c]->phases[k] = static_cast<float>(turn * 2.0 * M_PI - M_PI);
        }
        std::string skipped;
        // The loop read through the pointer without moving the cursor, so this steps over the
        // channel's data to the next count byte.
        cursor.read_bytes(2 * n, skipped);
    }
    return true;
}

sgm_waveform* decode_waveform(std::span<const std::uint8_t> bytes)
{
    byte_cursor cursor(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    std::int32_t count = 0;
    float rate = 0.0f;
    float offset = 0.0f;
    float peak = 0.0f;
    // The count is checked against the bytes left before the sample vector is allocated, so a
    // damaged count cannot ask for a huge one. It is widened before doubling because twice a large
    // 32-bit count would overflow.
    if (!cursor.read(count) || !cursor.read(rate) || !cursor.read(offset) || !cursor.read(peak) || count < 0 ||
        !cursor.has(2 * static_cast<std::int64_t>(count)))
        return nullptr;
    std::vector<float> samples(static_cast<size_t>(count));
    // With a peak of 0.5, code 32767 gives 0.5 and code -32767 gives -0.5.
    const float factor = peak * (1.0f / 32767.0f);
    for (auto& sample : samples) {
        std::int16_t q = 0;
        cursor.read(q);
        sample = static_cast<float>(q) * factor;
    }
    sgm_waveform* waveform = sgm_create_waveform(samples.data(), count, rate);
    waveform->start_time = offset;
    return waveform;
}

// A value as a share of `scale` in [0, top], truncated; NaN (no value) is 0 and infinity the top.
template <typename Code>
Code quantized_share(float value, float scale, float low, float top)
{
    // A scale of 0 means finite_peak found nothing above 0. Dividing by it would give NaN or
    // infinity, and converting NaN to an integer is undefined.
    if (std::isnan(value) || scale == 0.0f)
        return 0;
    if (std::isinf(value))
        return static_cast<Code>(value > 0.0f ? top : low);
    // Clamped before the conversion, so the code fits its type. For a scale of 1 and a top of 255,
    // the value 0.25 gives 63.75 and is stored as 63.
    return static_cast<Code>(std::clamp(std::trunc(value / scale * top), low, top));
}

// The largest finite value, or 0.
float finite_peak(const float* values, int n, bool magnitude)
{
    // Infinite values are passed over, since an infinite scale would reduce the finite ones to 0.
    // Starting from 0 means that a list with only negative values gives 0 unless magnitudes are
    // asked for.
    float peak = 0.0f;
    for (int k = 0; k < n; ++k)
        if (std::isfinite(values[k]))
            peak = std::max(peak, magnitude ? std::fabs(values[k]) : values[k]);
    return peak;
}

// Writes the layout decode_harmonics reads, with the amplitudes of a channel all before its
// phases.
std::vector<std::uint8_t> encode_harmonics(const sgm_noise& channels)
{
    std::string bytes;
    for (int c = 0; c < channels.channel_count; ++c) {
        const sgm_harmonics* h = channels.modulation[c];
        // The count is stored in one byte, so harmonics past the 255th are dropped.
        const int n = std::min(h->count, 255);
        const float scale = finite_peak(h->amplitudes, n, false);
        append_le(bytes, static_cast<std::uint8_t>(n));
        append_le(bytes, scale);
        for (int k = 0; k < n; ++k)
            append_le(bytes, quantized_share<std::uint8_t>(h->amplitudes[k], scale, 0.0f, 255.0f));
        for (int k = 0; k < n; ++k) {
            // Maps -pi to 0 and 0 to 128. A phase of pi would give 256 and is held at 255; phases
            // outside the turn are clamped too, not wrapped. NaN becomes 0, which reads back as
            // -pi.
            const double q = (h->phases[k] + M_PI) * 256.0 / (2.0 * M_PI);
            append_le(bytes, static_cast<std::uint8_t>(std::clamp(std::trunc(std::isnan(q) ? 0.0 : q), 0.0, 255.0)));
        }
    }
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> encode_waveform(const sgm_waveform& waveform)
{
    std::string bytes;
    // Samples are signed, so the peak is taken over magnitudes and the codes run evenly from
    // -32767 to 32767.
    const float peak = finite_peak(waveform.samples, waveform.count, true);
    // The header must keep the order decode_waveform reads: count, rate, start time, peak.
    append_le(bytes, static_cast<std::int32_t>(waveform.count));
    append_le(bytes, waveform.sample_rate);
    append_le(bytes, waveform.start_time);
    append_le(bytes, peak);
    for (int i = 0; i < waveform.count; ++i)
        append_le(bytes, quantized_share<std::int16_t>(waveform.samples[i], peak, -32767.0f, 32767.0f));
    return {bytes.begin(), bytes.end()};
}

std::unique_ptr<frame::field> scalar(float value)
{
    return std::make_unique<frame::fscalar_field>(value);
}

std::unique_ptr<frame::field> array(const float* values, int count)
{
    auto field = std::make_unique<frame::float_field>();
    // A negative count gives an empty array, not an invalid range.
    field->values.assign(values, values + std::max(count, 0));
    return field;
}

std::unique_ptr<frame::field> bytes_field(std::vector<std::uint8_t> bytes)
{
    auto field = std::make_unique<frame::byte_field>();
    field->values = std::move(bytes);
    return field;
}

} // namespace

std::optional<std::uint32_t> read_u32_entry(nofs::container& container, const std::string& name)
{
    const std::string contents = container.read_file(name);
    std::uint32_t word = 0;
    byte_cursor cursor(contents.data(), static_cast<std::int64_t>(contents.size()));
    // An entry shorter than four bytes gives no value; bytes after the first four are ignored.
    if (!cursor.read(word))
        return std::nullopt;
    return word;
}

// Returns a table the caller must delete, or null when the frame has too few fields, a field of
// the wrong type, no f0, rd, levels or channels, or damaged byte data. The other fields are
// optional, and fields past the known ones are ignored.
sgm_member_table* decode_sgm_frame(const frame& f)
{
    if (f.fields.size() < field_count)
        return nullptr;
    bool wrong = false;
    const auto* m16 = field_as<frame::fscalar_field>(f, f_16, wrong);
    const auto* m17 = field_as<frame::float_field>(f, f_17, wrong);
    const auto* m15 = field_as<frame::fscalar_field>(f, f_15, wrong);
    const auto* f0 = field_as<frame::fscalar_field>(f, f_f0, wrong);
    const auto* rd = field_as<frame::fscalar_field>(f, f_rd, wrong);
    const auto* phase = field_as<frame::float_field>(f, f_phase, wrong);
    const auto* levels = field_as<frame::float_field>(f, f_levels, wrong);
    const auto* channels = field_as<frame::float_field>(f, f_channels, wrong);
    const auto* harmonics = field_as<frame::byte_field>(f, f_harmonics, wrong);
    const auto* waveform = field_as<frame::byte_field>(f, f_waveform, wrong);
    // Tested before the library allocates anything, so there is nothing to release on this return.
    if (wrong || f0 == nullptr || rd == nullptr || levels == nullptr || channels == nullptr)
        return nullptr;

    owned_table table(sgm_create_member_table(20));
    if (m16 != nullptr)
        sgm_member_table_attach_as(table.get(), 16, sgm_create_float(m16->value), sgm_float_kind);
    if (m17 != nullptr)
        sgm_member_table_attach_as(table.get(), 17, float_array_of(m17->values), sgm_float_array_kind);
    if (m15 != nullptr)
        sgm_member_table_attach_as(table.get(), 15, sgm_create_float(m15->value), sgm_float_kind);
    sgm_member_table_attach_as(table.get(), SGM_FRM_F0, sgm_create_float(f0->value), sgm_float_kind);
    sgm_member_table_attach_as(table.get(), SGM_FRM_RD, sgm_create_float(rd->value), sgm_float_kind);
    if (phase != nullptr)
        sgm_member_table_attach_as(table.get(), SGM_FRM_SOURCE_PHASE, float_array_of(phase->values), sgm_float_array_kind);

    // The two arrays set the sizes of the noise, so the copies below fill it exactly.
    // decode_harmonics then takes its channel count from here, as the byte data holds none.
    auto* noise = sgm_create_noise(static_cast<int>(channels->values.size()), 0, static_cast<int>(levels->values.size()));
    std::copy(levels->values.begin(), levels->values.end(), noise->envelope);
    std::copy(channels->values.begin(), channels->values.end(), noise->level);
    // Attached before the harmonics are decoded, so the failing return below has only the table to
    // release.
    sgm_member_table_attach_as(table.get(), SGM_FRM_NOISE, noise, sgm_noise_kind);
    if (harmonics != nullptr && !decode_harmonics(harmonics->values, *noise))
        return nullptr;
    if (waveform != nullptr) {
        sgm_waveform* decoded = decode_waveform(waveform->values);
        if (decoded == nullptr)
            return nullptr;
        sgm_member_table_attach_as(table.get(), SGM_FRM_WAVEFORM, decoded, sgm_waveform_kind);
    }
    // Gives up ownership; without it the table would be deleted on return.
    return table.release();
}

// The table must hold f0 and the noise, as both are read without a test. Other absent members
// leave their field null, which decode_sgm_frame takes as absent; only rd gets a default, so that
// the required field is there.
frame encode_sgm_frame(const sgm_member_table& t)
{
    frame f(field_count);
    if (const float* v = sgm_member_float(&t, 16))
        f.fields[f_16] = scalar(*v);
    if (const float* v = sgm_member_float_array(&t, 17))
        f.fields[f_17] = array(v, sgm_float_array_length(v));
    if (const float* v = sgm_member_float(&t, 15))
        f.fields[f_15] = scalar(*v);
    const float f0 = *sgm_member_float(&t, SGM_FRM_F0);
    f.fields[f_f0] = scalar(f0);
    const float* rd = sgm_member_float(&t, SGM_FRM_RD);
    f.fields[f_rd] = scalar(rd != nullptr ? *rd : 1.0f);
    if (const float* v = sgm_member_float_array(&t, SGM_FRM_SOURCE_PHASE)) {
        std::vector<float> wrapped(v, v + sgm_float_array_length(v));
        for (auto& x : wrapped) {
            // Removes the nearest whole number of turns, leaving a phase between about -pi and pi,
            // the range its spec gives. A phase of 4 is 0.64 turns, rounds to 1 and becomes about
            // -2.28.
            const float q = static_cast<float>(x * (1.0 / (2.0 * M_PI)));
            x = static_cast<float>(x - std::round(q) * 2.0 * M_PI);
        }
        f.fields[f_phase] = array(wrapped.data(), static_cast<int>(wrapped.size()));
    }
    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(&t, SGM_FRM_NOISE));
    f.fields[f_levels] = array(noise->envelope, noise->envelope_size);
    f.fields[f_channels] = array(noise->level, noise->channel_count);
    // Frames with an f0 of 0 store no harmonics; on reading, their noise keeps the modulation
    // sgm_create_noise gave it.
    if (noise->channel_count >= 1 && noise->modulation != nullptr && f0 > 0.0f)
        f.fields[f_harmonics] = bytes_field(encode_harmonics(*noise));
    if (const auto* waveform = static_cast<const sgm_waveform*>(sgm_member_table_get(&t, SGM_FRM_WAVEFORM)))
        f.fields[f_waveform] = bytes_field(encode_waveform(*waveform));
    return f;
}

std::vector<frame_specs::field_spec> sgm_frame_specs(const sgm_member_table& configuration)
{
    const int* levels = sgm_member_int(&configuration, SGM_CFG_ENVELOPE_SIZE);
    const int* channels = sgm_member_int(&configuration, SGM_CFG_CHANNEL_COUNT);
    // A size that is missing from the configuration or not above 0 is passed on as 0.
    const auto fixed = [](const int* n) { return n != nullptr && *n > 0 ? static_cast<std::uint32_t>(*n) : 0u; };
    const std::uint8_t quant16_set = frame_specs::COMP_SETRANGE | frame_specs::COMP_QUANT16;
    const std::uint8_t quant8_delta = frame_specs::COMP_SPRINTZ | frame_specs::COMP_QUANT8;
    const std::uint8_t scalar_type = frame_specs::TYPE_FSCALAR;
    const std::uint8_t required_scalar = frame_specs::TYPE_FSCALAR | frame_specs::FLAG_REQUIRED;
    // The required flags match what encode_sgm_frame writes into every frame: f0, rd, levels and
    // channels.
    const std::uint8_t fixed_array = frame_specs::TYPE_FLOAT | frame_specs::FLAG_REQUIRED | frame_specs::FLAG_FIXED;
    // One spec per entry of sgm_field, in its order.
    std::vector<frame_specs::field_spec> specs;
    specs.emplace_back(scalar_type, quant16_set, 0, 0.0f, 1000.0f);
    specs.emplace_back(frame_specs::TYPE_FLOAT, quant8_delta);
    specs.emplace_back(scalar_type, quant16_set, 0, -0.2f, 0.2f);
    specs.emplace_back(required_scalar, quant16_set, 0, 0.0f, 1200.0f);
    specs.emplace_back(required_scalar, quant16_set, 0, 0.0f, 5.0f);
    specs.emplace_back(frame_specs::TYPE_FLOAT, frame_specs::COMP_SETRANGE | frame_specs::COMP_QUANT8, 0, -pi_f, pi_f);
    specs.emplace_back(fixed_array, quant8_delta, fixed(levels));
    specs.emplace_back(fixed_array, frame_specs::COMP_QUANT8, fixed(channels));
    // Harmonics and waveform arrive already quantised by their encoders, so no compression is
    // asked for.
    specs.emplace_back(frame_specs::TYPE_BYTE, 0);
    specs.emplace_back(frame_specs::TYPE_BYTE, 0);
    return specs;
}

bool create_sgm_frame_table(nofs::container& container, const std::string& name, const sgm_member_table& configuration)
{
    // The table's extra text is the four raw bytes of the frame period, or four zero bytes when
    // the configuration has none.
    std::string text(4, '\0');
    if (const void* period = sgm_member_table_get(&configuration, SGM_CFG_FRAME_PERIOD))
        std::memcpy(text.data(), period, 4);
    frame_specs specs;
    specs.fields = sgm_frame_specs(configuration);
    return container.create_frame_table(name, specs, text);
}

} // namespace qlx
