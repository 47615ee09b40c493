#pragma once
// A joint-sequence grapheme-to-phoneme model read from its binary file through a binary resource.
// Every read is bounded by the file's bytes: a truncated or malformed file fails to load.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/language/jsm_table.h"
#include "engine/language/resource.h"

namespace clf {

// The parsed content of a binary model file.
struct jsm_data {
    bool allow_empty_graphemes = false;
    bool allow_empty_phonemes = false;
    std::int32_t max_graphemes = 0;
    std::int32_t max_phonemes = 0;
    std::int32_t graphone_rows = 0;
    std::int32_t bigram_rows = 0;
    jsm_entry_map graphones; // grapheme chunk -> phoneme chunk -> probability
    jsm_entry_map bigrams;   // graphone key or "#" -> graphone key or "#" -> probability
};

// Parses a binary model file; throws model_format_error when the bytes are not a valid model.
jsm_data parse_jsm_binary(const std::vector<std::uint8_t>& bytes);

class model_format_error : public std::exception {
public:
    explicit model_format_error(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class jsm_resource : public resource {
public:
    explicit jsm_resource(std::unique_ptr<resource> source);
    // True once the file has been parsed; false when it is missing or malformed.
    bool load() override;
    void release() override;

    // A snapshot of the parsed model; null while not loaded.
    std::shared_ptr<const jsm_data> data() const;

private:
    std::shared_ptr<const jsm_data> m_data;
};

} // namespace clf
