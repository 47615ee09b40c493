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

int hop_size_of(float sample_rate, float frame_period)
{
    const float hop = std::round(sample_rate * frame_period);
    // Checked before the cast: a float beyond int's range (or NaN) has no defined conversion.
    return hop >= 1.0f && hop <= static_cast<float>(max_hop_size) ? static_cast<int>(hop) : 0;
}

float rd_from_network(float x, float offset)
{
    const float r = 2.9f / (1.0f + std::exp(-x)) + 0.1f;
    const double o = offset;
    const double rd = o > 0.0 ? r + (3.0 - r) * o : r + (r - 0.1) * o;
    return static_cast<float>(rd);
}

void push_source_records(std::deque<source_param>& records, const hnni::sequence& in, const float* rd_offsets,
                         bool all_voiced, const char* file, int line)
{
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        const hnni::vector& v = *in.frames[i];
        require(v.size() >= 2, file, line, "proc", "in.vectors[i]->size() >= 2");
        source_param p;
        const float voicing = v.get(0);
        p.f0 = v.get(1);
        p.rd = rd_offsets != nullptr ? rd_offsets[i] : 0.0f;
        p.voiced = voicing >= 0.5f || all_voiced;
        records.push_back(p);
    }
}

void take_source_params(std::deque<source_param>& waiting, const hnni::sequence* rd_out, bool final,
                        source_param_sequence& params, const char* file, int line)
{
    params.data.clear();
    params.is_final = final;
    if (rd_out == nullptr) {
        params.data.assign(waiting.begin(), waiting.end());
        waiting.clear();
        return;
    }
    const int n = static_cast<int>(rd_out->frames.size());
    require(static_cast<int>(waiting.size()) >= n, file, line, "proc", "static_cast<int>(m_tmp_feat.size()) >= n");
    if (final)
        require(static_cast<int>(waiting.size()) == n, file, line + 2, "proc",
                "static_cast<int>(m_tmp_feat.size()) == n");
    for (int i = 0; i < n; ++i) {
        source_param p = waiting.front();
        waiting.pop_front();
        const hnni::vector& rd = *rd_out->frames[static_cast<std::size_t>(i)];
        require(rd.size() >= 1, file, line + 1, "proc", "m_rd_out.vectors[i]->size() >= 1");
        p.rd = rd_from_network(rd.get(0), p.rd);
        params.data.push_back(p);
    }
}

std::function<void(float*, int)> sink_for(const spectrum_callback& callback, spectrum_type type)
{
    if (!callback)
        return {};
    return [callback, type](float* data, int count) { callback(data, count, type); };
}

void write_outputs(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, hnni::backend* backend,
                   int hop, bool final, int n, std::deque<float_handle>& pending_h, std::deque<float_handle>& pending_n,
                   std::deque<float_handle>* pending_s)
{
    for (hnni::sequence* o : {out, out_h, out_n}) {
        if (o != nullptr) {
            hnni::resize_vector_list(o->frames, backend, n, hop);
            o->final = final;
        }
    }
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const auto& h = *pending_h[at];
        const auto& e = *pending_n[at];
        const std::vector<float>* s = pending_s != nullptr ? (*pending_s)[at].get() : nullptr;
        for (int k = 0; k < hop; ++k) {
            const auto ks = static_cast<std::size_t>(k);
            const float periodic = s != nullptr ? h[ks] + (*s)[ks] : h[ks];
            if (out != nullptr)
                out->frames[at]->set(k, s != nullptr ? e[ks] + h[ks] + (*s)[ks] : e[ks] + h[ks]);
            if (out_h != nullptr)
                out_h->frames[at]->set(k, periodic);
            if (out_n != nullptr)
                out_n->frames[at]->set(k, e[ks]);
        }
    }
    pending_n.erase(pending_n.begin(), pending_n.begin() + n);
    pending_h.erase(pending_h.begin(), pending_h.begin() + n);
    if (pending_s != nullptr)
        pending_s->erase(pending_s->begin(), pending_s->begin() + n);
}

void run_source_network(srcnet& net, vector_queue& features, int consumer, int n, bool final,
                        const std::function<float_handle&(int)>& frame_slot, hnni::sequence& feat_one,
                        frmbuf_sequence& frm_one, frmbuf_sequence& net_out, std::deque<float_handle>& to)
{
    feat_one.frames.resize(1);
    frm_one.data.resize(1);
    for (int i = 0; i < n; ++i) {
        const bool last = final && i == n - 1;
        feat_one.final = last;
        frm_one.is_final = last;
        auto& feature = features.at(consumer, i);
        float_handle& frame = frame_slot(i);
        feat_one.frames[0] = std::move(feature);
        frm_one.data[0] = std::move(frame);
        net.proc(net_out, feat_one, frm_one);
        for (auto& f : net_out.data)
            to.push_back(std::move(f));
        net_out.data.clear();
        feature = std::move(feat_one.frames[0]);
        frame = std::move(frm_one.data[0]);
    }
    features.consume(consumer, n);
}

source_stages make_source_stages(hnni::backend* backend, int hop, int num_bands, bool has_srcnet, bool has_rdnet,
                                 float srcgen_param, float period)
{
    source_stages made;
    made.frames = cfg::create_frmbuf_pool(hop);
    // A damaged band count must not size 1024 vectors before the source network refuses it.
    if (has_srcnet && num_bands >= 1 && num_bands <= hop)
        made.vectors = cfg::create_hnni_vec_pool(backend, 2 * num_bands);
    made.generator = std::make_unique<srcgen>(made.frames, has_rdnet ? 0 : 1, hop, srcgen_param, period);
    return made;
}

