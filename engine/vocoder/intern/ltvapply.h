#pragma once
// Applies a time-varying filter: the response of frame k multiplies, in the FFT domain, a
// Hann-windowed stretch of the excitation centred on the start of frame k, and the filtered
// stretches are overlap-added back into hop-sized frames. Used by the thread of its filter.

#include "engine/vocoder/intern/records.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nhv {

class ltvapply {
public:
    ltvapply(std::shared_ptr<float_pool> frmbuf_pool, std::shared_ptr<float_pool> ltvbuf_pool, int win_size,
             int fft_size, int hop_size);

    void reset();
    // Consumes both chunks (left empty, not final) and appends the frames it can complete.
    void proc(frmbuf_sequence& out, frmbuf_sequence& filt, frmbuf_sequence& frm);

private:
    void process_window(frmbuf_sequence& out);

    std::shared_ptr<float_pool> m_frmbuf_pool;
    std::shared_ptr<float_pool> m_ltvbuf_pool;
    frame_ring m_frames;
    frame_ring m_filters;
    std::vector<float> m_acc;
    float_handle m_held;
    std::vector<float> m_window;
    std::vector<float> m_fade;
    std::vector<float> m_buffer;
    std::uint64_t m_received = 0;
    std::uint64_t m_emitted = 0;
    std::int64_t m_position = 0;
    int m_fill = 0;
    bool m_final = false;
    int m_win_size;
    int m_fft_size;
    int m_hop_size;
};

} // namespace nhv
