/*
 * Runs one network per frequency band on the same input and adds the weighted band blocks into
 * full-width spectra, one sequence per output. create() reads and checks the band layout, after
 * which configure_children() must attach the networks and allocate the split buffers before proc()
 * can run. In proc() a band's frames pass from its network into its queue, are split into one
 * block per output, summed in the shared scratch rows and written out. Used frames go to the
 * band's spare list, from which the next call draws.
 */
#include "engine/vocoder/intern/spectrum_generator.h"

#include "engine/inference/byte_reader.h"
#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/vocoder/intern/records.h"

#include <algorithm>
#include <limits>

namespace nhv {
namespace {

// Weight j of a ramp of length c rising from 0 to 1; a ramp of one sample has full weight.
float ramp(int j, int c)
{
    // With c = 3 the weights are 0, 0.5 and 1; c = 1 would divide by zero, hence the separate
    // case.
    return c > 1 ? static_cast<float>(j) / static_cast<float>(c - 1) : 1.0f;
}

} // namespace

spectrum_generator::spectrum_generator(hnni::backend* owner, int num_outputs)
    : hnni::component(owner), m_num_outputs(num_outputs)
{
}

spectrum_generator::~spectrum_generator() = default;

std::unique_ptr<spectrum_generator> spectrum_generator::create(hnni::backend* owner, const unsigned char* data,
                                                               int size)
{
    if (size < 8)
        return nullptr;
    const std::int32_t num_outputs = hnni::bytes::read_i32(data);
    const std::int32_t num_bands = hnni::bytes::read_i32(data + 4);
    // The size must match exactly, so 3 bands need 8 + 48 = 56 bytes; the 64-bit product keeps a
    // huge band count from overflowing.
    if (num_bands < 0 || static_cast<std::int64_t>(size) != 8 + 16 * static_cast<std::int64_t>(num_bands))
        return nullptr;
    // Bands index the scratch arrays and the output vectors: damaged values are refused here.
    if (num_outputs < 1 || num_bands < 1)
        return nullptr;
    auto made = std::make_unique<spectrum_generator>(owner, num_outputs);
    for (std::int32_t i = 0; i < num_bands; ++i) {
        auto b = std::make_unique<band>();
        const unsigned char* at = data + 8 + 16 * i;
        b->begin = hnni::bytes::read_i32(at);
        b->end = hnni::bytes::read_i32(at + 4);
        b->fade_in = hnni::bytes::read_i32(at + 8);
        b->fade_out = hnni::bytes::read_i32(at + 12);
        // Fades that together fit the width keep the three loops in proc() from overlapping or
        // leaving the block, and the last test keeps width() * num_outputs within int there.
        if (b->begin < 0 || b->end <= b->begin || b->fade_in < 0 || b->fade_out < 0 ||
            static_cast<std::int64_t>(b->fade_in) + b->fade_out > b->width() ||
            static_cast<std::int64_t>(b->width()) * num_outputs > std::numeric_limits<std::int32_t>::max())
            return nullptr;
        made->m_bands.push_back(std::move(b));
    }
    return made;
}

int spectrum_generator::max_end() const
{
    int w = 0;
    for (const auto& b : m_bands)
        w = std::max(w, b->end);
    return w;
}

// Ties network i to band i through a borrowed pointer, while the list child keeps ownership.
// part_ptrs mirrors parts because split() is given raw pointers, so the two must be rebuilt
// together.
bool spectrum_generator::configure_children()
{
    if (m_children.size() != 1)
        return false;
    auto* networks = dynamic_cast<hnni::list*>(m_children.front().get());
    if (networks == nullptr || networks->m_children.size() != m_bands.size())
        return false;
    for (std::size_t i = 0; i < m_bands.size(); ++i) {
        band& b = *m_bands[i];
        b.net = dynamic_cast<hnni::module*>(networks->m_children[i].get());
        if (b.net == nullptr)
            return false;
        b.parts.clear();
        b.part_ptrs.clear();
        for (int k = 0; k < m_num_outputs; ++k) {
            b.parts.push_back(m_backend->new_vector(b.width(), true, false));
            b.part_ptrs.push_back(b.parts.back().get());
        }
    }
    return true;
}

// Drops frames still queued from the old stream; spare and parts are only storage, so they stay.
void spectrum_generator::reset()
{
    for (auto& b : m_bands) {
        b->net_out.frames.clear();
        b->net_out.final = false;
        b->queue.clear();
    }
}

std::unique_ptr<hnni::component> spectrum_generator::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<spectrum_generator>(clone_backend(pool), m_num_outputs);
    for (const auto& b : m_bands) {
        auto nb = std::make_unique<band>();
        nb->begin = b->begin;
        nb->end = b->end;
        nb->fade_in = b->fade_in;
        nb->fade_out = b->fade_out;
        copy->m_bands.push_back(std::move(nb));
    }
    // The copy needs its own children first, since configure_children() points the new bands at
    // them and allocates their buffers.
    clone_children_into(*copy, pool);
    copy->configure_children();
    return copy;
}

