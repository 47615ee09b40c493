#pragma once
// Vocoder blocks: runs of vocoder frames of one encoding (0 encoding frames, 1 and 2 the two
// signal-model representations). Threads as for every block.

#include "engine/voicedb/types/block_base.h"
#include "engine/voicedb/types/vocoder_frame.h"

#include <exception>
#include <memory>
#include <vector>

namespace qlx {

class acoustic_block;

class vocoder_block : public block_base {
public:
    // The acoustic block to bind has another size.
    class bind_failure : public std::exception {
    public:
        const char* what() const noexcept override { return "The blocks to bind differ in size."; }
    };

    vocoder_block() = default;
    vocoder_block(const vocoder_block&) = delete;
    vocoder_block(vocoder_block&&) = default;
    vocoder_block& operator=(const vocoder_block&) = delete;

    vocoder_block* clone() const override;
    // Encoding 0 only; not_applicable_error otherwise.
    std::vector<float> to_floats() const override;
    int size() const override { return static_cast<int>(frames.size()); }
    // Null outside the block.
    vocoder_frame* frame_at(int position) const override;
    vocoder_block* slice(int begin, int end) const override;
    void append(const block_base& other) override;
    void drop_front(int n) override;
    void drop_back(int n) override;

    int get_encoding() const { return encoding; }
    // Gives every frame a clone of the acoustic frame at its position.
    void bind(const acoustic_block& acoustic);
    void push_frame(vocoder_frame* frame) { frames.emplace_back(frame); }

    double frame_period = 0.005;
    std::vector<std::unique_ptr<vocoder_frame>> frames;
    int encoding = 1;
};

} // namespace qlx
