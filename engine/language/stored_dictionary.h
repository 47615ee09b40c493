#pragma once
// The stored form of a text dictionary: its block (multidictionary.h) beside the text file,
// under a stamp of the text's length and contents and of how it was parsed. The data tools write
// it with the text (tools/dictionary_writer); a data folder without it gets it the first time the
// text is parsed. Loads map the block instead of parsing the text, as long as the stamp matches;
// a block that is stale or damaged is built again from the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/language/multidictionary.h"

namespace clf {

struct dictionary_stamp {
    std::uint64_t text_size = 0;
    std::uint64_t text_hash = 0;
    std::uint32_t mode = 0;
    std::uint32_t table_flags = 0;

    bool operator==(const dictionary_stamp&) const = default;
};

dictionary_stamp stamp_of(std::string_view text, std::int32_t mode, std::uint32_t table_flags);

// Where the stored form of the text file at text_path lives.
std::string stored_dictionary_path(const std::string& text_path);

// The stored dictionary when the file is there and carries this stamp; none when it is missing
// or stale. Throws damaged_dictionary when the stamp matches but the block is damaged.
std::optional<multidictionary> read_stored_dictionary(const std::string& path, const dictionary_stamp& stamp);

// Writes through a file of its own renamed over the old one, so a reader never sees half a
// block; false when the folder cannot be written (the text is then parsed on every load).
bool write_stored_dictionary(const std::string& path, const dictionary_stamp& stamp, const multidictionary& dictionary);

} // namespace clf
