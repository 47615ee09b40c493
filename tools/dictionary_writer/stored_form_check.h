#pragma once
// Checks a stored dictionary written by the data tools (stored_dictionary.mjs) against the
// studio's own parse of the text beside it.

#include <cstdint>
#include <string>

namespace dictionary_writer {

// What differs between the stored form beside the text at `text_path` and the dictionary the
// studio parses from that text: empty when every key looks up the same entries and the two
// blocks are the same bytes.
std::string stored_form_difference(const std::string& text_path, std::int32_t mode, std::uint32_t table_flags);

} // namespace dictionary_writer
