/*
 * Supplies the set-up and the per-call steps that both vocoders run on. Input frames become source
 * records, wait in a ring until an Rd value joins them, and leave as parameters of the harmonic
 * source. The source network then runs frame by frame on lent buffers, and finished branches are
 * summed and dropped together. The free functions keep no state: the vocoders pass in their own
 * rings and queues, so when one branch lags, the frames it must be paired with wait there for a
 * later call.
 */
#include "engine/vocoder/intern/vocoder_core.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvfilter.h"
#include "engine/vocoder/intern/srcgen.h"
#include "engine/vocoder/intern/srcnet.h"

#include <cmath>

namespace nhv {

// A rate of 44100 and a period of 0.005 give 220.5 in single precision, hence a hop of 221. NaN
// fails both comparisons and so gives 0, like a product that is too small or too large.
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

void push_source_records(stage_ring<source_param>& records, const hnni::sequence& in, const float* rd_offsets,
                         bool all_voiced, const char* file, int line)
{
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        const hnni::vector& v = *in.frames[i];
        require(v.size() >= 2, file, line, "proc", "in.vectors[i]->size() >= 2");
        source_param p;
        const float voicing = v.get(0);
        p.f0 = v.get(1);
        // Until take_source_params runs, rd holds the caller's offset and not an Rd; rd_offsets
        // must therefore have one entry per input frame.
        p.rd = rd_offsets != nullptr ? rd_offsets[i] : 0.0f;
        p.voiced = voicing >= 0.5f || all_voiced;
        records.push_back(p);
    }
}

void take_source_params(stage_ring<source_param>& waiting, const hnni::sequence* rd_out, bool final,
                        source_param_sequence& params, const char* file, int line)
{
    params.data.clear();
    params.is_final = final;
    if (rd_out == nullptr) {
        for (; !waiting.empty(); waiting.pop_front())
            params.data.push_back(waiting.front());
        return;
    }
    const int n = static_cast<int>(rd_out->frames.size());
    // The Rd network may deliver fewer frames than it was fed, but never more than there are
    // records. With 5 records waiting and 3 outputs, 3 leave and 2 stay for the next call; on the
    // final call the counts must match.
    require(static_cast<int>(waiting.size()) >= n, file, line, "proc", "static_cast<int>(m_tmp_feat.size()) >= n");
    if (final)
        require(static_cast<int>(waiting.size()) == n, file, line + 2, "proc",
                "static_cast<int>(m_tmp_feat.size()) == n");
    for (int i = 0; i < n; ++i) {
        source_param p = waiting.front();
        waiting.pop_front();
        const hnni::vector& rd = *rd_out->frames[static_cast<std::size_t>(i)];
        require(rd.size() >= 1, file, line + 1, "proc", "m_rd_out.vectors[i]->size() >= 1");
        // The right-hand side still reads the offset stored by push_source_records; the assignment
        // then replaces it with the real Rd.
        p.rd = rd_from_network(rd.get(0), p.rd);
        params.data.push_back(p);
    }
}

spectrum_sink sink_for(const spectrum_callback& callback, spectrum_type type)
{
    if (!callback)
        return {};
    return {&callback, type};
}

void write_outputs(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, hnni::backend* backend,
                   int hop, bool final, int n, frame_ring& pending_h, frame_ring& pending_n, frame_ring* pending_s)
{
    // An output that is given gets its size and final flag even when n is 0, so the caller never
    // sees the previous call's frames.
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
            // Adds noise and harmonic first and the subharmonic last. Reusing periodic here would
            // change the order of the float additions and could change the last bits of the mix.
            if (out != nullptr)
                out->frames[at]->set(k, s != nullptr ? e[ks] + h[ks] + (*s)[ks] : e[ks] + h[ks]);
            if (out_h != nullptr)
                out_h->frames[at]->set(k, periodic);
            if (out_n != nullptr)
                out_n->frames[at]->set(k, e[ks]);
        }
    }
    // Popping waits until the frames have been written, because the loop above indexes from the
    // front of the rings. It happens even when no output was asked for, which keeps the branches
    // aligned.
    for (int i = 0; i < n; ++i) {
        pending_n.pop_front();
        pending_h.pop_front();
        if (pending_s != nullptr)
            pending_s->pop_front();
    }
}

