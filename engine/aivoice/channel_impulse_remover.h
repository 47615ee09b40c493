#pragma once
// Removes isolated spikes from the sub-band signals of the autoregressive vocoder: every channel
// is a time series over frames, and a value that strays from the median of itself and its two
// neighbours much further than the channel's recent deviations did is replaced by that median.
// Runs inside the vocoder model's output stage, on the vocoder module's thread.

#include "engine/inference/component.h"

#include <deque>
#include <memory>
#include <vector>

namespace qlx {

class channel_impulse_remover final : public hnni::module {
public:
    channel_impulse_remover(hnni::backend* owner, float threshold);
    ~channel_impulse_remover() override;

    void reset() override;
    // Output lags the input by one frame: every frame goes out once, filtered as soon as its
    // right neighbour has arrived. The model passes the same sequence as out and in.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;

private:
    std::unique_ptr<hnni::vector> filtered(const hnni::vector& middle, const hnni::vector& right);

    float m_threshold;
    // The input frame last sent out (the next one's left neighbour; none at the start of a stream)
    // and the input frames still waiting for their right neighbour.
    std::unique_ptr<hnni::vector> m_left;
    std::deque<std::unique_ptr<hnni::vector>> m_waiting;
    std::vector<float> m_envelope;
};

} // namespace qlx
