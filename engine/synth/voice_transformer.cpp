/*
 * Computes the offsets that turn a frame towards another timbre, and manages the chain that
 * chooses between transformers by pitch. transformer_chain::apply asks the two entries around the
 * pitch for their states, weights and sums them, then adds the main transformer's state on top.
 * That search relies on the list being sorted by target pitch, which add keeps up. Each make_state
 * returns a fresh state, so scaling and summing never touch the stored offsets.
 */
#include "engine/synth/voice_transformer.h"

#include "engine/synth/types/engine_files.h"

#include <algorithm>

namespace qlx {

void transformer_state::add(const transformer_state& other)
{
    // This state's lengths decide: surplus entries of other are dropped, and an empty vector stays
    // empty.
    for (std::size_t i = 0; i < envelope.size() && i < other.envelope.size(); ++i)
        envelope[i] += other.envelope[i];
    for (std::size_t i = 0; i < noise.size() && i < other.noise.size(); ++i)
        noise[i] += other.noise[i];
    shape += other.shape;
}

void transformer_state::scale(float factor)
{
    for (float& v : envelope)
        v *= factor;
    for (float& v : noise)
        v *= factor;
    shape *= factor;
}

transformer_base::transformer_base(float source, float target, int envelope, int noise)
    : source_pitch(source), target_pitch(target), envelope_length(envelope), noise_length(noise)
{
}

std::unique_ptr<transformer_base> transformer_base::clone() const
{
    // Every override names its own class here. Without that, copying a chain would cut its entries
    // down to neutral transformers.
    return std::make_unique<transformer_base>(*this);
}

transformer_state transformer_base::make_state(const std::vector<float>&)
{
    // Zeros at full length, not empty vectors: as the lower neighbour in apply this state sets the
    // length of the sum, and add would otherwise drop the upper one's offsets.
    return {std::vector<float>(static_cast<std::size_t>(envelope_length), 0.0f),
            std::vector<float>(static_cast<std::size_t>(noise_length), 0.0f), 0.0f};
}

simple_transformer::simple_transformer(int envelope, int noise)
    : transformer_base(0.0f, 0.0f, envelope, noise),
      envelope_offsets(static_cast<std::size_t>(envelope), 0.0f),
      noise_offsets(static_cast<std::size_t>(noise), 0.0f)
{
}

std::unique_ptr<transformer_base> simple_transformer::clone() const
{
    return std::make_unique<simple_transformer>(*this);
}

transformer_state simple_transformer::make_state(const std::vector<float>&)
{
    return {envelope_offsets, noise_offsets, shape_shift};
}

voice_transformer::voice_transformer()
{
    model.init_uniform(1, 0);
    size_components(0, 0);
}

voice_transformer::voice_transformer(const gmm& mixture, int envelope, int noise)
    : transformer_base(0.0f, 0.0f, envelope, noise), model(mixture)
{
    // Must come after model is set, because the number of components is taken from it.
    size_components(envelope, noise);
    model.prepare();
}

void voice_transformer::size_components(int envelope, int noise)
{
    const auto k = static_cast<std::size_t>(model.component_count());
    envelope_offsets.assign(k, std::vector<float>(static_cast<std::size_t>(envelope), 0.0f));
    noise_offsets.assign(k, std::vector<float>(static_cast<std::size_t>(noise), 0.0f));
    shape_shifts.assign(k, 0.0f);
    envelope_weights.assign(k, 0.0f);
    noise_weights.assign(k, 0.0f);
}

std::unique_ptr<transformer_base> voice_transformer::clone() const
{
    return std::make_unique<voice_transformer>(*this);
}

// Components below a posterior of 0.001 cost nothing. An input shorter than the model's
// dimension cannot be evaluated and gives zero offsets.
transformer_state voice_transformer::make_state(const std::vector<float>& input)
{
    // The result is a sum of component offsets weighted by posterior: 0.75 and 0.25 with offsets 2
    // and -2 give 1.0. Its lengths come from component 0, and skipped components are not made up
    // for by rescaling the rest.
    transformer_state state;
    if (!envelope_offsets.empty()) {
        state.envelope.assign(envelope_offsets[0].size(), 0.0f);
        state.noise.assign(noise_offsets[0].size(), 0.0f);
    }
    if (input.empty() || input.size() < static_cast<std::size_t>(model.dimension()))
        return state;
    model.prepare();
    // Dividing by the input length makes the scale passed on smaller for longer inputs: a
    // posterior_scale of 1 with 25 values gives 0.04.
    const float scale = posterior_scale / static_cast<float>(input.size());
    const std::vector<float> p = model.posteriors(input.data(), scale);
    for (std::size_t k = 0; k < p.size() && k < envelope_offsets.size(); ++k) {
        // Written as a negation so that a NaN posterior is skipped too.
        if (!(p[k] >= 0.001f))
            continue;
        for (std::size_t i = 0; i < state.noise.size() && i < noise_offsets[k].size(); ++i)
            state.noise[i] += p[k] * noise_offsets[k][i];
        for (std::size_t i = 0; i < state.envelope.size() && i < envelope_offsets[k].size(); ++i)
            state.envelope[i] += p[k] * envelope_offsets[k][i];
        state.shape += p[k] * shape_shifts[k];
    }
    return state;
}

transformer_chain::transformer_chain(const transformer_chain& other)
    : main(other.main ? std::make_unique<simple_transformer>(*other.main) : nullptr),
      neutral_pitch(other.neutral_pitch), m_read_whole(other.m_read_whole)
{
    for (const auto& entry : other.list)
        list.push_back(entry->clone());
}

transformer_chain& transformer_chain::operator=(const transformer_chain& other)
{
    // The temporary selects the move assignment, so this does not call itself. If copying throws,
    // the chain keeps its old contents.
    if (&other != this)
        *this = transformer_chain(other);
    return *this;
}

bool transformer_chain::read_data(const std::vector<float>& data)
{
    const float* end = data.data() + data.size();
    // The operand order matters: m_read_whole is consulted only after read has run.
    return read(data.data(), end) == end && m_read_whole;
}

bool transformer_chain::read_file(const std::string& path)
{
    return read_data(read_float_file(path));
}

transformer_state transformer_chain::apply(const std::vector<float>& input, float pitch)
{
    if (list.empty())
        return main ? main->make_state(input) : transformer_state {};
    // upper is the first entry at or above the pitch and lower the one before it. Below the first
    // or above the last target, both are the same entry.
    const auto upper_at = std::find_if(list.begin(), list.end(),
                                       [pitch](const auto& t) { return t->target_pitch >= pitch; });
    transformer_base& upper = upper_at == list.end() ? *list.back() : **upper_at;
    transformer_base& lower = upper_at == list.end() || upper_at == list.begin() ? upper : **(upper_at - 1);
    transformer_state state = lower.make_state(input);
    transformer_state above = upper.make_state(input);
    // The small addend prevents a division by zero when both are one entry; the weights then still
    // sum to 1 and give its full offsets. Between targets 200 and 300, a pitch of 225 gives m of
    // about 0.25, so lower counts 0.75.
    const float span = (upper.target_pitch - lower.target_pitch) + 0.00001f;
    const auto m = std::clamp(static_cast<float>(static_cast<double>(pitch - lower.target_pitch) / span), 0.0f, 1.0f);
    state.scale(1.0f - m);
    above.scale(m);
    state.add(above);
    // Added at full strength, whatever the pitch.
    if (main)
        state.add(main->make_state(input));
    return state;
}

void transformer_chain::add(std::unique_ptr<transformer_base> transformer)
{
    // Zero counts as unset, so the first transformer with a nonzero source pitch fixes the neutral
    // pitch.
    if (neutral_pitch == 0.0f)
        neutral_pitch = transformer->source_pitch;
    const float target = transformer->target_pitch;
    // A duplicate target goes in front of the existing one. For pitches up to that target apply
    // then uses the new entry, and above it the old one. The target is read beforehand because the
    // pointer is moved from.
    const auto at = std::find_if(list.begin(), list.end(), [target](const auto& t) { return t->target_pitch >= target; });
    list.insert(at, std::move(transformer));
}

void transformer_chain::insert_neutral()
{
    const bool all_mixtures = std::all_of(list.begin(), list.end(), [](const auto& t) {
        return dynamic_cast<const voice_transformer*>(t.get()) != nullptr;
    });
    // all_of is true for an empty list, hence the separate test, which also protects list.front().
    // Once a neutral entry is present not all are mixtures, so a second call adds nothing.
    if (list.empty() || !all_mixtures)
        return;
    // Offsets now fade to zero at the neutral pitch: with neutral at 220 and the next target at
    // 440, a pitch of 330 gets about half of them. The lengths are taken from the first entry so
    // that the states can be added.
    add(std::make_unique<transformer_base>(neutral_pitch, neutral_pitch, list.front()->envelope_length,
                                           list.front()->noise_length));
}

} // namespace qlx
