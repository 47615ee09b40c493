#pragma once
// Removes isolated spikes from the sub-band signals of the autoregressive vocoder: every channel
// is a time series over frames, and a value that strays from the median of itself and its two
// neighbours much further than the channel's recent deviations did is replaced by that median.
// Runs inside the vocoder model's output stage, on the vocoder module's thread.

#include "engine/inference/component.h"
#include "engine/signal/growing_ring.h"

#include <memory>
#include <vector>

namespace qlx {

class channel_impulse_remover final : public hnni::module {
public:
    channel_impulse_remover(hnni::backend* owner, float threshold);
    ~channel_impulse_remover() override;

    void reset() override;
    // While the history holds at most three frames, the frames pass unchanged (out is not
    // touched). From then on every call gives, per frame beyond three in the history, the second
    // oldest frame filtered against its two neighbours: with one frame per call the stream runs
    // f1, f2, f3, f2', f3', f4' ..., two frames behind the input. The model passes the same
    // sequence as out and in.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;

private:
    void filter_into(hnni::vector& target);
    std::unique_ptr<hnni::vector> copy_of(const hnni::vector& frame);

    float m_threshold;
    // Copies of the latest input frames, oldest first: three between calls.
    growing_ring<std::unique_ptr<hnni::vector>> m_history;
    // Frames that left the history, reused for the next copies so a steady stream allocates
    // nothing.
    std::vector<std::unique_ptr<hnni::vector>> m_spare;
    // Per channel, the decaying peak of past deviations from the median.
    std::vector<float> m_envelope;
};

} // namespace qlx