void run_source_network(srcnet& net, vector_queue& features, int consumer, int n, bool final,
                        const std::function<float_handle&(int)>& frame_slot, hnni::sequence& feat_one,
                        frmbuf_sequence& frm_one, frmbuf_sequence& net_out, frame_ring& to)
{
    feat_one.frames.resize(1);
    frm_one.data.resize(1);
    for (int i = 0; i < n; ++i) {
        // Only the last frame of the final call carries the flag: with n = 3, frames 0 and 1 go in
        // as not final and frame 2 as final.
        const bool last = final && i == n - 1;
        feat_one.final = last;
        frm_one.is_final = last;
        auto& feature = features.at(consumer, i);
        float_handle& frame = frame_slot(i);
        // The buffers are moved out for the run and moved back after it, since other readers or
        // the mix may still need them. The slot's reference must stay valid across net.proc.
        feat_one.frames[0] = std::move(feature);
        frm_one.data[0] = std::move(frame);
        net.proc(net_out, feat_one, frm_one);
        for (auto& f : net_out.data)
            to.push_back(std::move(f));
        net_out.data.clear();
        feature = std::move(feat_one.frames[0]);
        frame = std::move(frm_one.data[0]);
    }
    // Advancing inside the loop would shift the positions that i counts from. The source frames'
    // reader is left to the caller.
    features.consume(consumer, n);
}

vocoder_core::vocoder_core(const vocoder_parts& parts, const setup_checks& checks)
    : m_backend(parts.format->m_backend)
    , m_format(parts.format)
    , m_rdnet(parts.rdnet)
    , m_filter_common(parts.filter_common)
    , m_ltvfilter_h(parts.ltvfilter_h)
    , m_ltvfilter_n(parts.ltvfilter_n)
    , m_num_bands(parts.num_bands)
    , m_srcgen_param(std::exp(parts.log_srcgen_param))
{
    const char* file = checks.file;
    const char* function = checks.function;
    require(m_ltvfilter_h != nullptr, file, checks.ltvfilter_h, function, "m_ltvfilter_h");
    require(m_ltvfilter_n != nullptr, file, checks.ltvfilter_n, function, "m_ltvfilter_n");
    const float period = parts.format->frame_period();
    m_hop_size = hop_size_of(static_cast<float>(parts.format->sample_rate()), period);
    // A damaged rate or period would size every buffer from it.
    require(m_hop_size >= 1 && m_hop_size <= max_hop_size, file, checks.hop, function,
            "m_hop_size >= 1 && m_hop_size <= max_hop_size");
    require(m_ltvfilter_h->get_fft_size(m_hop_size) == m_ltvfilter_n->get_fft_size(m_hop_size), file, checks.fft_size,
            function, "fft_size == m_ltvfilter_n->get_fft_size(m_hop_size)");
    m_frmbuf_pool = cfg::create_frmbuf_pool(m_hop_size);
    // A damaged band count must not size 1024 vectors before the source network refuses it.
    if (parts.srcnet != nullptr && m_num_bands >= 1 && m_num_bands <= m_hop_size)
        m_vec_pool = cfg::create_hnni_vec_pool(m_backend, 2 * m_num_bands);
    // The source generator and the source network share the frame pool, so the pool has to be
    // built before them.
    m_srcgen = std::make_unique<srcgen>(m_frmbuf_pool, m_rdnet != nullptr ? 0 : 1, m_hop_size, m_srcgen_param, period);
    if (parts.srcnet != nullptr) {
        require(parts.upscaler != nullptr, file, checks.upscaler, function, "cfg.upscaler");
        require(parts.downscaler != nullptr, file, checks.downscaler, function, "cfg.downscaler");
        require(parts.srcnet_out != nullptr, file, checks.srcnet_out, function, "cfg.srcnet_out");
        m_srcnet = std::make_unique<srcnet>(m_frmbuf_pool, m_vec_pool, parts.upscaler, parts.downscaler, parts.srcnet,
                                            parts.srcnet_out, m_hop_size, m_num_bands, parts.srcnet_flag);
    }
}

// Defined here, where srcgen and srcnet are complete types; the header only declares them, and
// unique_ptr needs the full type to delete them.
vocoder_core::~vocoder_core() = default;

} // namespace nhv
