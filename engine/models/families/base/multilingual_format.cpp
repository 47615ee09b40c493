/*
 * Resolves a language tag to a phone set or its list position by substring search, first match
 * winning, so list order matters when a short tag occurs in several labels.
 */
#include "engine/models/families/base/multilingual_format.h"

#include "engine/models/blocks/features/phoneset.h"

namespace qlslab {

int multilingual_format::language_index(const std::string& tag) const
{
    if (tag.empty())
        return 0;
    for (std::size_t i = 0; i < m_languages.size(); ++i)
        if (m_languages[i]->label.find(tag) != std::string::npos)
            return static_cast<int>(i);
    return 0;
}

phoneset* multilingual_format::phoneset_for(const std::string& tag) const
{
    if (tag.empty())
        return m_primary;
    for (phoneset* set : m_languages)
        if (set->label.find(tag) != std::string::npos)
            return set;
    return m_primary;
}

} // namespace qlslab
