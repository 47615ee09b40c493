#pragma once
// Turns one stream of features into several full-width streams by frequency bands: every
// band network gives per frame one block per output stream, and the blocks are stitched along
// the bin axis with linear cross-fades. Belongs to one vocoder, used by its thread.

#include "engine/inference/component.h"
#include "engine/signal/growing_ring.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nhv {

class spectrum_generator : public hnni::component {
public:
    struct band {
        std::int32_t begin = 0;
        std::int32_t end = 0;
        std::int32_t fade_in = 0;
        std::int32_t fade_out = 0;
        std::vector<std::unique_ptr<hnni::vector>> parts;
        std::vector<hnni::vector*> part_ptrs;
        hnni::sequence net_out;
        qlx::growing_ring<std::unique_ptr<hnni::vector>> queue;
        // Network frames already split, for the network to write into again.
        std::vector<std::unique_ptr<hnni::vector>> spare;
        hnni::module* net = nullptr;

        int width() const { return end - begin; }
    };

    spectrum_generator(hnni::backend* owner, int num_outputs);
    ~spectrum_generator() override;

    // Null when a band does not fit: begin, end and fades must describe a block inside the
    // output with fades no longer than the block.
    static std::unique_ptr<spectrum_generator> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // One list child holding one network per band.
    bool configure_children() override;

    // outs points to num_outputs sequences kept by the caller.
    void proc(hnni::sequence* outs, const hnni::sequence& in);
    int max_end() const;
    int num_outputs() const { return m_num_outputs; }

    std::vector<std::unique_ptr<band>> m_bands;

private:
    std::int32_t m_num_outputs;
    std::vector<std::vector<float>> m_scratch;
};

} // namespace nhv
