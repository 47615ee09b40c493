/*
 * Stores transformers as flat runs of floats and reads them back. A chain is a count of mixtures
 * and a flag, then the constant transformer if flagged, then the mixtures; each read returns the
 * position it reached, from which the next one continues. Every read clears m_read_whole first and
 * sets it only at the end, so an early return marks the object as incomplete. The write methods
 * must keep exactly the order that the reads expect.
 */
#include "engine/synth/voice_transformer.h"

#include "engine/synth/types/flat_array.h"

#include <algorithm>
#include <stdexcept>

namespace qlx {

namespace {

std::int64_t stored_length(float value)
{
    // Fractions are cut off first, so 2.7 gives 2 and -0.5 gives 0; NaN arrives as -1 and is
    // refused with the negative lengths.
    const std::int64_t length = stored_count(value);
    if (length < 0)
        throw std::length_error("voice transformer: negative or unreadable length");
    return length;
}

// Copies n values into target when they fit before end; otherwise leaves position where it is.
bool take(const float*& position, const float* end, std::int64_t n, float* target)
{
    // Comparing against the remaining count avoids forming a pointer beyond the end for a huge n.
    if (end - position < n)
        return false;
    take_floats(target, position, n);
    return true;
}

void append(std::vector<float>& out, const std::vector<float>& values)
{
    out.insert(out.end(), values.begin(), values.end());
}

} // namespace

const float* simple_transformer::read(const float* position, const float* end)
{
    m_read_whole = false;
    // The header is five floats: envelope length, noise length, source pitch, target pitch and
    // shape shift.
    if (end - position < 5)
        return position;
    const std::int64_t envelope = stored_length(position[0]);
    const std::int64_t noise = stored_length(position[1]);
    source_pitch = position[2];
    target_pitch = position[3];
    shape_shift = position[4];
    position += 5;
    // Offsets are sized only when the data can hold them, so a damaged length allocates nothing.
    const std::int64_t left = end - position;
    envelope_length = static_cast<int>(std::min(envelope, left));
    noise_length = static_cast<int>(std::min(noise, left));
    envelope_offsets.assign(static_cast<std::size_t>(envelope_length), 0.0f);
    noise_offsets.assign(static_cast<std::size_t>(noise_length), 0.0f);
    // The stored length is tested here, not the one clamped to the data, so a length that was cut
    // fails instead of passing as a shorter vector.
    if (!take(position, end, envelope, envelope_offsets.data()))
        return position;
    if (!take(position, end, noise, noise_offsets.data()))
        return position;
    m_read_whole = true;
    return position;
}

const float* voice_transformer::read(const float* position, const float* end)
{
    m_read_whole = false;
    const float* start = position;
    position = model.read(position, end);
    const std::int64_t k = model.component_count();
    // The model reports only how far it read, so its completeness is judged by size: count and
    // dimension, k weights, and two values per component and dimension. Two components of
    // dimension 1 take 2 + 2 + 4 = 8 floats.
    const bool model_whole = position - start == 2 + k + 2 * k * model.dimension();
    if (!model_whole || end - position < 4)
        return position;
    const std::int64_t envelope = stored_length(position[0]);
    const std::int64_t noise = stored_length(position[1]);
    source_pitch = position[2];
    target_pitch = position[3];
    position += 4;
    const std::int64_t left = end - position;
    // Without components a length still sizes nothing real, so it is bounded all the same.
    const std::int64_t shares = std::max<std::int64_t>(k, 1);
    // Each length is needed once per component. Dividing the remaining data by k instead of
    // multiplying the length keeps a huge length from overflowing, and makes the products further
    // down fit as well.
    const bool envelope_fits = envelope <= left / shares;
    const bool noise_fits = noise <= left / shares;
    envelope_length = static_cast<int>(envelope_fits ? envelope : 0);
    noise_length = static_cast<int>(noise_fits ? noise : 0);
    // Sizing comes before any copying, because take writes straight into these vectors; a length
    // that does not fit is sized as 0.
    size_components(envelope_length, noise_length);
    if (!envelope_fits || !noise_fits || !take(position, end, k, shape_shifts.data()))
        return position;
    // Envelope and noise were each checked alone, and the shape shifts have used up k floats
    // since, so the whole block is checked again. After that no take in the loop can fail halfway.
    if (end - position < envelope * k)
        return position;
    for (auto& offsets : envelope_offsets)
        take(position, end, envelope, offsets.data());
    if (end - position < noise * k)
        return position;
    for (auto& offsets : noise_offsets)
        take(position, end, noise, offsets.data());
    m_read_whole = true;
    return position;
}

const float* transformer_chain::read(const float* position, const float* end)
{
    m_read_whole = false;
    if (end - position < 2)
        return position;
    const std::int64_t count = stored_count(position[0]);
    const bool has_main = position[1] != 0.0f;
    position += 2;
    // A negative or NaN count does not throw as a length would: the constant transformer is still
    // read, but the chain counts as incomplete.
    bool whole = count >= 0;
    if (has_main) {
        main = std::make_unique<simple_transformer>(0, 0);
        position = main->read(position, end);
        whole = whole && main->read_whole();
    }
    // Without mixtures no neutral transformer is inserted, and a chain of only a constant
    // transformer, or of nothing, can still be whole.
    if (count < 1) {
        m_read_whole = whole;
        return position;
    }
    // A transformer cut short ends the chain: what follows it cannot be found.
    for (std::int64_t i = 0; i < count && whole; ++i) {
        auto transformer = std::make_unique<voice_transformer>();
        position = transformer->read(position, end);
        whole = transformer->read_whole();
        // The first source pitch other than 0 is taken; a neutral pitch that was already set is
        // kept.
        if (neutral_pitch == 0.0f)
            neutral_pitch = transformer->source_pitch;
        list.push_back(std::move(transformer));
    }
    // This waits until the mixtures are read, since the neutral pitch may come from them.
    insert_neutral();
    m_read_whole = whole;
    return position;
}

std::vector<float> simple_transformer::write() const
{
    // The lengths come from the vectors themselves, so the header agrees with the values that
    // follow.
    std::vector<float> out {static_cast<float>(envelope_offsets.size()), static_cast<float>(noise_offsets.size()),
                            source_pitch, target_pitch, shape_shift};
    append(out, envelope_offsets);
    append(out, noise_offsets);
    return out;
}

std::vector<float> voice_transformer::write() const
{
    std::vector<float> out = model.write();
    // One length pair serves all components, so every component must have offsets as long as the
    // first one's; without components both lengths are written as 0.
    const bool any = !envelope_offsets.empty();
    out.push_back(static_cast<float>(any ? envelope_offsets[0].size() : 0));
    out.push_back(static_cast<float>(any ? noise_offsets[0].size() : 0));
    out.push_back(source_pitch);
    out.push_back(target_pitch);
    append(out, shape_shifts);
    for (const auto& offsets : envelope_offsets)
        append(out, offsets);
    for (const auto& offsets : noise_offsets)
        append(out, offsets);
    return out;
}

std::vector<float> transformer_chain::write() const
{
    // The count is a placeholder until the loop has found how many entries are mixtures.
    std::vector<float> out {0.0f, main ? 1.0f : 0.0f};
    if (main)
        append(out, main->write());
    int written = 0;
    for (const auto& entry : list) {
        // Other entries, such as the neutral transformer, are skipped; reading inserts a neutral
        // one again.
        if (const auto* mixture = dynamic_cast<const voice_transformer*>(entry.get())) {
            append(out, mixture->write());
            ++written;
        }
    }
    out[0] = static_cast<float>(written);
    return out;
}

} // namespace qlx
