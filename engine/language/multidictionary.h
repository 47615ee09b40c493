#pragma once
// A dictionary of keys to lists of entries, each entry a list of fields, held as one block of
// bytes: the block kept in memory is the block stored on disk, so a stored dictionary loads by
// mapping its file and checking its bounds instead of a parse. Immutable; any thread may read it.
//
// Block (little-endian u32 fields): "QLMD", version 2, the counts of keys, entries, fields and
// distinct field texts, the text size; then each key's first entry (one more than keys, the last
// the entry count), each key's text (offset, length), each entry's first field (one more than
// entries), each field's number among the distinct texts, each distinct text (offset, length),
// and the text (the field texts, then the keys). Keys are in strictly rising byte order; a field
// text is stored once however often it is used (a pronouncing dictionary has a few dozen
// phonemes) and numbered in byte order, so equal dictionaries give equal blocks.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace clf {

using multidictionary_entries = std::unordered_map<std::string, std::vector<std::vector<std::string>>>;

// A block that is no dictionary: what is wrong with it.
class damaged_dictionary : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class multidictionary {
public:
    // No keys.
    multidictionary();
    // Throws std::length_error when the text or a count does not fit the block's 32-bit fields.
    explicit multidictionary(const multidictionary_entries& entries);
    // A stored block, checked whole before use: throws damaged_dictionary saying why. The block
    // is read in place and kept alive by its owner (a mapped file, say) as long as the dictionary.
    static multidictionary from_bytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
    // A copy of the block, checked the same way.
    static multidictionary from_bytes(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> bytes() const { return {m_bytes, m_size}; }
    std::size_t size() const { return m_keys; }
    bool contains(std::string_view key) const { return find(key).has_value(); }
    // The key's first entry; none when the key is missing or has no entries.
    std::optional<std::vector<std::string>> first_entry(std::string_view key) const;
    // Every entry of the key in stored order; empty when the key is missing.
    std::vector<std::vector<std::string>> entries_of(std::string_view key) const;
    // Everything, for the tools that train on a whole dictionary.
    multidictionary_entries to_entries() const;
    // The bytes of every key and field spelled out, plus one for each entry and field: what
    // to_entries() builds, and what a text must at least hold to give this dictionary. A block
    // stores a field text once however often it is used, so this may be far more than bytes().
    std::uint64_t spelled_size() const { return m_spelled; }

private:
    struct layout;
    std::optional<std::uint32_t> find(std::string_view key) const;
    std::string_view key_at(std::uint32_t index) const;
    std::vector<std::string> entry_at(std::uint32_t entry) const;
    std::uint32_t u32(std::uint64_t offset) const;
    std::string_view text_at(std::uint64_t pair_offset) const;
    void index();
    std::uint64_t spell() const;

    std::shared_ptr<const void> m_owner;
    const std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::uint32_t m_keys = 0;
    std::uint64_t m_key_entries = 0, m_key_texts = 0, m_entry_fields = 0, m_fields = 0, m_names = 0, m_text = 0;
    std::uint64_t m_spelled = 0;
};

} // namespace clf
