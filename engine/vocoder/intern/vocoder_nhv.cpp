/*
 * Renders a stream from a filtered harmonic source plus filtered noise. The noise is either the
 * output of the source network, fed with raw or already filtered harmonic frames, or gain-scaled
 * Gaussian samples. The conditioning of both filters comes from the common network if there is one
 * and straight from the encoded features if not. The constructor settles these choices by giving
 * each reader its place in a queue, and proc then runs harmonic branch, noise source, noise branch
 * and mix in that order. Surplus frames wait in the queues, and a final call must be followed by
 * reset.
 */
#include "engine/vocoder/intern/vocoder_nhv.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvfilter.h"
#include "engine/vocoder/intern/srcgen.h"
#include "engine/vocoder/intern/srcnet.h"

#include <algorithm>
#include <cmath>

namespace nhv {
namespace {
constexpr const char* vocoder_file = "intern/vocoder";
} // namespace

vocoder_nhv::vocoder_nhv(const config& cfg)
    : vocoder_core(cfg, {vocoder_file, "vocoder_nhv", 45, 47, 50, 59, 81, 82, 83})
    , m_noise_gain(std::exp(cfg.log_noise_gain))
{
    if (cfg.postnet != nullptr) {
        require(cfg.upscaler != nullptr, vocoder_file, 92, "vocoder_nhv", "cfg.upscaler");
        require(cfg.downscaler != nullptr, vocoder_file, 93, "vocoder_nhv", "cfg.downscaler");
        require(cfg.postnet_out != nullptr, vocoder_file, 94, "vocoder_nhv", "cfg.postnet_out");
        fail_check(vocoder_file, 95, "vocoder_nhv", "false", "not implemented");
    }
    // With a common network the two filters read its queue and the features serve the source
    // network alone. Without one the filters read the features too, and their positions come after
    // the source network's if that exists.
    const bool common = m_filter_common != nullptr;
    if (m_srcnet && !common) {
        m_consumer_feat_srcnet = 0;
        m_consumer_feat_h = 1;
        m_consumer_feat_n = 2;
    } else if (m_srcnet) {
        m_consumer_feat_srcnet = 0;
        m_consumer_common_h = 0;
        m_consumer_common_n = 1;
    } else if (!common) {
        m_consumer_feat_h = 0;
        m_consumer_feat_n = 1;
    } else {
        m_consumer_common_h = 0;
        m_consumer_common_n = 1;
    }
    // The counts must match the positions given above: the feature queue has 3 readers with a
    // source network and no common network, 1 with both, 2 with neither and 0 with a common
    // network alone.
    m_feat_queue.consumed.assign(m_srcnet ? (common ? 1 : 3) : (common ? 0 : 2), 0);
    m_common_queue.consumed.assign(common ? 2 : 0, 0);
    // The value −1 means that no noise reader exists on the source queue, either because there is
    // no source network or because it takes the filtered harmonic frames. The queue then has the
    // harmonic reader only; a position that never advanced would hold frames back.
    m_consumer_src_n = m_srcnet && !cfg.srcnet_on_filtered ? 1 : -1;
    m_src_queue.consumed.assign(m_consumer_src_n >= 0 ? 2 : 1, 0);
    reset();
}

vocoder_nhv::~vocoder_nhv()
{
    // Leaves the borrowed networks and filters without this stream's state, as they outlive the
    // vocoder.
    reset();
}

void vocoder_nhv::reset()
{
    m_srcgen->reset();
    if (m_srcnet)
        m_srcnet->reset();
    m_format->reset();
    if (m_rdnet != nullptr)
        m_rdnet->reset();
    if (m_filter_common != nullptr)
        m_filter_common->reset();
    m_ltvfilter_h->reset();
    m_ltvfilter_n->reset();
    m_tmp_feat.clear();
    m_src_queue.clear();
    m_feat_queue.clear();
    m_common_queue.clear();
    m_pending_h.clear();
    m_pending_n.clear();
    m_final = false;
    // Puts the noise generator back to its default-constructed state, where proc only clears its
    // saved part.
    m_rng = normal_noise{};
}

// Gives the queue a filter takes its conditioning from and sets consumer to that filter's position
// in it. Both branches go through here, so their later code is the same with and without a common
// network.
vector_queue& vocoder_nhv::conditioning_queue(int& consumer, bool harmonic)
{
    if (m_filter_common != nullptr) {
        consumer = harmonic ? m_consumer_common_h : m_consumer_common_n;
        return m_common_queue;
    }
    consumer = harmonic ? m_consumer_feat_h : m_consumer_feat_n;
    return m_feat_queue;
}

void vocoder_nhv::harmonic_branch(const spectrum_callback& callback)
{
    int consumer = 0;
    vector_queue& cond = conditioning_queue(consumer, true);
    const int na = m_src_queue.remain(m_consumer_src_h);
    const int nb = cond.remain(consumer);
    if (m_final)
        require(na == nb, vocoder_file, 292, "proc", "na == nb");
    const int n = std::min(na, nb);
    // The vectors are lent to the filter and returned below, because the noise branch reads the
    // same queue afterwards.
    borrow_vectors(cond, consumer, n, m_cond_h, m_final);
    copy_frames(m_src_queue, m_consumer_src_h, n, *m_frmbuf_pool, m_src_frames, m_final);
    m_ltvfilter_h->private_data().process(&m_filt_h, m_cond_h, m_src_frames, sink_for(callback, spectrum_harmonic),
                                          m_hop_size);
    return_vectors(cond, consumer, m_cond_h);
}

// Must run after harmonic_branch and before proc moves m_filt_h away, since without a raw source
// reader the input is this call's filtered harmonic frames.
void vocoder_nhv::neural_noise_source()
{
    const bool raw_source = m_consumer_src_n >= 0;
    const int n = raw_source ? m_src_queue.remain(m_consumer_src_n) : static_cast<int>(m_filt_h.data.size());
    const int r = m_feat_queue.remain(m_consumer_feat_srcnet);
    require(n <= r, vocoder_file, 347, "proc", "r >= n");
    if (m_final)
        require(r == n, vocoder_file, 349, "proc", "r == n");
    run_source_network(*m_srcnet, m_feat_queue, m_consumer_feat_srcnet, n, m_final,
                       [this, raw_source](int i) -> float_handle& {
                           // Both cases return a reference to the slot itself, so the network
                           // borrows the frame and puts it back; the filtered frames are still
                           // needed for the mix.
                           return raw_source ? m_src_queue.at(m_consumer_src_n, i)
                                             : m_filt_h.data[static_cast<std::size_t>(i)];
                       },
                       m_feat_one, m_frm_one, m_srcnet_out, m_src_n_frames);
    if (raw_source)
        m_src_queue.consume(m_consumer_src_n, n);
    for (; !m_src_n_frames.empty(); m_src_n_frames.pop_front())
        m_src_n.data.push_back(std::move(m_src_n_frames.front()));
    m_src_n.is_final = m_final;
}

void vocoder_nhv::gaussian_noise_source()
{
    int consumer = 0;
    vector_queue& cond = conditioning_queue(consumer, false);
    // Makes one noise frame for each conditioning frame waiting, so noise_branch finds equal
    // counts. This does not depend on the harmonic source, and noise that gets ahead waits in
    // m_pending_n.
    const int n = cond.remain(consumer);
    m_src_n.data.clear();
    m_src_n.data.reserve(static_cast<std::size_t>(n));
    m_src_n.is_final = m_final;
    for (int i = 0; i < n; ++i) {
        auto frame = m_frmbuf_pool->acquire();
        for (float& v : *frame)
            v = m_noise_gain * m_rng.sample();
        m_src_n.data.push_back(std::move(frame));
    }
}

void vocoder_nhv::noise_branch(const spectrum_callback& callback)
{
    int consumer = 0;
    vector_queue& cond = conditioning_queue(consumer, false);
    const int na = static_cast<int>(m_src_n.data.size());
    const int nb = cond.remain(consumer);
    // Noise frames may lag behind their conditioning but not exceed it. With 3 noise frames and 5
    // conditioning frames, 3 are filtered and 2 vectors wait; on the final call the counts must
    // agree.
    require(na <= nb, vocoder_file, 440, "proc", "na <= nb");
    if (m_final)
        require(na == nb, vocoder_file, 443, "proc", "na == nb");
    borrow_vectors(cond, consumer, na, m_cond_n, m_final);
    m_ltvfilter_n->private_data().process(&m_filt_n, m_cond_n, m_src_n, sink_for(callback, spectrum_noise),
                                          m_hop_size);
    m_filt_n.move_to(m_pending_n);
    return_vectors(cond, consumer, m_cond_n);
}

void vocoder_nhv::mix(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n)
{
    const int nn = static_cast<int>(m_pending_n.size());
    const int nh = static_cast<int>(m_pending_h.size());
    // Unequal branches are normal in mid-stream, where the shorter one sets the number of frames
    // written, but at the end they must match or some audio would never be written.
    if (m_final)
        require(nn == nh, vocoder_file, 480, "proc", "na == nb");
    write_outputs(out, out_h, out_n, m_backend, m_hop_size, m_final, std::min(nn, nh), m_pending_h, m_pending_n,
                  nullptr);
}

void vocoder_nhv::proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
                       const float* in_rd_offsets, spectrum_callback callback)
{
    require(!m_final, vocoder_file, 168, "proc", "!m_final");
    if (in_rd_offsets != nullptr)
        require(m_rdnet != nullptr, vocoder_file, 170, "proc", "!in_rd_offsets", "rdnet is not used");
    m_final = in.final;
    m_rng.saved.reset();
    reuse_vectors(m_spare_feats, in.frames.size(), m_feats);
    m_format->encode_input(&m_feats, in);
    push_source_records(m_tmp_feat, in, in_rd_offsets, m_format->all_voiced(), vocoder_file, 172);
    if (m_rdnet != nullptr)
        m_rdnet->forward(&m_rd_out, m_feats);
    if (m_filter_common != nullptr) {
        reuse_vectors(m_spare_common, m_feats.frames.size(), m_common_out);
        m_filter_common->forward(&m_common_out, m_feats);
    }
    // With a common network and no source network nobody reads the feature queue, so the vectors
    // stay in m_feats. Otherwise they move here, after the networks above have read them.
    if (m_filter_common == nullptr || m_srcnet) {
        for (auto& v : m_feats.frames)
            m_feat_queue.push(std::move(v));
        m_feats.frames.clear();
        m_feats.final = false;
    }
    take_source_params(m_tmp_feat, m_rdnet != nullptr ? &m_rd_out : nullptr, m_final, m_src_params, vocoder_file, 217);
    // No phases are requested, as this vocoder has no subharmonic generator to follow them.
    m_srcgen->proc(m_src_frames, m_src_params, nullptr);
    for (auto& f : m_src_frames.data)
        m_src_queue.push(std::move(f));
    m_src_frames.data.clear();
    m_src_frames.is_final = false;
    if (m_filter_common != nullptr) {
        for (auto& v : m_common_out.frames)
            m_common_queue.push(std::move(v));
        m_common_out.frames.clear();
        m_common_out.final = false;
    }
    harmonic_branch(callback);
    if (m_srcnet)
        neural_noise_source();
    else
        gaussian_noise_source();
    // Waits until the noise source is done, because the source network may have read its input
    // from m_filt_h.
    m_filt_h.move_to(m_pending_h);
    noise_branch(callback);
    mix(out, out_h, out_n);
    m_src_queue.drop_consumed();
    m_feat_queue.drop_consumed(&m_spare_feats);
    m_common_queue.drop_consumed(&m_spare_common);
}

} // namespace nhv
