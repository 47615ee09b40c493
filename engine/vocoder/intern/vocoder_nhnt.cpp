/*
 * Renders a stream by running three branches over one harmonic source and summing them. Each call
 * encodes the input, derives filter conditioning and subharmonic weights from the common network,
 * and generates source frames that three readers share. One reader feeds the harmonic filter, one
 * is modulated for the subharmonic filter, and one drives the source network ahead of the noise
 * filter. Stages may deliver at different times, so queues between them hold the surplus and each
 * step takes the shorter length. After a final call, reset must run before the next proc.
 */
#include "engine/vocoder/intern/vocoder_nhnt.h"

#include "engine/inference/data_components.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvfilter.h"
#include "engine/vocoder/intern/spectrum_generator.h"
#include "engine/vocoder/intern/srcgen.h"
#include "engine/vocoder/intern/srcnet.h"
#include "engine/vocoder/intern/subgen.h"

#include <algorithm>
#include <cmath>

namespace nhv {
namespace {

constexpr const char* nhnt_file = "intern/vocoder_nhnt";

// Moves the first n items of a queue into a run of the same kind.
template <typename Queue, typename Run>
void move_front(Queue& from, std::size_t n, Run& to)
{
    // The queue must hold at least n items; the callers pass the minimum of the sizes they are
    // pairing.
    for (std::size_t i = 0; i < n; ++i) {
        to.push_back(std::move(from.front()));
        from.pop_front();
    }
}

// The parts only this vocoder has, checked before the shared set-up reads the others.
const vocoder_nhnt::config& nhnt_parts_checked(const vocoder_nhnt::config& cfg)
{
    require(cfg.filter_common != nullptr, nhnt_file, 48, "vocoder_nhnt", "m_filter_common");
    require(cfg.filter_gen != nullptr, nhnt_file, 49, "vocoder_nhnt", "m_filter_gen");
    require(cfg.subharmonics_gen != nullptr, nhnt_file, 50, "vocoder_nhnt", "m_subharmonics_gen");
    require(cfg.subharmonics != nullptr, nhnt_file, 51, "vocoder_nhnt", "subharmonics");
    // The three filters take the generator's three output streams, in this order.
    require(cfg.filter_gen->num_outputs() == 3, nhnt_file, 52, "vocoder_nhnt", "m_filter_gen->num_outputs() == 3");
    // The source network and its scalers are optional in the shared set-up but required here,
    // which is why the rest of the class uses m_srcnet without a null test.
    require(cfg.ltvfilter_s != nullptr, nhnt_file, 56, "vocoder_nhnt", "m_ltvfilter_s");
    require(cfg.upscaler != nullptr, nhnt_file, 97, "vocoder_nhnt", "cfg.upscaler");
    require(cfg.downscaler != nullptr, nhnt_file, 98, "vocoder_nhnt", "cfg.downscaler");
    require(cfg.srcnet != nullptr, nhnt_file, 99, "vocoder_nhnt", "cfg.srcnet");
    return cfg;
}

} // namespace

// The check runs as an argument of the base constructor, so a missing part is reported before the
// base or any member of this class is built.
vocoder_nhnt::vocoder_nhnt(const config& cfg)
    : vocoder_core(nhnt_parts_checked(cfg), {nhnt_file, "vocoder_nhnt", 54, 58, 62, 71, 97, 98, 100})
    , m_subharmonics_gen(cfg.subharmonics_gen)
    , m_subharmonics(cfg.subharmonics)
    , m_filter_gen(cfg.filter_gen)
    , m_ltvfilter_s(cfg.ltvfilter_s)
    , m_subharmonics_bias(cfg.subharmonics_bias)
{
    // The base has already matched the harmonic and noise filters, so this one comparison makes
    // all three FFT sizes equal.
    require(m_ltvfilter_h->get_fft_size(m_hop_size) == m_ltvfilter_s->get_fft_size(m_hop_size), nhnt_file, 72,
            "vocoder_nhnt", "fft_size == m_ltvfilter_s->get_fft_size(m_hop_size)");
    m_subgen = std::make_unique<subgen>(m_subharmonics, m_frmbuf_pool, m_hop_size, 1.0f, cfg.format->frame_period());
    m_feat_queue.consumed.assign(1, 0);
    // One position for each source reader: harmonic 0, noise 1, subharmonic 2. The feature queue
    // has a single reader, the source network.
    m_src_queue.consumed.assign(3, 0);
    reset();
}

vocoder_nhnt::~vocoder_nhnt()
{
    // The networks and filters are borrowed and outlive this object, so they are handed back
    // without this stream's state. The base members are still alive while this body runs.
    reset();
}

// Clears both the state inside the borrowed modules and the frames waiting between stages; doing
// just one would pair old frames with new ones. The spare vectors and weight lists stay, as they
// are only storage to be refilled.
void vocoder_nhnt::reset()
{
    m_srcgen->reset();
    m_srcnet->reset();
    m_subgen->reset();
    m_format->reset();
    if (m_rdnet != nullptr)
        m_rdnet->reset();
    m_filter_common->reset();
    m_subharmonics_gen->reset();
    m_filter_gen->reset();
    m_ltvfilter_h->reset();
    m_ltvfilter_s->reset();
    m_ltvfilter_n->reset();
    m_tmp_feat.clear();
    m_src_queue.clear();
    m_feat_queue.clear();
    m_src_phases.clear();
    m_subgen_params.clear();
    m_subharmonics_queue.clear();
    m_pending_subgen.clear();
    m_pending_src_s.clear();
    m_pending_src_n.clear();
    m_cond_queue_h.clear();
    m_cond_queue_s.clear();
    m_cond_queue_n.clear();
    m_pending_h.clear();
    m_pending_s.clear();
    m_pending_n.clear();
    m_final = false;
}

// Turns the common network's output into one conditioning queue per filter and one list of
// subharmonic weights per frame. It must run before run_subharmonic_source and the filters, which
// take from these queues.
void vocoder_nhnt::queue_filter_frames()
{
    // The filters are done with the previous step's conditioning: the generator writes into it.
    hnni::sequence* filtered[] = {&m_cond_h, &m_cond_n, &m_cond_s};
    for (int k = 0; k < 3; ++k) {
        m_filter_runs[k].frames.clear();
        m_filter_runs[k].final = false;
        reuse_vectors(filtered[k]->frames, m_common_out.frames.size(), m_filter_runs[k]);
    }
    m_filter_gen->proc(m_filter_runs, m_common_out);
    // The order harmonic, noise, subharmonic follows the generator's outputs and must match the
    // array above, or a filter would receive another branch's conditioning.
    stage_ring<std::unique_ptr<hnni::vector>>* queues[] = {&m_cond_queue_h, &m_cond_queue_n, &m_cond_queue_s};
    for (int k = 0; k < 3; ++k) {
        for (auto& v : m_filter_runs[k].frames)
            queues[k]->push_back(std::move(v));
        m_filter_runs[k].frames.clear();
    }
    m_subharmonics_gen->forward(&m_subharmonics_out, m_common_out);
    for (const auto& v : m_subharmonics_out.frames) {
        std::vector<float> weights;
        // Takes over the storage of a list that has already been used, if there is one; resize
        // then fits it to this frame and the loop overwrites every element.
        if (!m_spare_weights.empty()) {
            weights = std::move(m_spare_weights.back());
            m_spare_weights.pop_back();
        }
        weights.resize(static_cast<std::size_t>(v->size()));
        for (int i = 0; i < v->size(); ++i)
            weights[static_cast<std::size_t>(i)] = v->get(i);
        m_subharmonics_queue.push_back(std::move(weights));
    }
}

void vocoder_nhnt::run_subharmonic_source()
{
    // A subharmonic frame needs a source record, a phase and a weight list. With 4 records, 4
    // phases and 3 lists, 3 frames are made and one record and one phase wait for the next call.
    const std::size_t n = std::min({m_subgen_params.size(), m_src_phases.size(), m_subharmonics_queue.size()});
    if (n == 0)
        return;
    m_subgen_records.data.clear();
    m_subgen_records.is_final = m_final;
    m_subgen_phases.clear();
    // The lists from the previous run can be recycled now, because that run of the generator has
    // returned.
    for (auto& w : m_subgen_weights)
        m_spare_weights.push_back(std::move(w));
    m_subgen_weights.clear();
    for (std::size_t i = 0; i < n; ++i) {
        m_subgen_records.data.push_back(m_subgen_params.front());
        m_subgen_params.pop_front();
        m_subgen_phases.push_back(static_cast<float>(m_src_phases.front()));
        m_src_phases.pop_front();
        m_subgen_weights.push_back(std::move(m_subharmonics_queue.front()));
        m_subharmonics_queue.pop_front();
    }
    m_subgen->proc(m_subgen_out, m_subgen_records, m_subgen_phases, m_subgen_weights);
    m_subgen_out.move_to(m_pending_subgen);
}

// Multiplies each source sample by its subharmonic sample plus the bias. With a bias of 1, a
// subharmonic of 0.2 turns a source sample of 0.5 into 0.6, and a subharmonic of 0 leaves it
// unchanged.
void vocoder_nhnt::modulate_source()
{
    const int na = m_src_queue.remain(m_consumer_src_s);
    const int nb = static_cast<int>(m_pending_subgen.size());
    if (m_final)
        require(na == nb, nhnt_file, 292, "proc", "na == nb");
    const int n = std::min(na, nb);
    for (int i = 0; i < n; ++i) {
        // Works on a copy because the harmonic filter and the source network read the same queued
        // frame later in this call.
        auto copy = copy_frame(*m_src_queue.at(m_consumer_src_s, i), *m_frmbuf_pool);
        const std::vector<float>& w = *m_pending_subgen.front();
        const std::size_t count = std::min(copy->size(), w.size());
        for (std::size_t j = 0; j < count; ++j)
            (*copy)[j] = (w[j] + m_subharmonics_bias) * (*copy)[j];
        m_pending_src_s.push_back(std::move(copy));
        m_pending_subgen.pop_front();
    }
    // Moves the reader once the loop is over, as the index i counts from its position. Source
    // frames without a subharmonic partner stay for the next call.
    m_src_queue.consume(m_consumer_src_s, n);
}

void vocoder_nhnt::subharmonic_filter(const spectrum_callback& callback)
{
    const std::size_t m = std::min(m_cond_queue_s.size(), m_pending_src_s.size());
    // The vectors stay in m_cond_s after filtering, so that the next queue_filter_frames can hand
    // their storage to the spectrum generator.
    m_cond_s.frames.clear();
    m_cond_s.final = m_final;
    move_front(m_cond_queue_s, m, m_cond_s.frames);
    m_src_s.data.clear();
    m_src_s.is_final = m_final;
    move_front(m_pending_src_s, m, m_src_s.data);
    m_ltvfilter_s->private_data().process(&m_filt_s, m_cond_s, m_src_s, sink_for(callback, spectrum_subharmonic),
                                          m_hop_size);
}

void vocoder_nhnt::harmonic_filter(const spectrum_callback& callback)
{
    const int na = static_cast<int>(m_cond_queue_h.size());
    const int nb = m_src_queue.remain(m_consumer_src_h);
    if (m_final)
        require(na == nb, nhnt_file, 347, "proc", "na == nb");
    const int n = std::min(na, nb);
    m_cond_h.frames.clear();
    m_cond_h.final = m_final;
    move_front(m_cond_queue_h, static_cast<std::size_t>(n), m_cond_h.frames);
    // Filters copies, since neural_source has yet to read these frames. m_src_frames is free for
    // this: proc has already moved the new source frames into the queue.
    copy_frames(m_src_queue, m_consumer_src_h, n, *m_frmbuf_pool, m_src_frames, m_final);
    m_ltvfilter_h->private_data().process(&m_filt_h, m_cond_h, m_src_frames, sink_for(callback, spectrum_harmonic),
                                          m_hop_size);
}

void vocoder_nhnt::neural_source()
{
    const int n = m_src_queue.remain(m_consumer_src_n);
    const int r = m_feat_queue.remain(m_consumer_feat_srcnet);
    // Features are queued as soon as they are encoded, while source frames may wait for the Rd
    // network, so features can be ahead but not behind. On the final call both must end together.
    require(r >= n, nhnt_file, 388, "proc", "r >= n");
    if (m_final)
        require(r == n, nhnt_file, 390, "proc", "r == n");
    run_source_network(*m_srcnet, m_feat_queue, m_consumer_feat_srcnet, n, m_final,
                       [this](int i) -> float_handle& { return m_src_queue.at(m_consumer_src_n, i); }, m_feat_one,
                       m_frm_one, m_srcnet_out, m_pending_src_n);
    // run_source_network has advanced the feature reader only; the source reader has to follow by
    // the same n to keep the two aligned.
    m_src_queue.consume(m_consumer_src_n, n);
}

void vocoder_nhnt::noise_filter(const spectrum_callback& callback)
{
    const std::size_t na = m_cond_queue_n.size();
    const std::size_t nb = m_pending_src_n.size();
    if (m_final)
        require(na == nb, nhnt_file, 436, "proc", "na == nb");
    const std::size_t n = std::min(na, nb);
    m_cond_n.frames.clear();
    m_cond_n.final = m_final;
    move_front(m_cond_queue_n, n, m_cond_n.frames);
    m_src_n.data.clear();
    m_src_n.is_final = m_final;
    move_front(m_pending_src_n, n, m_src_n.data);
    m_ltvfilter_n->private_data().process(&m_filt_n, m_cond_n, m_src_n, sink_for(callback, spectrum_noise),
                                          m_hop_size);
    m_filt_n.move_to(m_pending_n);
}

void vocoder_nhnt::mix(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n)
{
    // The branches can be at different lengths: with 4 harmonic, 2 noise and 3 subharmonic frames,
    // 2 are written, and 2 harmonic and 1 subharmonic frames wait. On the final call equal counts
    // ensure that nothing is left behind.
    const std::size_t nh = m_pending_h.size(), nn = m_pending_n.size(), ns = m_pending_s.size();
    if (m_final) {
        require(nh == nn, nhnt_file, 479, "proc", "na == nb");
        require(nn == ns, nhnt_file, 480, "proc", "nb == nc");
    }
    write_outputs(out, out_h, out_n, m_backend, m_hop_size, m_final, static_cast<int>(std::min({nh, nn, ns})),
                  m_pending_h, m_pending_n, &m_pending_s);
}

void vocoder_nhnt::proc(hnni::sequence* out, hnni::sequence* out_h, hnni::sequence* out_n, const hnni::sequence& in,
                        const float* in_rd_offsets, spectrum_callback callback)
{
    // A final call closes the stream; reset clears the flag.
    require(!m_final, nhnt_file, 165, "proc", "!m_final");
    if (in_rd_offsets != nullptr)
        require(m_rdnet != nullptr, nhnt_file, 167, "proc", "!in_rd_offsets", "rdnet is not used");
    m_final = in.final;
    reuse_vectors(m_spare_feats, in.frames.size(), m_feats);
    m_format->encode_input(&m_feats, in);
    push_source_records(m_tmp_feat, in, in_rd_offsets, m_format->all_voiced(), nhnt_file, 169);
    if (m_rdnet != nullptr)
        m_rdnet->forward(&m_rd_out, m_feats);
    m_filter_common->forward(&m_common_out, m_feats);
    queue_filter_frames();
    // The features can be moved away only now, after the Rd network and the common network have
    // both read them.
    for (auto& v : m_feats.frames)
        m_feat_queue.push(std::move(v));
    m_feats.frames.clear();
    m_feats.final = false;
    take_source_params(m_tmp_feat, m_rdnet != nullptr ? &m_rd_out : nullptr, m_final, m_src_params, nhnt_file, 224);
    m_new_phases.clear();
    m_srcgen->proc(m_src_frames, m_src_params, &m_new_phases);
    // The subharmonic generator follows the phases of the harmonic source, so they are queued next
    // to the records they belong to.
    for (double phase : m_new_phases)
        m_src_phases.push_back(phase);
    for (auto& f : m_src_frames.data)
        m_src_queue.push(std::move(f));
    m_src_frames.data.clear();
    m_src_frames.is_final = false;
    // Copies the records after their Rd has been filled in and before m_src_params is cleared;
    // run_subharmonic_source takes them from here.
    for (const source_param& p : m_src_params.data)
        m_subgen_params.push_back(p);
    m_src_params.data.clear();
    m_src_params.is_final = false;
    run_subharmonic_source();
    modulate_source();
    subharmonic_filter(callback);
    harmonic_filter(callback);
    neural_source();
    m_filt_h.move_to(m_pending_h);
    m_filt_s.move_to(m_pending_s);
    noise_filter(callback);
    mix(out, out_h, out_n);
    // Comes last, when every reader has moved as far as it will in this call.
    m_src_queue.drop_consumed();
    m_feat_queue.drop_consumed(&m_spare_feats);
}

} // namespace nhv
