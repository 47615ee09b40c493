/*
 * Drives synthesis from queued notes to readable samples. Notes wait in m_notes until
 * take_note_window converts a window of them to segments, prepare_segment fits phoneme timings to
 * a note's length, and frames wait in m_frames to be rendered. Each synthesize call does one step:
 * it renders a frame while few samples wait to be read, and otherwise turns to process_frames. A
 * step result of 2 means nothing is left to do. add_trailing_rest closes the score, and until then
 * the vocoder is not flushed.
 */
#include "engine/synth/synth_engine.h"

#include "engine/language/phoneme_table.h"
#include "engine/signal/frame.h"
#include "engine/signal/member_table.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace qlx {

namespace {

// Frames are produced only while fewer samples than this wait to be read.
constexpr int render_backlog = 2048;

note rest_note(double duration, std::int32_t kind)
{
    note rest;
    rest.duration = duration;
    rest.pitch = 60;
    rest.kind = kind;
    return rest;
}

// Every spectral value of the bound acoustic frame below -6 dB.
bool is_silent_frame(const vocoder_frame& frame)
{
    const acoustic_frame* bound = frame.acoustic.get();
    if (bound == nullptr || bound->first_size <= 0)
        return false;
    const auto m = static_cast<std::size_t>(bound->first_size);
    // The spectral values start at index 3, so an array too short to hold them all is not judged
    // and counts as not silent.
    if (bound->values.size() < m + 3)
        return false;
    return std::all_of(bound->values.begin() + 3, bound->values.begin() + 3 + static_cast<std::ptrdiff_t>(m),
                       [](float v) { return v < -6.0f; });
}

} // namespace

synth_engine::~synth_engine() = default;

void synth_engine::float_array_deleter::operator()(float* array) const
{
    sgm_delete_float_array(array);
}

// Samples still unread in the old vocoder go with it, so a change of sample rate in mid-score
// drops them.
void synth_engine::rebuild_vocoder()
{
    m_vocoder = std::make_unique<vocoder>(m_settings);
}

// Drops the notes, frames and time owed between segments, but keeps m_settings, from which the new
// vocoder is built.
void synth_engine::reset()
{
    m_control_points.clear();
    m_notes.clear();
    m_input_segments.clear();
    clear_frames();
    m_input_time.set(0.0);
    m_carried_notes = 0;
    m_carry = 0.0;
    m_score_closed = false;
    if (m_output_state)
        m_output_state->restart();
    rebuild_vocoder();
}

void synth_engine::set_sample_rate(double rate)
{
    m_settings.sample_rate = rate;
    rebuild_vocoder();
}

std::int32_t synth_engine::synthesize()
{
    return render_frames();
}

std::int32_t synth_engine::available(bool samples)
{
    if (!samples)
        return static_cast<std::int32_t>(m_output_segments.size());
    return m_vocoder ? m_vocoder->available() : 0;
}

std::int32_t synth_engine::read_samples(float* out, std::int32_t n)
{
    return m_vocoder ? m_vocoder->read_samples(out, n) : 0;
}

std::int32_t synth_engine::read_sample_pairs(float* first, float* second, std::int32_t n)
{
    return m_vocoder ? m_vocoder->read_sample_pairs(first, second, n) : 0;
}

void synth_engine::add_leading_rest()
{
    m_notes.push_front(rest_note(0.5, leading_rest));
}

void synth_engine::add_trailing_rest()
{
    m_notes.push_back(rest_note(0.1, trailing_rest));
    m_score_closed = true;
}

// Returns 0 when the note is queued and 1 when it is refused, the reverse of add_control_point.
// The negated comparison also refuses a NaN duration.
std::int32_t synth_engine::add_note(const note& n)
{
    if (!(n.duration > 0.0))
        return 1;
    m_notes.push_back(n);
    if (n.kind == lyric_text && n.text.empty())
        m_notes.back().kind = silence;
    return 0;
}

