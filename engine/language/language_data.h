#pragma once
// The language data files of the studio and the resource layers built over each. Registering is
// cheap: nothing is read until a resource is first looked up.

#include <cstdint>
#include <string>
#include <vector>

namespace clf {

// Registers every language data file of `folder` (normally the "clf-data" folder) under its
// resource name. Call once, on one thread, before environments look resources up.
void register_language_data(const std::string& folder);

// A dictionary file of the language data and how it is parsed: the data tools store it in the
// same parse (tools/dictionary_writer), and the check of their stored forms reads this list.
struct dictionary_file {
    std::string file;
    std::int32_t mode;
    std::uint32_t table_flags;
};
std::vector<dictionary_file> dictionary_files();

} // namespace clf
