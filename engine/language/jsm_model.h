#pragma once
// The joint-sequence grapheme-to-phoneme model: graphones (letter runs paired with phoneme runs)
// and the probability that one graphone follows another. Filled once by its owner under the
// owner's lock; decoding only reads it, so any number of threads may decode at once.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/language/jsm_table.h"

namespace clf {

class jsm_resource;

struct graphone {
    std::vector<std::string> graphemes;
    std::vector<std::string> phonemes;
};

class jsm_model {
public:
    jsm_model();

    bool is_loaded() const { return m_loaded.load(std::memory_order_acquire); }

    // Copies a loaded model resource; false for null or a model with an empty table.
    bool load_from_resource(const jsm_resource* resource);
    // Reads the rows of a text model (header, table sizes, graphone table, bigram table).
    bool load_from_rows(const std::vector<std::vector<std::string>>& rows);

    // The most probable graphone sequence spelling the letters, in word order. Scores are summed
    // logarithms, so long words decode completely instead of underflowing. Graphones with an empty
    // grapheme side consume no letter and are not scored; a letter that no graphone covers stands
    // alone without phonemes.
    std::vector<graphone> decode(const std::vector<std::string>& letters) const;
    std::vector<std::string> pronounce(const std::vector<std::string>& letters) const;
    // Raises utfcpp's errors for a cut-off sequence or an invalid code point.
    std::vector<std::string> pronounce_word(const std::string& word) const;

    // The rows of the text model format.
    std::vector<std::vector<std::string>> to_rows() const;

    jsm_table graphones;
    jsm_table bigrams;
    bool allow_empty_graphemes = true;
    bool allow_empty_phonemes = true;
    std::int32_t max_graphemes = 2;
    std::int32_t max_phonemes = 2;

    // Marks the model loaded (building its decoding index from the tables) or not loaded.
    void set_loaded(bool loaded);

private:
    // The tables with graphone keys numbered, for decoding without hashing strings.
    struct decode_index {
        std::unordered_map<std::string, std::uint32_t> key_ids;
        std::vector<std::string> keys;
        std::unordered_map<std::string, std::vector<std::uint32_t>> candidates; // grapheme chunk -> keys
        std::unordered_map<std::uint64_t, double> bigram_logs;                  // (history, next) -> log
        double floor_log = 0.0;

        std::uint32_t id_of(const std::string& key);
        double bigram_log(std::uint32_t history, std::uint32_t next) const;
    };

    decode_index m_index;
    std::atomic<bool> m_loaded{false};
};

} // namespace clf
