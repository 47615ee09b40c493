#pragma once
// Names of the entries of a standard voice container, formed from a base, a qualifier and a
// kind in the compact scheme (single-byte codes) or the textual one. Stateless; any thread.

#include <string>

namespace qlx::config {
class database;
}

namespace qlx {

// The model prefix of the compact scheme; no sub-database name may begin with it.
extern const char* const compact_model_prefix;

std::string compact_entry_name(const config::database& record, const std::string& base, const std::string& qualifier,
                               const std::string& kind);
std::string textual_entry_name(const config::database& record, const std::string& base, const std::string& qualifier,
                               const std::string& kind);

} // namespace qlx
