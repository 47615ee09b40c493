/*
 * Keeps a first-in, first-out queue of segment copies beside the network it owns; push_segment
 * feeds both, and pop_segment releases a segment only once its durations have arrived.
 */
#pragma once
// Phoneme durations from a duration network (a model file's own or a voice's).

#include "engine/pitchapi/f0_duration_source.h"

#include <deque>
#include <memory>

namespace qlslab {
class phoneme_duration_cnn;
}

namespace qlx {

class cnn_duration_source : public f0_duration_source {
public:
    explicit cnn_duration_source(std::unique_ptr<qlslab::phoneme_duration_cnn> network);
    ~cnn_duration_source() override;

    void reset() override;
    void set_language(const std::string& key) override;
    void push_segment(const note_segment& segment, bool last) override;
    void pop_segment(note_segment& segment) override;

private:
    struct queued {
        note_segment segment;
        bool finished = false;
    };
    void finish_oldest(const std::vector<float>& durations);

    std::unique_ptr<qlslab::phoneme_duration_cnn> m_network;
    // Finished entries sit at the front: finish_oldest fills the first unfinished one, and
    // pop_segment removes only from the front.
    std::deque<queued> m_queue;
};

} // namespace qlx