vocoder_nhv::vocoder_nhv(const config& cfg)
{
    m_backend = cfg.format->m_backend;
    m_format = cfg.format;
    m_rdnet = cfg.rdnet;
    m_filter_common = cfg.filter_common;
    m_ltvfilter_h = cfg.ltvfilter_h;
    require(m_ltvfilter_h != nullptr, vocoder_file, 45, "vocoder_nhv", "m_ltvfilter_h");
    m_ltvfilter_n = cfg.ltvfilter_n;
    require(m_ltvfilter_n != nullptr, vocoder_file, 47, "vocoder_nhv", "m_ltvfilter_n");
    m_srcgen_param = std::exp(cfg.log_srcgen_param);
    m_noise_gain = std::exp(cfg.log_noise_gain);
    m_hop_size = hop_size_of(static_cast<float>(cfg.format->sample_rate()), cfg.format->frame_period());
    m_num_bands = cfg.num_bands;
    // A damaged rate or period would size every buffer from it.
    require(m_hop_size >= 1 && m_hop_size <= max_hop_size, vocoder_file, 50, "vocoder_nhv",
            "m_hop_size >= 1 && m_hop_size <= max_hop_size");
    const int fft_size = m_ltvfilter_h->get_fft_size(m_hop_size);
    require(fft_size == m_ltvfilter_n->get_fft_size(m_hop_size), vocoder_file, 59, "vocoder_nhv",
            "fft_size == m_ltvfilter_n->get_fft_size(m_hop_size)");
    auto stages = make_source_stages(m_backend, m_hop_size, m_num_bands, cfg.srcnet != nullptr, m_rdnet != nullptr,
                                     m_srcgen_param, cfg.format->frame_period());
    m_frmbuf_pool = std::move(stages.frames);
    m_vec_pool = std::move(stages.vectors);
    m_srcgen = std::move(stages.generator);
    if (cfg.srcnet != nullptr) {
        require(cfg.upscaler != nullptr, vocoder_file, 81, "vocoder_nhv", "cfg.upscaler");
        require(cfg.downscaler != nullptr, vocoder_file, 82, "vocoder_nhv", "cfg.downscaler");
        require(cfg.srcnet_out != nullptr, vocoder_file, 83, "vocoder_nhv", "cfg.srcnet_out");
        m_srcnet = std::make_unique<srcnet>(m_frmbuf_pool, m_vec_pool, cfg.upscaler, cfg.downscaler, cfg.srcnet,
                                            cfg.srcnet_out, m_hop_size, m_num_bands, cfg.srcnet_flag);
    }
    if (cfg.postnet != nullptr) {
        require(cfg.upscaler != nullptr, vocoder_file, 92, "vocoder_nhv", "cfg.upscaler");
        require(cfg.downscaler != nullptr, vocoder_file, 93, "vocoder_nhv", "cfg.downscaler");
        require(cfg.postnet_out != nullptr, vocoder_file, 94, "vocoder_nhv", "cfg.postnet_out");
        fail_check(vocoder_file, 95, "vocoder_nhv", "false", "not implemented");
    }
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
    m_feat_queue.consumed.assign(m_srcnet ? (common ? 1 : 3) : (common ? 0 : 2), 0);
    m_common_queue.consumed.assign(common ? 2 : 0, 0);
    m_consumer_src_n = m_srcnet && !cfg.srcnet_on_filtered ? 1 : -1;
    m_src_queue.consumed.assign(m_consumer_src_n >= 0 ? 2 : 1, 0);
    reset();
}

vocoder_nhv::~vocoder_nhv()
{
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
    m_rng = normal_noise{};
}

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
    borrow_vectors(cond, consumer, n, m_cond_h, m_final);
    copy_frames(m_src_queue, m_consumer_src_h, n, *m_frmbuf_pool, m_src_frames, m_final);
    m_ltvfilter_h->private_data().process(&m_filt_h, m_cond_h, m_src_frames, sink_for(callback, spectrum_harmonic),
                                          m_hop_size);
    return_vectors(cond, consumer, m_cond_h);
}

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
                           return raw_source ? m_src_queue.at(m_consumer_src_n, i)
                                             : m_filt_h.data[static_cast<std::size_t>(i)];
                       },
                       m_feat_one, m_frm_one, m_srcnet_out, m_src_n_frames);
    if (raw_source)
        m_src_queue.consume(m_consumer_src_n, n);
    for (auto& f : m_src_n_frames)
        m_src_n.data.push_back(std::move(f));
    m_src_n_frames.clear();
    m_src_n.is_final = m_final;
}

void vocoder_nhv::gaussian_noise_source()
{
    int consumer = 0;
    vector_queue& cond = conditioning_queue(consumer, false);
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
    m_format->encode_input(&m_feats, in);
    push_source_records(m_tmp_feat, in, in_rd_offsets, m_format->all_voiced(), vocoder_file, 172);
    if (m_rdnet != nullptr)
        m_rdnet->forward(&m_rd_out, m_feats);
    if (m_filter_common != nullptr)
        m_filter_common->forward(&m_common_out, m_feats);
    if (m_filter_common == nullptr || m_srcnet) {
        for (auto& v : m_feats.frames)
            m_feat_queue.push(std::move(v));
        m_feats.frames.clear();
        m_feats.final = false;
    }
    take_source_params(m_tmp_feat, m_rdnet != nullptr ? &m_rd_out : nullptr, m_final, m_src_params, vocoder_file, 217);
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
    m_filt_h.move_to(m_pending_h);
    noise_branch(callback);
    mix(out, out_h, out_n);
    m_src_queue.drop_consumed();
    m_feat_queue.drop_consumed();
    m_common_queue.drop_consumed();
}

} // namespace nhv
