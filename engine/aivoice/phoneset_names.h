#pragma once
// Whether a model's feature format lists a phoneme set whose name contains a language tag: how
// a voice decides whether its modules can sing a language. Read-only; any thread.

#include <string>

namespace qlslab {
class multilingual_format;
}

namespace qlx {

bool format_lists_phonesets(const qlslab::multilingual_format* format);
bool format_has_phoneset(const qlslab::multilingual_format* format, const std::string& text);

} // namespace qlx
