/*
 * Looks through a format's phoneme sets for one that passes a test, the non-null language sets
 * first and the primary set last, stopping at the first match; a null format matches nothing.
 */
#include "engine/aivoice/phoneset_names.h"

#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/families/base/multilingual_format.h"

namespace qlx {
namespace {

template <typename Visit>
bool any_phoneset(const qlslab::multilingual_format* format, Visit visit)
{
    if (format == nullptr)
        return false;
    for (const qlslab::phoneset* set : format->m_languages)
        if (set != nullptr && visit(*set))
            return true;
    return format->m_primary != nullptr && visit(*format->m_primary);
}

} // namespace

bool format_lists_phonesets(const qlslab::multilingual_format* format)
{
    return any_phoneset(format, [](const qlslab::phoneset&) { return true; });
}

// A case-sensitive substring test, so an empty text matches the first set present.
bool format_has_phoneset(const qlslab::multilingual_format* format, const std::string& text)
{
    return any_phoneset(format, [&](const qlslab::phoneset& set) { return set.label.find(text) != std::string::npos; });
}

} // namespace qlx
