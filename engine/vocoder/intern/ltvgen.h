#pragma once
// Filter generators: one frequency response per frame, in the packed real-FFT layout, from
// a cepstrum (homomorphic, simple) or from log magnitudes and phases (response). Used by the
// thread that runs their filter.

#include "engine/inference/component.h"
#include "engine/vocoder/intern/records.h"

#include <memory>
#include <vector>

namespace nhv {

class ltvgen_base {
public:
    virtual ~ltvgen_base() = default;
    virtual void reset() = 0;
    // Appends one filter buffer per condition frame it can produce so far.
    virtual void proc(frmbuf_sequence& out, const hnni::sequence& in) = 0;
};

// Turns a cepstrum (c_0 .. c_h, then c_-(h-1) .. c_-1) into exp(FFT(liftered cepstrum)); scratch
// is the caller's, kept between frames.
void cepstrum_to_response(const hnni::vector& cepstrum, std::vector<float>& filter, int fft_size,
                          std::vector<float>& scratch, const char* source_file, int order_line, int parity_line);

class ltvgen_simple : public ltvgen_base {
public:
    ltvgen_simple(std::shared_ptr<float_pool> ltvbuf_pool, int fft_size);
    void reset() override;
    void proc(frmbuf_sequence& out, const hnni::sequence& in) override;

private:
    std::shared_ptr<float_pool> m_pool;
    std::vector<float> m_scratch;
    int m_fft_size;
    bool m_final = false;
};

// A generator that runs a filter network on the condition frames first.
class ltvgen_network : public ltvgen_base {
public:
    void reset() override;

protected:
    ltvgen_network(std::shared_ptr<float_pool> ltvbuf_pool, hnni::module* filter_net, int fft_size,
                   const char* source_file, int line, const char* constructor);
    // The common start of proc; leaves the network's frames in m_net_out.
    void run_network(frmbuf_sequence& out, const hnni::sequence& in, int line);

    std::shared_ptr<float_pool> m_pool;
    hnni::module* m_net;
    hnni::sequence m_net_out;
    std::vector<float> m_scratch;
    int m_fft_size;
    const char* m_source_file;
    bool m_final = false;
};

class ltvgen_homo : public ltvgen_network {
public:
    ltvgen_homo(std::shared_ptr<float_pool> ltvbuf_pool, hnni::module* filter_net, int fft_size);
    void proc(frmbuf_sequence& out, const hnni::sequence& in) override;
};

class ltvgen_resp : public ltvgen_network {
public:
    ltvgen_resp(std::shared_ptr<float_pool> ltvbuf_pool, hnni::module* filter_net, int fft_size);
    void proc(frmbuf_sequence& out, const hnni::sequence& in) override;
};

} // namespace nhv
