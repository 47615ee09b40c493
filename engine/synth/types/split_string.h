#pragma once
// Token splitting of the engine's text formats: runs of separators count as one. Stateless.

#include <string>
#include <vector>

namespace qlx {

// Leading separators are skipped and each run ends a token; a text ending in separators ends
// with one empty token, a text of separators only is one empty token, an empty text no token.
std::vector<std::string> split_string(const std::string& text, char separator);
// split_string of every line of strutil::split_lines(text, drop_trailing_empty).
std::vector<std::vector<std::string>> split_string_table(const std::string& text, char separator,
                                                         bool drop_trailing_empty);

} // namespace qlx
