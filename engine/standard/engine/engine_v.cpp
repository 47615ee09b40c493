#include "engine/standard/engine/engine_v.h"

#include "engine/standard/frame_variation_model.h"
#include "engine/synth/types/note_names.h"
#include "engine/voicedb/database_loader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qlx {

namespace {

// Staged frames kept back after a reset, so that the next phone's overlap still finds them.
constexpr std::int32_t reset_hold_back = 15;

// Categories whose natural length phone planning treats apart.
constexpr std::int32_t stop_category = 2;
constexpr std::int32_t affricate_category = 3;
constexpr std::int32_t semivowel_category = 8;

} // namespace

void fill_pitch_bounds(vocoder::settings& settings,
                       const std::vector<config::database::pitch_bank_entry>& pitch_table)
{
    if (pitch_table.empty())
        return;
    if (settings.high_pitch == 0.0)
        settings.high_pitch = note_to_hz(pitch_table.back().threshold);
    if (settings.low_pitch == 0.0)
        settings.low_pitch = note_to_hz(pitch_table.front().threshold);
}

engine_v::engine_v(std::shared_ptr<database> voice) : m_database(std::move(voice))
{
    ready = setup();
}

engine_v::~engine_v() = default;

bool engine_v::setup()
{
    if (!m_database || !m_database->environment)
        return false;
    auto& loader = *m_database->loader;
    const auto& config = loader.config;
    m_settings = config.m_settings;
    fill_pitch_bounds(m_settings, config.m_pitch_bank_table);
    m_environment = m_database->environment;
    m_dict = std::make_unique<phoneme_dict>(m_environment, config);
    m_distance_settings = std::make_unique<acoustic_distance>(config.m_acoustic);
    m_planner = load_unit_planner(loader, m_environment, m_distance_settings.get());
    if (!m_planner)
        return false;
    m_transformers.clear();
    for (const auto& [sub, name] : config.m_transformer_chains) {
        auto chain = loader.load_transformer_chain(name);
        if (!chain)
            return false;
        m_transformers.emplace(sub, std::move(*chain));
    }
    m_main_transformer = loader.load_voice_transformer();
    if (!m_main_transformer && !config.m_voice_transformer_key.empty())
        return false;
    m_selector = std::make_unique<unit_selector>(*m_dict, m_vocoder.get(), m_distance_settings.get());
    m_selector->warp_weight = config.m_selection_weight_1;
    m_selector->crossfade_sharpness = config.m_selection_weight_2;
    m_selector->fixed_join_rule = config.m_selection_flag;
    // Vowel bridging looks no further than the frames the engine holds back.
    m_selector->bridge_context = reset_hold_back;
    m_output_state = loader.load_output_model();
    if (!m_output_state && !config.m_output_model_key.empty())
        return false;
    if (config.m_acoustic.encoded) {
        m_frame_models = load_frame_models(loader, m_environment, m_vocoder.get());
        if (!m_frame_models)
            return false;
    }
    reset();
    return true;
}

void engine_v::reset()
{
    ready_frames = 0;
    plan_offset = 0;
    hold_back = reset_hold_back;
    unit_time.set(0.0);
    output_time.set(0.0);
    phone_counter = 0;
    // A reset engine renders exactly as a fresh one, on purpose (a render after a reset must
    // not depend on the render before): no extension stays pending, and no segment of it waits
    // to be taken.
    carried_extension = 0.0;
    segment_queue.clear();
    plan_queue.clear();
    phone_queue.clear();
    unit_trace.clear();
    phone_copies.clear();
    staging_frames.clear();
    block_copies.clear();
    container_copies.clear();
    frame_copies.clear();
    m_output_segments.clear();
    synth_engine::reset();
    if (m_selector) {
        m_selector->frames_vocoder = m_vocoder.get();
        // The first join of a new render compares with no phone of the render before.
        m_selector->forget_last_phone();
    }
    if (m_frame_models) {
        m_frame_models->set_vocoder(m_vocoder.get());
        m_frame_models->restart();
    }
}

void engine_v::set_sample_rate(double rate)
{
    synth_engine::set_sample_rate(rate);
    if (m_selector)
        m_selector->frames_vocoder = m_vocoder.get();
    if (m_frame_models)
        m_frame_models->set_vocoder(m_vocoder.get());
}

void engine_v::set_output_time(double seconds)
{
    output_time.set(seconds);
}

config::database engine_v::get_database_config() const
{
    return m_database ? m_database->loader->config : config::database();
}

bool engine_v::sings_phoneme(const std::string& phoneme)
{
    if (m_database == nullptr)
        return false;
    const auto found = m_database->index.find(phoneme);
    return found != m_database->index.end() && !found->second.empty();
}

