#include "engine/aivoice/engine_mu.h"

#include "engine/aivoice/duration_module.h"
#include "engine/aivoice/feature_preprocessor_module.h"
#include "engine/aivoice/timbre_module.h"

namespace qlx {
namespace {

// Empty-lyric notes longer than this are cut into pieces of about a second, so the duration
// network never sees one very long silence.
constexpr double longest_silence = 2.0;
// Control points are sampled this far beyond a segment, for the modules' look-ahead.
constexpr double control_lookahead = 0.1;

std::vector<note_segment> silence_pieces(const note_segment& s)
{
    if (s.source.kind != silence || !(s.source.duration > longest_silence))
        return {s};
    const int n = static_cast<int>(s.source.duration);
    std::vector<note_segment> pieces(static_cast<std::size_t>(n), s);
    for (int i = 0; i < n; ++i) {
        note_segment& piece = pieces[static_cast<std::size_t>(i)];
        piece.source.duration = s.source.duration / n;
        if (i + 1 == n)
            break;
        piece.phonemes.resize(1);
        piece.source.items.resize(1);
    }
    return pieces;
}

} // namespace

double map_expression(double e, float lo, float hi)
{
    if (e < 1.0)
        return lo * e;
    if (e < 1.5)
        return lo + 2.0 * (e - 1.0) * (hi - lo);
    return hi;
}

std::int32_t engine_mu::run_duration_stage()
{
    if (!m_timed_segments.empty())
        return 3;
    if (m_input_segments.empty()) {
        if (m_input_ended.load(std::memory_order_acquire))
            m_durations_done.store(true, std::memory_order_release);
        return 3;
    }
    const note_segment s = m_input_segments.front();
    const std::vector<note_segment> pieces = silence_pieces(s);
    const bool last_segment = m_input_segments.size() == 1 && m_notes.empty();
    for (std::size_t i = 0; i < pieces.size(); ++i)
        m_duration->push_segment(pieces[i], last_segment && i + 1 == pieces.size());
    m_input_segments.pop_front();
    while (m_duration->has_output()) {
        note_segment r;
        m_duration->pop_segment(r);
        prepare_segment(r);
        if (r.source.kind == silence && !r.phonemes.empty() && r.phonemes.front() == "sil"
            && m_closure_threshold > r.source.duration)
            r.phonemes.front() = "cl";
        m_output_segments.push_back(r);
        m_timed_segments.push_back(std::move(r));
    }
    return 0;
}

std::int32_t engine_mu::run_timbre_stage()
{
    if (m_timbre_frames.size() >= 100)
        return 3;
    if (m_timed_segments.empty()) {
        if (m_durations_done.load(std::memory_order_acquire)) {
            // The smoother holds its last frames until the stream ends. They are let out here on
            // purpose: left inside, the score's last frames would never be sung and the output
            // would end short of the score.
            if (m_preprocessor && !m_timbre_done.load(std::memory_order_relaxed)) {
                m_preprocessor->finish();
                std::vector<std::unique_ptr<vocoder_frame>> rest;
                m_preprocessor->take_frames(rest);
                pass_frames(rest);
            }
            m_timbre_done.store(true, std::memory_order_release);
        }
        return 3;
    }
    note_segment s = m_timed_segments.front();
    std::size_t cursor = 0;
    std::vector<control_point> controls;
    const double period = m_timbre->frame_period();
    while (m_control_clock.sum < s.source.duration + m_segment_clock.sum + control_lookahead) {
        controls.push_back(sample_controls(cursor, m_control_clock.sum));
        m_control_clock.add(period);
    }
    s.source.expressiveness = map_expression(s.source.expressiveness, m_expression_base, m_expression_peak);
    const bool final = m_timed_segments.size() == 1 && m_input_segments.empty() && m_notes.empty();
    m_timbre->push_controls(controls);
    m_timbre->push_segment(s, final);
    m_segment_clock.add(s.source.duration);
    m_timed_segments.pop_front();
    m_control_points.erase(m_control_points.begin(),
                           m_control_points.begin()
                               + static_cast<std::ptrdiff_t>(std::min(cursor, m_control_points.size())));

    std::vector<std::unique_ptr<vocoder_frame>> frames;
    std::vector<control_point> frame_controls;
    while (m_timbre->has_output()) {
        m_timbre->pop_frames(frames, frame_controls);
        for (const control_point& c : frame_controls)
            m_pending_controls.push_back(c);
        if (m_preprocessor) {
            for (const auto& frame : frames)
                m_preprocessor->push_frame(static_cast<const encoding_frame&>(*frame), false);
            m_preprocessor->take_frames(frames);
        }
        pass_frames(frames);
    }
    return 0;
}

// Frames before the output start are dropped; each frame leaving keeps the control point of its
// position in the phrase, whatever the smoother's lag.
void engine_mu::pass_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames)
{
    const double period = m_timbre->frame_period();
    {
        const std::lock_guard<std::mutex> lock(m_frame_mutex);
        for (auto& frame : frames) {
            if (m_frame_clock.sum >= m_output_time) {
                m_timbre_frames.push_back(std::move(frame));
                m_frame_controls.push_back(m_pending_controls.empty() ? control_point{} : m_pending_controls.front());
            }
            m_frame_clock.add(period);
            if (!m_pending_controls.empty())
                m_pending_controls.pop_front();
        }
    }
    // A filter-based vocoder waits for each frame's control point.
    if (!frames.empty())
        wake_worker();
    frames.clear();
}

} // namespace qlx
