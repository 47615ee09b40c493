/*
 * Runs a filter step by step: conditions go to a generator, the responses it returns are paired
 * with excitation frames in arrival order, and an applier turns the pairs into output frames. The
 * first step after construction or reset fixes the hop and builds the generator and applier; the
 * three private types differ in which generator they build and what they check first. The public
 * process wraps this step for inference-engine vectors, copying samples in and out of pooled
 * frames. After a final step, reset is required before the next one.
 */
#include "engine/vocoder/intern/ltvfilter.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvapply.h"
#include "engine/vocoder/intern/ltvgen.h"

#include <cmath>

namespace nhv {
namespace {

constexpr const char* ltvfilter_file = "intern/ltvfilter";
constexpr const char* hop_changed = "hop_size must not be changed before `reset()`";

struct simple_priv : ltvfilter_base_priv {
    void init_ltvgen() override
    {
        // The step stores hop_size before calling init_ltvgen, so the size is computed from the
        // real hop and not from -1.
        ltvgen = std::make_unique<ltvgen_simple>(ltvbuf_pool, owner->get_fft_size(hop_size));
    }
};

struct homo_priv : ltvfilter_base_priv {
    // Borrowed from the owner's children and set by configure_children; it stays valid only while
    // that child exists.
    hnni::module* filter_net = nullptr;
    void init_ltvgen() override
    {
        require(filter_net != nullptr, ltvfilter_file, 183, "init_ltvgen", "d.filter_net");
        ltvgen = std::make_unique<ltvgen_homo>(ltvbuf_pool, filter_net, owner->get_fft_size(hop_size));
    }
};

struct resp_priv : ltvfilter_base_priv {
    // The hop the network was made for, taken from the model file. Any other hop throws at the
    // first step, before a generator exists.
    int expected_hop_size = 0;
    hnni::module* filter_net = nullptr;
    void init_ltvgen() override
    {
        require(filter_net != nullptr, ltvfilter_file, 229, "init_ltvgen", "d.filter_net");
        require(hop_size == expected_hop_size, ltvfilter_file, 230, "init_ltvgen", "d.hop_size == d.expected_hop_size",
                "specified fft size is not matches to model");
        ltvgen = std::make_unique<ltvgen_resp>(ltvbuf_pool, filter_net, owner->get_fft_size(hop_size));
    }
};

// The filter network of a homo or resp filter: its only child, which must be a module.
hnni::module* single_network(const hnni::component& filter, int line)
{
    // A wrong number of children is refused silently, whereas a single child of the wrong type is
    // also reported.
    if (filter.m_children.size() != 1)
        return nullptr;
    auto* net = dynamic_cast<hnni::module*>(filter.m_children.front().get());
    if (net == nullptr) {
        try {
            fail_check(ltvfilter_file, line, "configure_children", "filter_net");
        } catch (const check_failure&) {
            // Reported; the loader refuses the node.
        }
    }
    return net;
}

} // namespace

// Defined here because destroying the generator and the applier needs their complete types, which
// the header only declares.
ltvfilter_base_priv::~ltvfilter_base_priv() = default;

// The public process calls this before the step because it needs pooled frames for its input. The
// step calls it again, finds equal sizes and changes nothing.
void ltvfilter_base_priv::ensure_pools(int hop, int fft_size)
{
    // Frames handed out live on after a reset, so pools are never replaced: a filter keeps the
    // hop of its first step for life.
    require((frmbuf_pool == nullptr || frmbuf_size == hop) && (ltvbuf_pool == nullptr || ltvbuf_size == fft_size),
            ltvfilter_file, 41, "process", "pools made for hop_size", hop_changed);
    if (ltvbuf_pool == nullptr) {
        ltvbuf_pool = cfg::create_ltvbuf_pool(fft_size);
        ltvbuf_size = fft_size;
    }
    if (frmbuf_pool == nullptr) {
        frmbuf_pool = cfg::create_frmbuf_pool(hop);
        frmbuf_size = hop;
    }
}

void ltvfilter_base_priv::process(frmbuf_sequence* out, const hnni::sequence& filter_cond, frmbuf_sequence& in_frames,
                                  const spectrum_sink& sink, int hop)
{
    // Conditions and excitation must arrive in equal numbers and end together, otherwise the
    // pairing further down would drift.
    require(in_frames.is_final == filter_cond.final, ltvfilter_file, 31, "process",
            "in_frames.is_final == filter_cond.finalize_with_padding");
    require(!is_final, ltvfilter_file, 32, "process", "!is_final");
    require(filter_cond.frames.size() == in_frames.data.size(), ltvfilter_file, 33, "process",
            "filter_cond.vectors.size() == in_frames.data.size()");
    is_final = in_frames.is_final;
    // -1 marks a stream that has not started. The pools must exist before init_ltvgen and the
    // applier, as both are handed them.
    if (hop_size == -1) {
        hop_size = hop;
        const int fft_size = owner->get_fft_size(hop);
        ensure_pools(hop, fft_size);
        init_ltvgen();
        applier = std::make_unique<ltvapply>(frmbuf_pool, ltvbuf_pool, stft_overlap_fac * hop, fft_size, hop);
    } else {
        require(hop_size == hop, ltvfilter_file, 40, "process", "d.hop_size == hop_size", hop_changed);
    }
    // The generator may return fewer responses than it was given conditions. If five frames come
    // in and three responses come out, three frames go on to the applier and two wait in pending.
    ltvgen->proc(filters, filter_cond);
    for (auto& h : in_frames.data)
        pending.push_back(std::move(h));
    in_frames.data.clear();
    in_frames.is_final = false;

    const auto n = filters.data.size();
    const auto r = pending.size();
    require(r >= n, ltvfilter_file, 74, "process", "r >= n");
    // At the end nothing may be left waiting, since no later step could supply the missing
    // responses.
    if (filters.is_final)
        require(r == n, ltvfilter_file, 76, "process", "r == n");
    frames.data.clear();
    // The end flag comes from the generator and not from the input, so both chunks reach the
    // applier with the same flag, as it requires.
    frames.is_final = filters.is_final;
    frames.data.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        frames.data.push_back(std::move(pending.front()));
        pending.pop_front();
    }
    // The sink must see the responses before the applier runs, because proc moves them into its
    // own queue and leaves the chunk empty.
    if (sink)
        for (auto& f : filters.data)
            sink(f->data(), static_cast<int>(f->size()));
    applier->proc(*out, filters, frames);
    filters.data.clear();
    filters.is_final = false;
}

