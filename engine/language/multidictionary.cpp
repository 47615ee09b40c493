/*
 * Encodes a map of entries into one little-endian block, or adopts a stored block after checking
 * it, and answers lookups straight from the bytes. Both ways end with index(), which caches where
 * the parts of the block begin, and then spell(), which reads through those offsets. A lookup goes
 * from a key to a range of entries, from an entry to a range of fields, and from a field to a
 * numbered text. The readers check no bounds themselves, so they depend on a block that was built
 * here or has passed from_bytes().
 */
#include "engine/language/multidictionary.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

namespace clf {

namespace {

constexpr char block_magic[4] = {'Q', 'L', 'M', 'D'};
constexpr std::uint32_t block_version = 2;
// Four magic bytes and six u32 values: 4 + 6 * 4 = 28.
constexpr std::uint64_t header_size = 28;

// Takes 64 bits so that a value too large for its field throws instead of being cut short. The low
// byte goes first: 258 is stored as 2, 1, 0, 0.
void put_u32(std::uint8_t* out, std::uint64_t at, std::uint64_t value)
{
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("dictionary too large for its stored form");
    for (int k = 0; k < 4; ++k)
        out[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

[[noreturn]] void refuse(const char* why)
{
    throw damaged_dictionary(std::string("The stored dictionary is damaged: ") + why + ".");
}

} // namespace

// Where each part of a block of these counts begins, and how long the block is.
struct multidictionary::layout {
    std::uint64_t key_entries, key_texts, entry_fields, fields, names, text, total;

    // Sums in 64 bits, so counts near the 32-bit limit cannot wrap. One key, one entry, two
    // fields, two distinct texts and 5 bytes of text give 28, 36, 44, 52, 60, 76 and a total of
    // 81.
    layout(std::uint64_t keys, std::uint64_t entries, std::uint64_t field_count, std::uint64_t name_count,
           std::uint64_t text_size)
    {
        key_entries = header_size;
        key_texts = key_entries + 4 * (keys + 1);
        entry_fields = key_texts + 8 * keys;
        fields = entry_fields + 4 * (entries + 1);
        names = fields + 4 * field_count;
        text = names + 8 * name_count;
        total = text + text_size;
    }
};

multidictionary::multidictionary() : multidictionary(multidictionary_entries{}) {}

multidictionary::multidictionary(const multidictionary_entries& entries)
{
    std::vector<const multidictionary_entries::value_type*> sorted;
    sorted.reserve(entries.size());
    // The views point into the strings of `entries`, which outlive this constructor.
    std::map<std::string_view, std::uint64_t> names;
    std::uint64_t entry_count = 0, field_count = 0, text_size = 0;
    for (const auto& item : entries) {
        sorted.push_back(&item);
        text_size += item.first.size();
        entry_count += item.second.size();
        for (const auto& entry : item.second) {
            field_count += entry.size();
            // Only the first sight of a field text inserts it, so a repeated text adds to the size
            // once.
            for (const auto& field : entry)
                if (names.try_emplace(field, 0).second)
                    text_size += field.size();
        }
    }
    // Field texts are numbered in byte order, so equal dictionaries give equal blocks whatever
    // order the map hands them out in (the data tools write the same bytes).
    std::uint64_t number = 0;
    // Numbers can be given only when all texts are in, because a later text may sort before an
    // earlier one.
    for (auto& name : names)
        name.second = number++;
    // find() searches by halves and needs this same byte order.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    const layout at(sorted.size(), entry_count, field_count, names.size(), text_size);
    m_size = at.total;
    const auto block = std::make_shared<std::uint8_t[]>(m_size);
    m_owner = block;
    m_bytes = block.get();
    std::uint8_t* out = block.get();
    std::memcpy(out, block_magic, 4);
    put_u32(out, 4, block_version);
    put_u32(out, 8, sorted.size());
    put_u32(out, 12, entry_count);
    put_u32(out, 16, field_count);
    put_u32(out, 20, names.size());
    put_u32(out, 24, text_size);

    std::uint64_t text = 0;
    // Stores the offset, counted from the start of the text part, and the length at `pair`, then
    // appends the bytes.
    const auto put_text = [&](std::uint64_t pair, std::string_view s) {
        put_u32(out, pair, text);
        put_u32(out, pair + 4, s.size());
        std::memcpy(out + at.text + text, s.data(), s.size());
        text += s.size();
    };
    for (const auto& [name, number] : names)
        put_text(at.names + 8 * number, name);
    std::uint64_t entry = 0, field = 0;
    // Writes the running counts as firsts before moving them on: a key with two entries followed
    // by a key with one gives 0, 2 and, from the closing value below, 3.
    for (std::uint64_t k = 0; k < sorted.size(); ++k) {
        put_u32(out, at.key_entries + 4 * k, entry);
        put_text(at.key_texts + 8 * k, sorted[k]->first);
        for (const auto& fields : sorted[k]->second) {
            put_u32(out, at.entry_fields + 4 * entry++, field);
            for (const auto& s : fields)
                put_u32(out, at.fields + 4 * field++, names.at(s));
        }
    }
    // The closing values let the last key and the last entry find their end as the next one's
    // first, with no special case.
    put_u32(out, at.key_entries + 4 * sorted.size(), entry);
    put_u32(out, at.entry_fields + 4 * entry, field);
    index();
    m_spelled = spell();
}

multidictionary multidictionary::from_bytes(std::span<const std::uint8_t> bytes)
{
    // The buffer is overwritten at once, so it is not zeroed first.
    const auto copy = std::make_shared_for_overwrite<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return from_bytes(copy, {copy.get(), bytes.size()});
}

multidictionary multidictionary::from_bytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
{
    multidictionary d;
    d.m_owner = std::move(owner);
    d.m_bytes = bytes.data();
    d.m_size = bytes.size();
    const std::size_t size = bytes.size();
    // The size is tested first, as the magic and the counts below are read from the header.
    if (size < header_size || std::memcmp(d.m_bytes, block_magic, 4) != 0)
        refuse("it is no dictionary");
    if (d.u32(4) != block_version)
        refuse("its version is unknown");
    const std::uint32_t keys = d.u32(8), entries = d.u32(12), fields = d.u32(16), names = d.u32(20);
    const std::uint64_t text_size = d.u32(24);
    const layout at(keys, entries, fields, names, text_size);
    // Once the length matches exactly, all the tables lie inside the bytes and can be read by the
    // checks that follow.
    if (at.total != size)
        refuse("its length does not match its counts");
    // key_at() and spell() below read through the offsets set here.
    d.index();

    // Each list of firsts rises from 0 to the count of what it points into.
    const auto check_firsts = [&](std::uint64_t list, std::uint32_t count, std::uint32_t last) {
        // The list holds count + 1 values. With last = 3, the list 0, 2, 3 passes, while 0, 3, 2
        // is refused because it falls. The 64-bit k lets the loop end even at the largest count.
        std::uint32_t previous = 0;
        for (std::uint64_t k = 0; k <= count; ++k) {
            const std::uint32_t first = d.u32(list + 4 * k);
            if ((k == 0 && first != 0) || first < previous || first > last || (k == count && first != last))
                refuse("an index runs out of its range");
            previous = first;
        }
    };
    // Adds offset and length in 64 bits; in 32 bits a huge offset plus a small length could wrap
    // round and pass.
    const auto check_texts = [&](std::uint64_t pairs, std::uint32_t count, const char* why) {
        for (std::uint64_t pair = pairs; pair < pairs + 8 * std::uint64_t{count}; pair += 8)
            if (std::uint64_t{d.u32(pair)} + d.u32(pair + 4) > text_size)
                refuse(why);
    };
    check_firsts(at.key_entries, keys, entries);
    check_firsts(at.entry_fields, entries, fields);
    check_texts(at.key_texts, keys, "a key runs past the text");
    check_texts(at.names, names, "a field runs past the text");
    for (std::uint64_t f = 0; f < fields; ++f)
        if (d.u32(at.fields + 4 * f) >= names)
            refuse("a field names no text");
    // Compares keys only after their texts are known to be in range. Strict order also rules out
    // duplicate keys, so find() has one answer.
    for (std::uint32_t k = 1; k < keys; ++k)
        if (!(d.key_at(k - 1) < d.key_at(k)))
            refuse("its keys are out of order");
    // Follows every key and field to its text, so it has to wait for all the checks.
    d.m_spelled = d.spell();
    return d;
}

// Works the offsets out from the counts in the header, so m_bytes must be set and hold a whole
// header.
void multidictionary::index()
{
    const layout at(u32(8), u32(12), u32(16), u32(20), u32(24));
    m_keys = u32(8);
    m_key_entries = at.key_entries;
    m_key_texts = at.key_texts;
    m_entry_fields = at.entry_fields;
    m_fields = at.fields;
    m_names = at.names;
    m_text = at.text;
}

// Counts a field's text at each use: the key "ab" with one entry of "x", "x" gives 1 entry + 2
// fields + 2 + 1 + 1 = 7.
std::uint64_t multidictionary::spell() const
{
    std::uint64_t spelled = u32(12) + std::uint64_t{u32(16)};
    for (std::uint32_t k = 0; k < m_keys; ++k)
        spelled += key_at(k).size();
    for (std::uint64_t f = 0; f < u32(16); ++f)
        spelled += text_at(m_names + 8 * std::uint64_t{u32(m_fields + 4 * f)}).size();
    return spelled;
}

// Joins single bytes, so neither the machine's byte order nor the alignment of the block matters.
std::uint32_t multidictionary::u32(std::uint64_t offset) const
{
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k)
        value |= static_cast<std::uint32_t>(m_bytes[offset + k]) << (8 * k);
    return value;
}

// The view points into the block and is good only while the owner keeps the block alive.
std::string_view multidictionary::text_at(std::uint64_t pair_offset) const
{
    return {reinterpret_cast<const char*>(m_bytes + m_text + u32(pair_offset)), u32(pair_offset + 4)};
}

std::string_view multidictionary::key_at(std::uint32_t index) const
{
    return text_at(m_key_texts + 8 * std::uint64_t{index});
}

// Keeps the key, if present, within low up to but not including high; an empty range means it is
// missing.
std::optional<std::uint32_t> multidictionary::find(std::string_view key) const
{
    std::uint32_t low = 0, high = m_keys;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const int order = key_at(middle).compare(key);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}

// `entry` must be below the entry count, since the end is read from the value after it.
std::vector<std::string> multidictionary::entry_at(std::uint32_t entry) const
{
    const std::uint32_t first = u32(m_entry_fields + 4 * std::uint64_t{entry});
    const std::uint32_t end = u32(m_entry_fields + 4 * (std::uint64_t{entry} + 1));
    std::vector<std::string> fields;
    fields.reserve(end - first);
    for (std::uint32_t f = first; f < end; ++f)
        fields.emplace_back(text_at(m_names + 8 * std::uint64_t{u32(m_fields + 4 * std::uint64_t{f})}));
    return fields;
}

std::optional<std::vector<std::string>> multidictionary::first_entry(std::string_view key) const
{
    const auto found = find(key);
    if (!found)
        return std::nullopt;
    // Equal firsts mean a key without entries; entry_at(first) would then belong to a later key or
    // lie past the last entry.
    const std::uint32_t first = u32(m_key_entries + 4 * std::uint64_t{*found});
    if (first == u32(m_key_entries + 4 * (std::uint64_t{*found} + 1)))
        return std::nullopt;
    return entry_at(first);
}

std::vector<std::vector<std::string>> multidictionary::entries_of(std::string_view key) const
{
    std::vector<std::vector<std::string>> entries;
    if (const auto found = find(key))
        for (std::uint32_t e = u32(m_key_entries + 4 * std::uint64_t{*found}); e < u32(m_key_entries + 4 * (std::uint64_t{*found} + 1)); ++e)
            entries.push_back(entry_at(e));
    return entries;
}

multidictionary_entries multidictionary::to_entries() const
{
    multidictionary_entries all;
    all.reserve(m_keys);
    for (std::uint32_t k = 0; k < m_keys; ++k) {
        // Creates the list even for a key without entries, so such keys are kept.
        auto& entries = all[std::string(key_at(k))];
        for (std::uint32_t e = u32(m_key_entries + 4 * std::uint64_t{k}); e < u32(m_key_entries + 4 * (std::uint64_t{k} + 1)); ++e)
            entries.push_back(entry_at(e));
    }
    return all;
}

} // namespace clf
