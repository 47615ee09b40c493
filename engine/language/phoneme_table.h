#pragma once
// The phonemes of one phoneme set with their classes. Filled once by its environment under the
// environment's lock; the queries take no lock and are used only on a loaded table.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace clf {

enum phoneme_class : std::int32_t {
    phoneme_vowel = 0,
    phoneme_diphthong = 1,
    phoneme_stop = 2,
    phoneme_affricate = 3,
    phoneme_fricative = 4,
    phoneme_aspirate = 5,
    phoneme_liquid = 6,
    phoneme_nasal = 7,
    phoneme_semivowel = 8,
    phoneme_coda = 9,
    phoneme_silence = 10, // also the class of every phoneme the table does not hold
};

// The class names used in phoneme-table files, in code order.
const std::vector<std::string>& phoneme_class_names();

class phoneme_table {
public:
    phoneme_table() = default;
    phoneme_table(const phoneme_table& other);
    phoneme_table& operator=(const phoneme_table& other);

    // Strips trailing digits from `phoneme` itself when digit stripping is on; -1 when unknown.
    std::int32_t index_of(std::string& phoneme) const;
    std::int32_t class_of(const std::string& phoneme) const;
    bool is_vowel(const std::string& phoneme) const;

    // Rows of [phoneme, class name]; an empty row ends the table. False at a malformed row.
    bool build(const std::vector<std::vector<std::string>>& rows);
    bool build_from_text(const std::string& text);
    std::vector<std::vector<std::string>> to_rows() const;

    bool is_loaded() const { return m_loaded.load(std::memory_order_acquire); }
    bool strips_digits() const { return m_strip_digits.load(std::memory_order_relaxed); }
    // May be switched while other threads look phonemes up, hence atomic.
    void set_strip_digits(bool strip) { m_strip_digits.store(strip, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_strip_digits{true};
    std::unordered_map<std::string, std::int32_t> m_index;
    std::vector<std::string> m_names;
    std::vector<std::int32_t> m_classes;
    std::atomic<bool> m_loaded{false};
};

} // namespace clf
