/*
 * Turns filtered frames into an excitation signal through a chain of sub-band analysis, WaveNet,
 * output network and synthesis. Each proc() call runs the analysis, aligns its vectors and queues
 * them with noise, upsamples the features into a second queue, and lets run_wavenet() take as many
 * pairs as both queues hold. Because the stages may deliver at different times, the queues, m_held
 * and the counters carry leftovers to the next call. The excitation queue has a second reader when
 * noise modulation is on. reset() must come between a final call and new input.
 */
#include "engine/vocoder/intern/srcnet.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/vocoder/intern/check.h"

#include <algorithm>
#include <cmath>

namespace nhv {
namespace {
constexpr const char* srcnet_file = "intern/srcnet.cpp";
}

srcnet::srcnet(std::shared_ptr<float_pool> frmbuf_pool, std::shared_ptr<vector_pool> vec_pool, hnni::module* upscaler,
               hnni::module* downscaler, qlslab::noncausal_wavenet* wavenet, hnni::module* output, int hop,
               int num_bands, bool noise_modulation)
    : m_frmbuf_pool(std::move(frmbuf_pool)), m_vec_pool(std::move(vec_pool)), m_backend(upscaler->m_backend),
      m_upscaler(upscaler), m_downscaler(downscaler), m_wavenet(wavenet), m_output(output), m_hop(hop),
      m_num_bands(num_bands), m_noise_modulation(noise_modulation)
{
    // A band count of 0 would divide by zero here and below.
    require(num_bands > 0 && hop % num_bands == 0, srcnet_file, 28, "srcnet", "hop_size % num_bands == 0");
    require(num_bands % 2 == 0, srcnet_file, 29, "srcnet", "num_bands % 2 == 0");
    require(m_vec_pool != nullptr, srcnet_file, 30, "srcnet", "m_vec_pool");
    // One conditioning vector per sub-band vector: hop 240 with 8 bands gives a factor of 30.
    m_upsampler = std::make_unique<upscale_linear>(m_backend, hop / num_bands);
    if (noise_modulation)
        m_consumer_cat_modulation = 1;
    // One read position per consumer; without modulation the second index stays -1 and is not
    // used.
    m_tmp_cat.consumed.assign(noise_modulation ? 2 : 1, 0);
    reset();
}

void srcnet::reset()
{
    m_upscaler->reset();
    m_downscaler->reset();
    m_output->reset();
    m_wavenet->reset();
    m_upsampler->reset();
    for (auto* s : {&m_fullband, &m_down, &m_tmp_src, &m_tmp_cond, &m_wavenet_out, &m_output_out, &m_synth_out,
                    &m_upsampled}) {
        s->frames.clear();
        s->final = false;
    }
    m_tmp_cat.clear();
    m_tmp_interp_ncwavenet.clear();
    m_held = m_frmbuf_pool->acquire();
    m_fill = 0;
    m_noise = normal_noise{};
    m_dropped = 0;
    m_needed = 0;
    m_queued = 0;
    m_final = false;
}

// With band filters of band-count-squared taps, half the band count less one sub-band vectors
// lead the stream and one trails it. Shorter filters lead by fewer, so the lead dropped never
// exceeds the analysis bank's own delay, and the final call trims the tail to one vector per
// band-count samples: every frame comes out whatever the filter length.
void srcnet::compensate_analysis_delay()
{
    // With 8 bands and a delay() of 16, min(3, 2) drops 2 vectors; m_dropped keeps the count
    // between calls, since the lead may arrive over several of them.
    const int drop = std::min(m_num_bands / 2 - 1, m_downscaler->delay() / m_num_bands);
    while (m_dropped < drop && !m_down.frames.empty()) {
        m_down.frames.erase(m_down.frames.begin());
        ++m_dropped;
    }
    if (m_final) {
        // With 60 needed, 40 queued and 21 here, the surplus is 1 and the last vector goes. A
        // surplus above what is here would mean removing vectors already queued, so it is refused;
        // a negative one trims nothing.
        const std::int64_t surplus = m_queued + static_cast<std::int64_t>(m_down.frames.size()) - m_needed;
        require(surplus <= static_cast<std::int64_t>(m_down.frames.size()), srcnet_file, 113, "proc",
                "!m_down.vectors.empty()");
        for (std::int64_t i = 0; i < surplus; ++i)
            m_down.frames.pop_back();
    }
    m_queued += static_cast<std::int64_t>(m_down.frames.size());
}

void srcnet::queue_excitation()
{
    m_noise.saved.reset();
    const auto b = static_cast<std::size_t>(m_num_bands);
    for (const auto& v : m_down.frames) {
        require(v->size() == m_num_bands, srcnet_file, 121, "proc", "vec->size() == m_num_bands");
        auto x = m_vec_pool->acquire();
        hnni::vector& cat = **x;
        for (std::size_t i = 0; i < b; ++i)
            cat.set(static_cast<int>(i), v->get(static_cast<int>(i)));
        // With 8 bands, entries 0 to 7 hold the signal and 8 to 15 the noise; modulate() relies on
        // this layout, so a pooled vector needs room for both.
        for (std::size_t i = 0; i < b; ++i)
            cat.set(static_cast<int>(b + i), m_noise.sample());
        m_tmp_cat.push(std::move(x));
    }
}

// One WaveNet step on as many excitation and conditioning vectors as both queues hold; true
// when it ran. A final call always runs, so that the network flushes its look-ahead.
bool srcnet::run_wavenet()
{
    const int q = static_cast<int>(m_tmp_interp_ncwavenet.size());
    const int r = m_tmp_cat.remain(m_consumer_cat_ncwavenet);
    if (m_final)
        require(r >= q, srcnet_file, 145, "proc",
                "m_tmp_cat.remain(m_consumer_cat_ncwavenet) >= int(m_tmp_interp_ncwavenet.size())");
    const int k = std::min(q, r);
    if (k == 0 && !m_final)
        return false;
    // Leftover entries would shift index i, by which excitation and conditioning are paired and
    // the excitation is later put back.
    require(m_tmp_src.frames.empty(), srcnet_file, 149, "proc", "m_tmp_src.vectors.size() == 0");
    require(m_tmp_cond.frames.empty(), srcnet_file, 150, "proc", "m_tmp_cond.vectors.size() == 0");
    m_tmp_src.final = m_final;
    m_tmp_cond.final = m_final;
    // The WaveNet reads the queued vectors in place: they are lent and put back after the step.
    for (int i = 0; i < k; ++i) {
        m_tmp_src.frames.push_back(std::move(*m_tmp_cat.at(m_consumer_cat_ncwavenet, i)));
        m_tmp_cond.frames.push_back(std::move(m_tmp_interp_ncwavenet.front()));
        m_tmp_interp_ncwavenet.pop_front();
    }
    m_wavenet->forward_with_condition(&m_wavenet_out, m_tmp_src, &m_tmp_cond);
    // modulate() still reads the noise half of these vectors through its own position, so they
    // must return to the queue, and before consume() moves the position that i counts from.
    for (int i = 0; i < k; ++i)
        *m_tmp_cat.at(m_consumer_cat_ncwavenet, i) = std::move(m_tmp_src.frames[static_cast<std::size_t>(i)]);
    m_tmp_src.frames.clear();
    m_tmp_cat.consume(m_consumer_cat_ncwavenet, k);
    for (auto& v : m_tmp_cond.frames)
        m_spare_cond.push_back(std::move(v));
    m_tmp_cond.frames.clear();
    m_tmp_src.final = false;
    m_tmp_cond.final = false;
    return true;
}

// Replaces each band value y by sigmoid(y) times the noise queued at the same stream position, so
// y = 0 passes half the noise. The outputs may lag behind the excitation, so this reader takes n
// vectors now and leaves the rest; on the final call none may be left over.
void srcnet::modulate()
{
    const int n = static_cast<int>(m_output_out.frames.size());
    const int c = m_consumer_cat_modulation;
    require(n <= m_tmp_cat.remain(c), srcnet_file, 188, "proc", "n <= m_tmp_cat.remain(m_consumer_cat_modulation)");
    if (m_final)
        require(n == m_tmp_cat.remain(c), srcnet_file, 190, "proc", "n == m_tmp_cat.remain(m_consumer_cat_modulation)");
    for (int j = 0; j < n; ++j) {
        hnni::vector& y = *m_output_out.frames[static_cast<std::size_t>(j)];
        require(y.size() >= m_num_bands, srcnet_file, 192, "proc", "y->size() >= m_num_bands");
        const hnni::vector& noise = **m_tmp_cat.at(c, j);
        for (int i = 0; i < m_num_bands; ++i)
            y.set(i, noise.get(m_num_bands + i) / (1.0f + std::exp(-y.get(i))));
    }
    m_tmp_cat.consume(c, n);
}

// Each synthesis vector gives one sample. With a hop of 240 and m_held empty, 250 samples complete
// one frame and leave 10 in m_held for the next call.
void srcnet::emit(frmbuf_sequence& out)
{
    for (const auto& v : m_synth_out.frames) {
        (*m_held)[static_cast<std::size_t>(m_fill++)] = v->get(0);
        if (m_fill == m_hop) {
            out.data.push_back(std::move(m_held));
            m_fill = 0;
            m_held = m_frmbuf_pool->acquire();
        }
    }
}

void srcnet::proc(frmbuf_sequence& out, const hnni::sequence& feats, const frmbuf_sequence& filt_h)
{
    require(!m_final, srcnet_file, 85, "proc", "!m_final");
    require(feats.final == filt_h.is_final, srcnet_file, 86, "proc", "feats.finalize_with_padding == filt_h.is_final");
    require(feats.frames.size() == filt_h.data.size(), srcnet_file, 87, "proc",
            "feats.vectors.size() == filt_h.data.size()");
    if (feats.final)
        m_final = true;

    const std::size_t hop = static_cast<std::size_t>(m_hop);
    // The analysis takes one-value vectors, one per sample: 2 frames of 240 become 480, with
    // sample j of frame k at k * hop + j.
    hnni::fit_frames(m_fullband, filt_h.data.size() * hop, 1, m_backend);
    for (std::size_t k = 0; k < filt_h.data.size(); ++k)
        for (std::size_t j = 0; j < hop; ++j)
            m_fullband.frames[k * hop + j]->set(0, (*filt_h.data[k])[j]);
    m_fullband.final = m_final;
    m_downscaler->forward(&m_down, m_fullband);

    // Must be raised before compensate_analysis_delay(), which measures the final surplus against
    // it.
    m_needed += static_cast<std::int64_t>(filt_h.data.size()) * (m_hop / m_num_bands);
    compensate_analysis_delay();
    queue_excitation();

    reuse_vectors(m_spare_cond, feats.frames.size() * static_cast<std::size_t>(m_hop / m_num_bands), m_upsampled);
    m_upsampler->proc(m_upsampled, feats);
    for (auto& v : m_upsampled.frames)
        m_tmp_interp_ncwavenet.push_back(std::move(v));
    m_upsampled.frames.clear();

    out.data.clear();
    out.is_final = m_final;
    // Without a WaveNet step the previous step's output is stale: nothing further runs.
    if (run_wavenet()) {
        m_output->forward(&m_output_out, m_wavenet_out);
        if (m_noise_modulation)
            modulate();
        m_upscaler->forward(&m_synth_out, m_output_out);
        emit(out);
    }
    // Comes last because modulate() reads the queue after the WaveNet's position has moved on.
    m_tmp_cat.drop_consumed();
}

} // namespace nhv