// Points must arrive in time order and not before 0; a time equal to the last one is accepted.
std::int32_t synth_engine::add_control_point(const control_point& point)
{
    if (point.time < 0.0 || (!m_control_points.empty() && point.time < m_control_points.back().time))
        return 0;
    m_control_points.push_back(point);
    return 1;
}

// Full means more counting notes than one window can use: with a lookahead of 2, a context of 1
// and a step of 1, the fifth such note makes it full.
std::int32_t synth_engine::note_window_full() const
{
    const std::int32_t limit = m_lookahead_notes + m_context_notes + m_step_notes;
    std::int32_t counted = 0;
    for (const note& n : m_notes)
        if (counts_in_window(n) && ++counted > limit)
            return 1;
    return 0;
}

std::vector<note_segment> synth_engine::take_segments()
{
    std::vector<note_segment> taken(std::make_move_iterator(m_output_segments.begin()),
                                    std::make_move_iterator(m_output_segments.end()));
    m_output_segments.clear();
    return taken;
}

const phoneme_dict* synth_engine::score_dictionary()
{
    return get_phoneme_dict(note_segment{}, 0);
}

bool synth_engine::sings_phoneme(const std::string& phoneme)
{
    const auto* dictionary = score_dictionary();
    return dictionary != nullptr && dictionary->has_phoneme(phoneme);
}

std::int32_t synth_engine::process_input()
{
    // Context and lookahead segments serve the conversion alone. Queuing them too would sing their
    // notes twice.
    return take_note_window(m_input_segments.size() >= m_max_input_segments, [this](const conversion_result& result) {
        for (std::int32_t i = result.first; i < result.first + result.count; ++i)
            m_input_segments.push_back(result.segments[static_cast<std::size_t>(i)]);
    });
}

// Returns 2 when no notes are queued, and 0 both when a window was taken and when the receiver is
// full. The notes leave the queue last, after take has received the result.
std::int32_t synth_engine::take_note_window(bool full, const std::function<void(const conversion_result&)>& take)
{
    // Checked before the window is built: a full queue is asked again on every step.
    if (m_notes.empty())
        return 2;
    if (full)
        return 0;
    note_window window = select_note_window(m_notes, m_carried_notes, m_context_notes, m_step_notes, m_lookahead_notes);
    // With nothing kept for a following window, the lookahead notes would not get a turn of their
    // own, so they join this step.
    if (window.keep_count == 0) {
        window.step_count += window.lookahead_count;
        window.lookahead_count = 0;
    }
    conversion_result result = convert_lyrics(window);
    // Must come before take: the last segment handed on may still receive the onset of the first
    // lookahead segment.
    move_onsets(result);
    take(result);
    for (std::int32_t i = result.first; i < result.first + result.count; ++i)
        m_input_time.add(result.segments[static_cast<std::size_t>(i)].source.duration);
    m_carried_notes = window.keep_count;
    // Kept notes stay at the front of the queue as the next window's carried notes: a context of
    // 1, a step of 2 and 1 kept note remove 2.
    const std::int32_t handed_on = window.context_count + window.step_count - window.keep_count;
    const auto queued = static_cast<std::ptrdiff_t>(m_notes.size());
    m_notes.erase(m_notes.begin(), m_notes.begin() + std::clamp<std::ptrdiff_t>(handed_on, 0, queued));
    return 0;
}