ltvfilter_base::ltvfilter_base(hnni::backend* owner, std::unique_ptr<ltvfilter_base_priv> priv)
    : hnni::component(owner), m_priv(std::move(priv))
{
    require(m_priv != nullptr, ltvfilter_file, 113, "ltvfilter_base", "private_data");
    // init_ltvgen and the first step reach get_fft_size through this pointer, so it must be set
    // before any processing.
    m_priv->owner = this;
}

ltvfilter_base::~ltvfilter_base() = default;

// Dropping the generator and applier discards all streaming state, and hop -1 makes the next step
// rebuild them. The pools, the overlap factor and the network pointer remain, so the next stream
// must use the same hop.
void ltvfilter_base::reset()
{
    auto& d = *m_priv;
    d.ltvgen.reset();
    d.applier.reset();
    d.pending.clear();
    d.is_final = false;
    d.hop_size = -1;
}

int ltvfilter_base::get_fft_size(int hop) const
{
    require(m_priv->stft_overlap_fac >= 1, ltvfilter_file, 132, "get_fft_size", "d.stft_overlap_fac >= 1",
            "stft_overlap_fac is not set");
    // With hop 240 and overlap 4, p is 959 and its logarithm about 9.9, which rounds up to 10 and
    // gives 2048 for a window of 960. The limit of 19 allows transforms up to 2^20.
    const double p = static_cast<double>(hop) * m_priv->stft_overlap_fac - 1.0;
    const double l = std::log2(p);
    int c = static_cast<int>(l);
    if (l > c)
        ++c;
    // A damaged overlap factor must not size transforms beyond any real model's.
    require(c >= 0 && c <= 19, ltvfilter_file, 136, "get_fft_size", "fft_size <= 1 << 20");
    return 2 << c;
}

