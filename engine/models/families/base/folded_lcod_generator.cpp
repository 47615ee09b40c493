/*
 * Pushes phonemes through a timbre network and joins each finished frame with its raw input frame
 * and a silence flag. push_phoneme normalizes the input, queues copies and calls process_phoneme,
 * which hands results to assemble_frames; pop_frames then releases what is ready. Output frames,
 * flags and raw frames are matched purely by position, so each input frame must add one entry to
 * each queue, and a new stream must start with reset_stream.
 */
#include "engine/models/families/base/folded_lcod_generator.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <cmath>

namespace qlslab {

namespace {

// The spectral part of a silent frame: far below any level the vocoder renders.
constexpr float silent_level = -12.0f;

} // namespace

folded_lcod_generator::~folded_lcod_generator() = default;

std::int32_t folded_lcod_generator::push_phoneme(hnni::sequence* out, const std::string& phoneme,
                                                 const hnni::sequence& frames, bool final, std::int32_t seed,
                                                 float scale)
{
    folded_timbre_format& fmt = *format();
    const auto& layout = fmt.m_layout;
    // Sizes are checked before any queue changes, so a rejected phoneme leaves the stream as it
    // was.
    for (const auto& frame : frames.frames)
        hnni::require_size(*frame, layout.frame_feature_size, "timbre input frame");
    const auto n = static_cast<std::int32_t>(frames.frames.size());
    const bool silent = fmt.phoneset_for(m_language)->phoneme_class(phoneme, "silence") == "silence";
    mark_silence(silent, n);
    if (!m_phoneme_features)
        m_phoneme_features = fmt.m_backend->new_vector(layout.phoneme_feature_size, true, false);
    fmt.m_input_normalizer->normalize_sequence(&m_normalized, frames, true);
    const float duration = static_cast<float>(n) * layout.frame_period;
    std::string name = phoneme;
    fmt.phoneme_features(m_phoneme_features.get(), name, m_language, duration);
    // The next call refills m_normalized, so the queue needs its own clones.
    if (m_queue_normalized) {
        hnni::sequence copy;
        for (const auto& frame : m_normalized.frames)
            copy.frames.push_back(frame->clone());
        copy.final = m_normalized.final;
        m_normalized_queue.push_back(std::move(copy));
    }
    // Must come before process_phoneme: assemble_frames takes one raw frame for each model frame.
    for (const auto& frame : frames.frames)
        m_raw_frames.push_back(frame->clone());
    process_phoneme(m_phoneme_features.get(), m_normalized, final, seed, scale);
    if (final)
        flush_silence();
    out->frames.clear();
    out->final = final;
    return pop_frames(out);
}

// Flags lag by half a phoneme, because a boundary's flag depends on both sides. After 5 frames, a
// phoneme of 4 adds 3 flags for the older second half and 2 for its own first half; its other 2
// wait for the next call.
void folded_lcod_generator::mark_silence(bool silent, std::int32_t n)
{
    const bool flag = silent && m_previous_silent;
    for (std::int32_t k = 0; k < m_previous_count - m_previous_count / 2; ++k)
        m_silence_flags.push_back(flag);
    if (n > 1)
        for (std::int32_t k = 0; k < n / 2; ++k)
            m_silence_flags.push_back(flag);
    m_previous_silent = silent;
    m_previous_count = n;
}

// No phoneme follows the last one, so its second half is masked by its own class alone. The count
// stays set, so a further push without reset_stream would add these flags again.
void folded_lcod_generator::flush_silence()
{
    for (std::int32_t k = 0; k < m_previous_count - m_previous_count / 2; ++k)
        m_silence_flags.push_back(m_previous_silent);
}

std::int32_t folded_lcod_generator::pop_frames(hnni::sequence* out)
{
    // A frame without a flag yet stays queued, as does a flag without a frame.
    const std::size_t m = std::min(m_output_frames.size(), m_silence_flags.size());
    out->frames.reserve(out->frames.size() + m);
    for (std::size_t k = 0; k < m; ++k) {
        auto frame = m_output_frames.pop_front();
        if (m_silence_flags.front()) {
            const int length = frame->size();
            // The first three and last five values are kept: in a frame of 10, only elements 3 and
            // 4 change.
            for (int j = 3; j < length - 5; ++j)
                frame->set(j, silent_level);
        }
        m_silence_flags.pop_front();
        out->frames.push_back(std::move(frame));
    }
    return static_cast<std::int32_t>(m);
}

void folded_lcod_generator::assemble_frames(const hnni::sequence& model_frames)
{
    const int size = format()->m_layout.output_size;
    for (const auto& f : model_frames.frames) {
        hnni::require_size(*f, size, "timbre model frame");
        auto raw = m_raw_frames.pop_front();
        auto v = f->backend()->new_vector(size + 1, true, false);
        v->set(0, f->get(0));
        // The log pitch comes from the raw frame because the network saw a normalized one; 5.394
        // gives about 220 Hz. Later model values move up by one place.
        v->set(1, std::exp(raw->get(0)));
        for (int k = 1; k < size; ++k)
            v->set(k + 1, f->get(k));
        m_output_frames.push_back(std::move(v));
    }
}

void folded_lcod_generator::reset_stream(bool use_postfilter)
{
    m_output_frames.clear();
    m_silence_flags.clear();
    m_normalized_queue.clear();
    m_raw_frames.clear();
    // With a silent predecessor of zero frames, the first phoneme adds no flags for an earlier
    // one, and a leading silence is masked from its first frame.
    m_previous_silent = true;
    m_previous_count = 0;
    m_normalized.frames.clear();
    m_normalized.final = false;
    reset(use_postfilter);
}

} // namespace qlslab