const phoneme_dict* engine_v::get_phoneme_dict(const note_segment&, std::int32_t)
{
    return m_dict.get();
}

std::int32_t engine_v::process_input()
{
    // An engine without a planner (not ready) has nothing to sing.
    if (!m_planner)
        return 2;
    return take_note_window(plan_queue.size() >= max_planned, [this](const conversion_result& window) { plan_window(window); });
}

void engine_v::plan_window(const conversion_result& window)
{
    m_planner->plan_units(*m_database, window.segments, window.first, window.rest, plan_queue,
                          (trace_flags & trace_units) != 0 ? &unit_trace : nullptr);
    const auto first = static_cast<std::size_t>(std::max(window.first, 0));
    for (std::size_t i = first; i < first + static_cast<std::size_t>(std::max(window.count, 0)) && i < window.segments.size(); ++i)
        segment_queue.push_back(window.segments[i]);
}

std::int32_t engine_v::plan_next_segment()
{
    const auto kept = static_cast<std::size_t>(plan_offset);
    const std::size_t front_phonemes = segment_queue.empty() ? 0 : segment_queue.front().phonemes.size();
    if (phone_queue.size() < max_planned && !segment_queue.empty() && plan_queue.size() > front_phonemes + kept) {
        plan_segment(front_phonemes);
        return 0;
    }
    const std::int32_t r = process_input();
    if (r != 2)
        return r;
    const std::size_t needed = kept + (segment_queue.empty() ? 0 : segment_queue.front().phonemes.size());
    if (plan_queue.size() > needed)
        return 0;
    // The score's last segment (its trailing rest) has no entry after it. It is planned all the
    // same, so that its phonemes look ahead for the phones before them; otherwise a score whose
    // last note has a single phoneme would end without it, and one of a single phoneme would not
    // be sung at all. Input that has only run dry waits for the entries still to come.
    if (m_score_closed && !segment_queue.empty() && plan_queue.size() == needed && phone_queue.size() < max_planned) {
        plan_segment(needed - kept);
        return 0;
    }
    return 2;
}

void engine_v::plan_segment(std::size_t phonemes)
{
    const auto kept = static_cast<std::size_t>(plan_offset);
    note_segment sung = segment_queue.front();
    sung.timings.clear();
    if (carried_extension > 0.0 && sung.source.duration > 2.0 * carried_extension) {
        sung.source.duration -= carried_extension;
        carried_extension = 0.0;
    }
    const double semivowel_factor = m_database->loader->config.m_semivowel_factor;
    std::vector<phone_record> records;
    for (std::size_t i = 0; i < phonemes; ++i) {
        const unit_plan_entry& entry = plan_queue[kept + i];
        phone_record record = phone_record::from_plan_entry(entry);
        const unit_ref& a = entry.unit;
        const unit_ref b = kept != 0 ? plan_queue[kept + i - 1].unit.next() : a;
        const double da = a.duration();
        const double db = b.duration();
        const std::string wanted = entry.target.context_at(0);
        const bool matches_a = wanted == a.phoneme();
        const bool matches_b = wanted == b.phoneme();
        double length = matches_a && matches_b ? (da + db) / 2.00001
                        : matches_a            ? da / 1.00001
                        : matches_b            ? db / 1.00001
                                               : (da + db) / 2.0;
        if (!(length != 0.0))
            length = (da + db) / 2.0;
        const std::int32_t category = m_dict->get_category(wanted);
        if (category == stop_category || category == affricate_category) {
            const auto la = a.label();
            const auto lb = b.label();
            length = da + std::max(0.0, lb.end - lb.start) - std::max(0.0, la.end - la.start);
        }
        if (category == semivowel_category && i + 1 == phonemes) {
            // Added to what may still be pending rather than replacing it, on purpose: two
            // semivowel endings in a row would otherwise give back only the second extension and
            // the score would run long by the first.
            const double extension = semivowel_factor * length;
            carried_extension += extension;
            sung.source.duration += extension;
        }
        record.duration = length;
        sung.timings.push_back(length);
        records.push_back(std::move(record));
    }
    prepare_segment(sung);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].duration = i < sung.timings.size() ? sung.timings[i] : records[i].duration;
        phone_queue.push_back(std::move(records[i]));
    }
    segment_queue.pop_front();
    m_output_segments.push_back(std::move(sung));
    const std::size_t consumed = std::min(plan_queue.size(), phonemes + kept - (phonemes + kept > 0 ? 1 : 0));
    plan_queue.erase(plan_queue.begin(), plan_queue.begin() + static_cast<std::ptrdiff_t>(consumed));
    plan_offset = 1;
}

} // namespace qlx
