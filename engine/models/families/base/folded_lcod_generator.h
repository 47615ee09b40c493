#pragma once
// The streaming front of every folded timbre model: phonemes with their input frames (element 0
// the log pitch in Hz) go in one at a time, finished spectral frames come out as the network
// releases them, each with its pitch in Hz inserted after the voicing flag and its spectral
// part masked where both halves of its phoneme boundary are silent. The network sits behind
// process_phoneme and reset. One stream, and one thread, at a time per generator.

#include "engine/inference/component.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qlslab {

class folded_timbre_format;
class style_book;

class folded_lcod_generator {
public:
    virtual ~folded_lcod_generator();

    virtual void set_language(const std::string& tag) { m_language = tag; }
    virtual qlslab::style_book* style_book() const { return nullptr; }
    virtual void set_style_weights(const std::vector<float>&) {}
    virtual std::unique_ptr<folded_lcod_generator> clone() const = 0;
    virtual folded_timbre_format* format() const = 0;

    // Feeds one phoneme; out is emptied, then receives the frames that became available and the
    // final flag. Returns their number. Throws hnni::shape_error for an input frame that is not
    // frame_feature_size values long.
    std::int32_t push_phoneme(hnni::sequence* out, const std::string& phoneme, const hnni::sequence& frames,
                              bool final, std::int32_t seed, float scale);
    void reset_stream(bool use_postfilter);

    std::string m_language;

protected:
    // Runs the network on one phoneme and hands its finished model frames to assemble_frames.
    virtual void process_phoneme(hnni::vector* features, const hnni::sequence& normalized, bool final,
                                 std::int32_t seed, float scale) = 0;
    virtual void reset(bool use_postfilter) = 0;
    // Each model frame, with the pitch of its raw input frame inserted, joins the output queue.
    void assemble_frames(const hnni::sequence& model_frames);

    // Normalized input frames of the phonemes whose frames the network has not taken yet.
    std::deque<hnni::sequence> m_normalized_queue;
    // Variants that never read m_normalized_queue switch it off.
    bool m_queue_normalized = true;

private:
    void mark_silence(bool silent, std::int32_t n);
    void flush_silence();
    std::int32_t pop_frames(hnni::sequence* out);

    frame_queue m_output_frames;
    std::deque<bool> m_silence_flags;
    bool m_previous_silent = true;
    std::int32_t m_previous_count = 0;
    frame_queue m_raw_frames;
    std::unique_ptr<hnni::vector> m_phoneme_features;
    hnni::sequence m_normalized;
};

} // namespace qlslab
