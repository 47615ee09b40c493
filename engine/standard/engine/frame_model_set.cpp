/*
 * Corrects the recorded frames of a unit with two statistical models, one run backward in time and
 * one forward. Loading fills a set with the models the configuration names and their conditioning
 * vectors. To apply it, the vocoder frames are converted, one input vector per frame is built from
 * the target's phonemes and the recorded timing, and the backward pass runs before the forward
 * one. Both passes change the caller's acoustic values and vocoder frames together, and the models
 * carry state from step to step.
 */
#include "engine/standard/engine/frame_model_set.h"

#include "engine/language/environment.h"
#include "engine/synth/types/engine_files.h"
#include "engine/voicedb/database_loader.h"

#include <algorithm>

namespace qlx {

std::vector<float> vector_table::get(const std::string& name)
{
    return vectors[name];
}

bool vector_table::add(const std::string& name, const std::vector<float>& values)
{
    // The first non-empty vector fixes the length for the whole table: after one of 4 values, one
    // of 5 is refused.
    if (length == 0)
        length = static_cast<std::int32_t>(values.size());
    if (static_cast<std::int32_t>(values.size()) != length)
        return false;
    vectors.emplace(name, values);
    return true;
}

bool vector_table::add_file(const std::string& name, const std::string& path)
{
    return add(name, read_float_file(path));
}

// The phoneme count is read through m_environment because the parameter has been moved from by
// then; this relies on m_environment being declared before m_phonemes.
frame_model_set::frame_model_set(std::shared_ptr<clf::environment> language, vocoder* frames_vocoder)
    : m_environment(std::move(language)), m_vocoder(frames_vocoder),
      m_phonemes(static_cast<std::int32_t>(m_environment ? m_environment->phoneme_table().to_rows().size() : 0))
{
}

std::int32_t frame_model_set::context_frames() const
{
    // A missing model counts as no delay; delays of 2 and 3 give 3, whichever side is asked about.
    return std::max(forward ? forward->delay() : 0, backward ? backward->delay() : 0);
}

void frame_model_set::restart()
{
    for (auto* model : {forward.get(), backward.get()})
        if (model != nullptr)
            model->restart();
}

void frame_model_set::clear()
{
    forward.reset();
    backward.reset();
    forward_conditions = vector_table {};
    backward_conditions = vector_table {};
}

void frame_model_set::apply_frame(vocoder_frame& frame, acoustic_frame& acoustic, const std::vector<float>& prediction) const
{
    // The first three acoustic values are neither compared nor replaced. The size tests guard the
    // unsigned subtraction, and the shorter vector decides: 63 acoustic values against a
    // prediction of 53 give 50 changes.
    const std::size_t count = acoustic.values.size() >= 3 ? acoustic.values.size() - 3 : 0;
    std::vector<float> change(std::min(count, prediction.size() >= 3 ? prediction.size() - 3 : 0));
    for (std::size_t i = 0; i < change.size(); ++i) {
        // The difference has to be taken before the old value is overwritten, since the vocoder
        // frame receives the change: 0.5 predicted as 0.75 adds 0.25.
        change[i] = prediction[3 + i] - acoustic.values[3 + i];
        acoustic.values[3 + i] = prediction[3 + i];
    }
    m_vocoder->add_to_frame(frame, change);
}

// Phoneme names come from the target's context, while times and durations come from the recorded
// unit and its neighbours.
std::vector<std::vector<float>> frame_model_set::input_vectors(const ranged_acoustic_block& acoustic, const phone_record& r) const
{
    const int first = acoustic.range_begin;
    const int count = acoustic.range_end - acoustic.range_begin;
    const double period = acoustic.frame_period;
    const std::size_t phonemes = static_cast<std::size_t>(m_phonemes);
    const auto& table = m_environment->phoneme_table();
    // A name the phone set lacks (index -1) leaves its one-hot block empty.
    const auto set_one_hot = [&](std::vector<float>& v, std::size_t block, std::string name) {
        const std::int32_t index = table.index_of(name);
        if (index >= 0 && static_cast<std::size_t>(index) < phonemes)
            v[block * phonemes + static_cast<std::size_t>(index)] = 1.0f;
    };
    std::vector<std::vector<float>> inputs;
    // Starts one unit early and keeps the offset into the target's context in step with the
    // walker: -1 for the previous unit, 0 for the unit itself, 1 for the next.
    unit_ref walker = r.unit.prev();
    std::int32_t offset = -1;
    auto label = walker.label();
    for (int k = 0; k < count; ++k) {
        const double t = (first + k) * period;
        // The change of unit falls at the label's point, not its end, and at most one unit is
        // passed per frame.
        if (t > label.point) {
            walker = walker.next();
            ++offset;
            label = walker.label();
        }
        // Three one-hot blocks (current, next and previous phoneme) and six numbers: with 40
        // phonemes the vector has 126 entries, and a next phoneme of index 5 sets entry 45.
        std::vector<float> v(3 * phonemes + 6, 0.0f);
        set_one_hot(v, 0, r.target.context_at(offset));
        set_one_hot(v, 1, r.target.context_at(offset + 1));
        set_one_hot(v, 2, r.target.context_at(offset - 1));
        const double duration = walker.duration();
        // Held to 0..1 because the walker can move on before the new unit's start; the 5 ms floor
        // keeps a zero duration out of the division.
        const double p = std::clamp((t - label.start) / std::max(0.005, duration), 0.0, 1.0);
        const acoustic_frame& frame = *acoustic.frame_at(first + k);
        const std::size_t at = 3 * phonemes;
        // Progress 0.25 gives 0.25, 0.75 and 0.625; the third number is 1 at both ends and 0.5 in
        // the middle.
        v[at] = static_cast<float>(p);
        v[at + 1] = static_cast<float>(1.0 - p);
        v[at + 2] = static_cast<float>(p * p + (1.0 - p) * (1.0 - p));
        v[at + 3] = static_cast<float>(5.0 * duration);
        v[at + 4] = frame.values.size() > 0 ? frame.values[0] : 0.0f;
        v[at + 5] = frame.values.size() > 1 ? frame.values[1] : 0.0f;
        inputs.push_back(std::move(v));
    }
    return inputs;
}

void frame_model_set::apply(unit_frames& frames, const phone_record& r, bool backward_pass, bool forward_pass)
{
    if ((!backward_pass && !forward_pass) || (!forward && !backward) || !frames.vocoder_frames || !frames.acoustic_frames)
        return;
    // A reference to the caller's pointer: a flat block is replaced by a newly converted one that
    // the pointer then owns, while other encodings are converted in place.
    auto& ranged = frames.vocoder_frames;
    if (ranged->get_encoding() == encoding_flat)
        ranged.reset(m_vocoder->convert_ranged_block(*ranged, encoding_dense, false));
    else
        m_vocoder->convert_ranged_block(*ranged, encoding_dense, true);
    auto& acoustic = *frames.acoustic_frames;
    const int first = acoustic.range_begin;
    const int count = acoustic.range_end - acoustic.range_begin;
    const double period = acoustic.frame_period;
    // Built before either pass, so the inputs hold the acoustic values from before this call's
    // predictions.
    const auto inputs = input_vectors(acoustic, r);
    if (inputs.empty())
        return;
    const auto own = r.unit.label();
    const auto next = r.unit.next().label();
    // Midpoints in seconds: start 1.00, point 1.04 and next point 1.16 put the forward boundary at
    // 1.02 and the backward one at 1.10.
    const double backward_boundary = (own.point + next.point) / 2.0;
    const double forward_boundary = (own.start + own.point) / 2.0;
    const auto frame_pair = [&](int index) -> std::pair<vocoder_frame&, acoustic_frame&> {
        return {*ranged->frame_at(index), *acoustic.frame_at(index)};
    };
    const auto condition = [&](stat_model& model, vector_table& table) {
        // A sub-database without a vector leaves the model with the condition it already has.
        const auto v = table.get(r.target.subdb_name);
        if (!v.empty())
            model.set_condition(v);
    };
    if (backward_pass && backward) {
        condition(*backward, backward_conditions);
        const int delay = backward->delay();
        // Output trails input by the model's delay, so the loop takes that many extra steps on the
        // first input. With 10 frames and delay 2, k runs from 9 to -2 and the last step writes
        // frame first.
        for (int k = count - 1; k >= -delay; --k) {
            // Past the boundary the state is set from the frame just after the one about to be
            // written; before it the model continues from its own state.
            if (backward_boundary < (first + k) * period)
                backward->force_state(acoustic.frame_at(first + k + delay + 1)->values);
            const auto prediction = backward->predict(inputs[static_cast<std::size_t>(std::max(k, 0))]);
            auto [frame, values] = frame_pair(first + k + delay);
            apply_frame(frame, values, prediction);
        }
    }
    if (forward_pass && forward) {
        condition(*forward, forward_conditions);
        const int delay = forward->delay();
        // Mirrors the backward loop: 10 frames and delay 2 give k from 0 to 11, and the last two
        // steps reuse input 9. After a backward pass, this one changes values that pass has
        // already replaced.
        for (int k = 0; k < count + delay; ++k) {
            if (forward_boundary > (first + k) * period)
                forward->force_state(acoustic.frame_at(first + k - delay - 1)->values);
            const auto prediction = forward->predict(inputs[static_cast<std::size_t>(std::min(k, count - 1))]);
            auto [frame, values] = frame_pair(first + k - delay);
            apply_frame(frame, values, prediction);
        }
    }
}

std::unique_ptr<frame_model_set> load_frame_models(database_loader_nofs& loader, const std::shared_ptr<clf::environment>& environment,
                                                   vocoder* frames_vocoder)
{
    auto set = std::make_unique<frame_model_set>(environment, frames_vocoder);
    const auto& config = loader.config;
    const auto load = [&](const std::string& key, const std::unordered_map<std::string, std::string>& map,
                          std::unique_ptr<stat_model>& model, vector_table& table) {
        // A voice without this model is no failure: the set is still returned, and apply skips the
        // pass.
        if (key.empty())
            return true;
        model = loader.load_stat_model(key);
        if (!model)
            return false;
        for (const auto& [name, entry] : map) {
            const auto values = loader.read_floats(loader.entry_name(entry, ""));
            if (values.empty() || !table.add(name, values))
                return false;
        }
        // Conditioning vectors must be as long as the model's own.
        return table.length == 0 || table.length == model->condition_size;
    };
    if (!load(config.m_first_stat_model_key, config.m_first_vector_map, set->forward, set->forward_conditions)
        || !load(config.m_second_stat_model_key, config.m_second_vector_map, set->backward, set->backward_conditions))
        return nullptr;
    return set;
}

} // namespace qlx
