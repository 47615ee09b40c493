#pragma once
// Turns one note into one feature row per phoneme for the duration network, and the
// network's per-phoneme values back into durations in seconds that sum to the note's length.
// Read-only after loading; one thread at a time per output.

#include "engine/models/blocks/features/note.h"
#include "engine/models/families/base/multilingual_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlslab {

class normalizer_base;

class duration_format : public multilingual_format {
public:
    duration_format(hnni::backend* owner, std::int32_t width, std::int32_t reserved)
        : multilingual_format(owner), m_width(width), m_reserved(reserved)
    {
    }
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // [language phone sets,] primary phone set, input and output normalizers, maximum and
    // minimum durations; the rows must have room for every phoneme index and the three
    // trailing features, and the duration bounds must cover every phoneme.
    bool configure_children() override;

    // rows gets one normalized row of width W per phoneme; indices one language index each.
    void make_features(hnni::sequence* rows, std::vector<int>& indices, const note& n, const std::string& tag) const;
    // values (one per phoneme) become durations in seconds summing to the note's duration.
    void make_durations(std::vector<float>& values, const note& n, const std::string& tag) const;

    std::int32_t m_width;
    std::int32_t m_reserved;
    normalizer_base* m_input = nullptr;
    normalizer_base* m_output = nullptr;
    hnni::vector* m_maximum = nullptr;
    hnni::vector* m_minimum = nullptr;

private:
    std::string effective_name(const note& n, std::size_t i, const std::string& tag) const;
    int language_of(const note& n, std::size_t i, const std::string& tag) const;
};

} // namespace qlslab
