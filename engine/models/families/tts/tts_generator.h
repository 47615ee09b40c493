#pragma once
// The top of a text-to-speech model file: the non-attentive network with an optional fixed
// style (a vector, or a style book's default style) that every reset puts back. Token rows
// become encoded tokens with their frame counts, and each encoded token that many acoustic
// frames of 72 values, streamed. One utterance, and one thread, at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlslab {

class style_book;
class tts_e2e_format;
class tts_non_attentive_arpn;

class tts_generator : public hnni::component {
public:
    using hnni::component::component;
    ~tts_generator() override;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Resets the network, then applies the fixed style or the style book's default, if any.
    void reset() override;
    // The network, then optionally a style vector or a style book.
    bool configure_children() override;

    // encoded receives one encoding per row; returns their frame counts.
    std::vector<std::int32_t> encode(hnni::sequence* encoded, const std::vector<std::vector<std::string>>& rows);
    void decode(hnni::sequence* out, const hnni::vector& encoding, int n, bool final);
    // Holds until the next reset puts the model's own style back, when it has one.
    void set_style(const std::vector<float>& values);
    tts_e2e_format* format() const;

    tts_non_attentive_arpn* m_network = nullptr;
    hnni::vector* m_fixed_style = nullptr;
    qlslab::style_book* m_style_book = nullptr;

private:
    hnni::sequence m_scratch;
};

} // namespace qlslab