void ltvfilter_base::process(hnni::sequence* out, const hnni::sequence& in, const hnni::sequence& filter_cond,
                             int hop)
{
    auto& d = *m_priv;
    // Checked before any input is copied, so a changed hop leaves the stream as it was.
    require(d.hop_size == -1 || d.hop_size == hop, ltvfilter_file, 140, "process",
            "d.hop_size == -1 || d.hop_size == hop_size", hop_changed);
    d.seq_in.data.reserve(in.frames.size());
    d.seq_in.is_final = in.final;
    // Only the first step needs this; later ones find the pools in place.
    if (d.hop_size == -1)
        d.ensure_pools(hop, get_fft_size(hop));
    for (const auto& v : in.frames) {
        require(v->size() == hop, ltvfilter_file, 146, "process", "frm->size() == hop_size");
        auto h = d.frmbuf_pool->acquire();
        h->resize(static_cast<std::size_t>(hop));
        for (int j = 0; j < hop; ++j)
            (*h)[static_cast<std::size_t>(j)] = v->get(j);
        d.seq_in.data.push_back(std::move(h));
    }
    // The empty sink means that no responses are reported on this path.
    d.process(&d.seq_out, filter_cond, d.seq_in, {}, hop);
    // The output is sized by what the step completed, which can be no frames at all while the
    // generator and applier are still filling up.
    hnni::fit_frames(*out, d.seq_out.data.size(), hop, m_backend);
    out->final = d.seq_out.is_final;
    for (std::size_t i = 0; i < d.seq_out.data.size(); ++i)
        for (int j = 0; j < hop; ++j)
            out->frames[i]->set(j, (*d.seq_out.data[i])[static_cast<std::size_t>(j)]);
    // Releases the frame handles but keeps the containers for the next step.
    d.seq_in.data.clear();
    d.seq_out.data.clear();
    d.seq_in.is_final = d.seq_out.is_final = false;
}

// Filter must be the concrete type of this object, since the resp branch casts the copy's private
// data to match the source's.
template <typename Filter>
std::unique_ptr<hnni::component> ltvfilter_base::clone_filter(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<Filter>(clone_backend(pool));
    copy->m_priv->stft_overlap_fac = m_priv->stft_overlap_fac;
    copy->m_priv->hop_size = m_priv->hop_size;
    if (auto* resp = dynamic_cast<const resp_priv*>(m_priv.get()))
        static_cast<resp_priv&>(*copy->m_priv).expected_hop_size = resp->expected_hop_size;
    // The children must be cloned before configure_children runs, so that the copy's network
    // pointer refers to its own child and not to this filter's.
    clone_children_into(*copy, pool);
    copy->configure_children();
    return copy;
}

ltvfilter_simple::ltvfilter_simple(hnni::backend* owner) : ltvfilter_base(owner, std::make_unique<simple_priv>())
{
    reset();
}

std::unique_ptr<hnni::component> ltvfilter_simple::clone(const hnni::parameter_pool* pool) const
{
    return clone_filter<ltvfilter_simple>(pool);
}

bool ltvfilter_simple::configure_children()
{
    // This kind uses no network, so any child makes the configuration fail.
    return m_children.empty();
}

ltvfilter_homo::ltvfilter_homo(hnni::backend* owner) : ltvfilter_base(owner, std::make_unique<homo_priv>())
{
    reset();
}

std::unique_ptr<hnni::component> ltvfilter_homo::clone(const hnni::parameter_pool* pool) const
{
    return clone_filter<ltvfilter_homo>(pool);
}

bool ltvfilter_homo::configure_children()
{
    auto* net = single_network(*this, 220);
    // Stored even when null, in which case init_ltvgen throws if a step is attempted regardless.
    static_cast<homo_priv&>(*m_priv).filter_net = net;
    return net != nullptr;
}

ltvfilter_resp::ltvfilter_resp(hnni::backend* owner) : ltvfilter_base(owner, std::make_unique<resp_priv>())
{
    reset();
}

std::unique_ptr<hnni::component> ltvfilter_resp::clone(const hnni::parameter_pool* pool) const
{
    return clone_filter<ltvfilter_resp>(pool);
}

bool ltvfilter_resp::configure_children()
{
    auto* net = single_network(*this, 268);
    static_cast<resp_priv&>(*m_priv).filter_net = net;
    return net != nullptr;
}

// Takes effect when the generator is next built; one that is already running is not checked again.
void ltvfilter_resp::set_expected_hop_size(int hop)
{
    static_cast<resp_priv&>(*m_priv).expected_hop_size = hop;
}

} // namespace nhv
