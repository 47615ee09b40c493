#pragma once
// Linear time-varying filters read from the model file: per frame a generator turns one
// condition vector into a frequency response and the applier filters the excitation with it.
// A filter belongs to one vocoder and is used by the thread that runs it.

#include "engine/inference/component.h"
#include "engine/vocoder/intern/records.h"
#include "engine/vocoder/intern/spectrum_sink.h"

#include <memory>

namespace nhv {

class ltvgen_base;
class ltvapply;
class ltvfilter_base;


class ltvfilter_base_priv {
public:
    virtual ~ltvfilter_base_priv();
    virtual void init_ltvgen() = 0;

    // One streaming step; in_frames is consumed (left empty and not final).
    void process(frmbuf_sequence* out, const hnni::sequence& filter_cond, frmbuf_sequence& in_frames,
                 const spectrum_sink& sink, int hop_size);

    void ensure_pools(int hop, int fft_size);

    ltvfilter_base* owner = nullptr;
    std::shared_ptr<float_pool> frmbuf_pool;
    std::shared_ptr<float_pool> ltvbuf_pool;
    std::unique_ptr<ltvgen_base> ltvgen;
    std::unique_ptr<ltvapply> applier;
    frmbuf_sequence filters;
    frmbuf_sequence frames;
    frame_ring pending;
    frmbuf_sequence seq_out;
    frmbuf_sequence seq_in;
    int frmbuf_size = 0;
    int ltvbuf_size = 0;
    int stft_overlap_fac = -1;
    int hop_size = -1;
    bool is_final = false;
};

class ltvfilter_base : public hnni::component {
public:
    ltvfilter_base(hnni::backend* owner, std::unique_ptr<ltvfilter_base_priv> priv);
    ~ltvfilter_base() override;

    void reset() override;
    // Twice the smallest power of two not below hop × overlap − 1.
    int get_fft_size(int hop) const;
    ltvfilter_base_priv& private_data() const { return *m_priv; }
    // The same step on inference-engine vectors of hop_size samples each.
    void process(hnni::sequence* out, const hnni::sequence& in, const hnni::sequence& filter_cond, int hop_size);

protected:
    template <typename Filter>
    std::unique_ptr<hnni::component> clone_filter(const hnni::parameter_pool* pool) const;

    std::unique_ptr<ltvfilter_base_priv> m_priv;
};

class ltvfilter_simple : public ltvfilter_base {
public:
    explicit ltvfilter_simple(hnni::backend* owner);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    bool configure_children() override;
};

class ltvfilter_homo : public ltvfilter_base {
public:
    explicit ltvfilter_homo(hnni::backend* owner);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    bool configure_children() override;
};

class ltvfilter_resp : public ltvfilter_base {
public:
    explicit ltvfilter_resp(hnni::backend* owner);
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    bool configure_children() override;
    void set_expected_hop_size(int hop);
};

} // namespace nhv