void spectrum_generator::proc(hnni::sequence* outs, const hnni::sequence& in)
{
    std::size_t n = std::numeric_limits<std::size_t>::max();
    for (auto& b : m_bands) {
        reuse_vectors(b->spare, in.frames.size(), b->net_out);
        b->net->forward(&b->net_out, in);
        n = std::min(n, b->net_out.frames.size());
        for (auto& v : b->net_out.frames)
            b->queue.push_back(std::move(v));
        b->net_out.frames.clear();
        b->net_out.final = false;
    }
    // Without bands n would still hold the largest size_t.
    if (m_bands.empty())
        n = 0;
    const int w = max_end();
    for (int k = 0; k < m_num_outputs; ++k) {
        hnni::fit_frames(outs[k], n, w, m_backend);
        outs[k].final = in.final;
    }
    m_scratch.resize(static_cast<std::size_t>(m_num_outputs));
    for (auto& s : m_scratch)
        s.assign(static_cast<std::size_t>(w), 0.0f);
    for (std::size_t t = 0; t < n; ++t) {
        for (auto& s : m_scratch)
            std::fill(s.begin(), s.end(), 0.0f);
        // Bands add into the same rows, so where two overlap their faded edges sum, and bins no
        // band covers stay 0.
        for (auto& b : m_bands) {
            const int width = b->width();
            // A network frame shorter than the band's blocks is refused rather than read past.
            hnni::require_size(*b->queue.front(), width * m_num_outputs, "spectrum generator band frame");
            b->queue.front()->split(b->part_ptrs);
            b->spare.push_back(std::move(b->queue.front()));
            b->queue.pop_front();
            const int c = b->fade_in, d = b->fade_out;
            for (int k = 0; k < m_num_outputs; ++k) {
                const hnni::vector& v = *b->parts[static_cast<std::size_t>(k)];
                float* s = m_scratch[static_cast<std::size_t>(k)].data() + b->begin;
                // With width 10, c = 3 and d = 2, bins 0 to 2 are weighted 0, 0.5 and 1, bins 3 to
                // 7 are added unchanged, and bins 8 and 9 get 1 and 0.
                for (int j = 0; j < c; ++j)
                    s[j] += v.get(j) * ramp(j, c);
                for (int j = c; j < width - d; ++j)
                    s[j] += v.get(j);
                for (int m = d - 1; m >= 0; --m)
                    s[width - 1 - m] += v.get(width - 1 - m) * ramp(m, d);
            }
        }
        for (int k = 0; k < m_num_outputs; ++k)
            for (int j = 0; j < w; ++j)
                outs[k].frames[t]->set(j, m_scratch[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)]);
    }
}

} // namespace nhv
