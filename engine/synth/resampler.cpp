#include "engine/synth/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace qlx {

namespace {

// The output buffer only needs to hold what one library call hands back: a block's share when
// the ratio is sensible, and never more than this whatever the rates, since a full buffer is
// drained in further calls.
constexpr double largest_output_share = 1 << 16;
// From the filter's half-level point to Nyquist, as a fraction of the lower Nyquist frequency.
constexpr double transition_band = 0.02;

std::size_t output_buffer_size(std::size_t max_input, double source_rate, double destination_rate)
{
    const double share = std::ceil(static_cast<double>(max_input) * (destination_rate / source_rate));
    return static_cast<std::size_t>(std::min(share, largest_output_share)) + 64;
}

} // namespace

class resampler::impl {
public:
    impl(int max_input_length, double source_rate, double destination_rate)
        : m_max_input(static_cast<std::size_t>(max_input_length)),
          m_passthrough(source_rate == destination_rate),
          m_input(m_max_input, 0.0),
          // A little beyond one block's share, so a block usually drains in one library call.
          m_output(output_buffer_size(m_max_input, source_rate, destination_rate), 0.0)
    {
        if (m_passthrough)
            return;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
        // The library's default passband already takes 4 dB off 21 kHz at 44.1 → 48 kHz. This one
        // stays flat to 96% of the lower Nyquist frequency and is half down at 98%: a transition
        // of 2% from its midpoint to Nyquist, where the stopband begins.
        quality.passband_end = 1.0 - 2.0 * transition_band;
        quality.stopband_begin = 1.0;
        soxr_error_t error = nullptr;
        m_soxr = soxr_create(source_rate, destination_rate, 1, &error, &io, &quality, nullptr);
        if (error != nullptr)
            throw std::invalid_argument(std::string("resampler: ") + error);
    }

    ~impl()
    {
        if (m_soxr != nullptr)
            soxr_delete(m_soxr);
    }

    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    // Converts count samples already placed in the conversion buffer; appends to out.
    template <typename Sample>
    void convert(std::size_t count, std::vector<Sample>& out)
    {
        if (m_passthrough) {
            out.insert(out.end(), m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(count));
            return;
        }
        std::size_t fed = 0;
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            if (soxr_process(m_soxr, m_input.data() + fed, count - fed, &used, m_output.data(), m_output.size(), &made)
                != nullptr)
                throw std::runtime_error("resampler: conversion failed");
            fed += used;
            out.insert(out.end(), m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(made));
            // A full output buffer may leave more waiting inside the library.
            if (fed == count && made < m_output.size())
                return;
        }
    }

    template <typename Sample>
    void process(const std::vector<Sample>& input, std::vector<Sample>& output)
    {
        output.clear();
        for (std::size_t start = 0; start < input.size(); start += m_max_input) {
            const std::size_t count = std::min(m_max_input, input.size() - start);
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), count, m_input.begin());
            convert(count, output);
        }
    }

private:
    std::size_t m_max_input;
    bool m_passthrough;
    std::vector<double> m_input;
    std::vector<double> m_output;
    soxr_t m_soxr = nullptr;
};

namespace {

std::unique_ptr<resampler::impl> make_resampler_impl(int max_input_length, double source_rate, double destination_rate)
{
    if (max_input_length <= 0 || !(source_rate > 0.0) || !(destination_rate > 0.0) || !std::isfinite(source_rate)
        || !std::isfinite(destination_rate))
        throw std::invalid_argument("resampler: length and rates must be positive");
    return std::make_unique<resampler::impl>(max_input_length, source_rate, destination_rate);
}

} // namespace

resampler::resampler(int max_input_length, double source_rate, double destination_rate)
    : m_impl(make_resampler_impl(max_input_length, source_rate, destination_rate))
{
}

resampler::~resampler() = default;

void resampler::process(const std::vector<float>& input, std::vector<float>& output)
{
    m_impl->process(input, output);
}

void resampler::process(const std::vector<double>& input, std::vector<double>& output)
{
    m_impl->process(input, output);
}

} // namespace qlx
