#pragma once
// Converts one continuous stream of samples from one sample rate to another, block by block,
// through a very high quality linear-phase filter. One thread at a time; the filter state runs on
// from call to call, so a block's output is whatever became ready and may be short or empty.

#include <memory>
#include <vector>

namespace qlx {

class resampler {
public:
    // Blocks longer than max_input_length are converted in pieces of that length. Throws
    // std::invalid_argument for a length or rate that is not positive.
    resampler(int max_input_length, double source_rate, double destination_rate);
    ~resampler();
    resampler(const resampler&) = delete;
    resampler& operator=(const resampler&) = delete;

    void process(const std::vector<float>& input, std::vector<float>& output);
    void process(const std::vector<double>& input, std::vector<double>& output);

    class impl;

private:
    std::unique_ptr<impl> m_impl;
};

} // namespace qlx