void synth_engine::render_front_frame()
{
    std::unique_ptr<vocoder_frame> frame = std::move(m_frames.front());
    m_frames.pop_front();
    if (m_output_state) {
        // The cast below needs an sgm_frame, so a flat frame is converted first. convert_frame has
        // finished reading the old frame by the time reset deletes it.
        if (frame->get_encoding() == encoding_flat)
            frame.reset(m_vocoder->convert_frame(frame.get(), encoding_dense, false));
        // Silent frames skip the evaluation, so they leave m_output_state as it was.
        if (!is_silent_frame(*frame)) {
            auto& sgm = static_cast<sgm_frame&>(*frame);
            sgm_frame_levels(sgm, m_levels);
            m_output_state->evaluate(m_levels, m_evaluated);
            // Lent to the frame, which is gone once rendered: a steady frame allocates nothing.
            const auto n = static_cast<int>(m_evaluated.size());
            if (!m_noise_offsets || sgm_float_array_length(m_noise_offsets.get()) != n)
                m_noise_offsets.reset(sgm_create_float_array(n));
            std::copy(m_evaluated.begin(), m_evaluated.end(), m_noise_offsets.get());
            sgm_member_table_attach(sgm.members, SGM_FRM_NOISE_OFFSET, m_noise_offsets.get(), nullptr, nullptr);
        }
    }
    m_vocoder->render_frame(*frame);
}

std::int32_t synth_engine::render_frames()
{
    // One frame per call keeps each step short. With enough samples waiting, the step goes to
    // process_frames instead, and the frames stay queued until samples are read.
    if (available(true) < render_backlog && !m_frames.empty()) {
        render_front_frame();
        return 0;
    }
    const std::int32_t r = process_frames();
    if (r != 2)
        return r;
    // Nothing more comes in, but queued frames still have to be rendered, so the caller must keep
    // stepping.
    if (!m_frames.empty())
        return 0;
    flush_vocoder();
    return 2;
}

// Rescales the phoneme timings so that they add up to the note's duration. Vowels, codas and
// silences stretch to fill the note, while the other consonants keep their length as long as they
// fit.
void synth_engine::prepare_segment(note_segment& segment)
{
    auto& timings = segment.timings;
    const std::size_t count = std::min(segment.phonemes.size(), timings.size());
    if (count == 0)
        return;
    std::vector<bool> vowel_like(count);
    double a = 0.0;
    double b = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const phoneme_dict* d = dictionary_for(segment, static_cast<std::int32_t>(i));
        const std::int32_t category = d != nullptr ? d->get_category(segment.phonemes[i]) : category_silence;
        vowel_like[i] = category == category_vowel || category == category_diphthong || category == clf::phoneme_coda
                     || category == category_silence;
        (vowel_like[i] ? a : b) += timings[i];
    }
    const double duration = segment.source.duration;
    // The stretching group gets at least 30% of the note. For a duration of 1.0, consonants of 0.2
    // leave 0.8 and stay unchanged; consonants of 0.9 are squeezed to 0.7. Without a stretching
    // group the consonants fill the whole note.
    const double voiced = std::max(0.3 * duration, duration - b);
    // Zero sums (provisional timings of 0) leave their group's timings at 0 instead of 0 / 0.
    for (std::size_t i = 0; i < count; ++i) {
        if (vowel_like[i])
            timings[i] = a != 0.0 ? voiced * timings[i] / a : 0.0;
        else if (b != 0.0)
            timings[i] *= (a != 0.0 ? duration - voiced : duration) / b;
    }
    for (std::size_t i = 0; i < count && i < segment.source.items.size(); ++i)
        timings[i] *= segment.source.items[i].duration_scale;
    // The item scales disturb the sum, so it is restored: 0.2 and 0.8 with the first doubled
    // become 0.4 and 0.8, and dividing by 1.2 gives about 0.33 and 0.67 of a note of 1.0. A scale
    // thus changes proportions, not the note's length.
    const double total = std::accumulate(timings.begin(), timings.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
    if (total > 0.0) {
        for (std::size_t i = 0; i < count; ++i)
            timings[i] *= duration / total;
    } else {
        // Nothing to weigh by: the phonemes share the note evenly.
        std::fill_n(timings.begin(), count, duration / static_cast<double>(count));
    }
}

void synth_engine::clear_frames()
{
    m_frames.clear();
}

void synth_engine::flush_vocoder()
{
    // While the score is open, more notes may follow, and finishing now would end the sound
    // between them.
    if (m_vocoder && m_score_closed)
        m_vocoder->finish();
}

} // namespace qlx
