#pragma once
// Base of the language-aware feature formats: a primary phone set and, for multilingual
// models, one phone set per language, all owned by the format's children. Read-only after
// loading.

#include "engine/inference/component.h"

#include <string>
#include <vector>

namespace qlslab {

class phoneset;

class multilingual_format : public hnni::component {
public:
    using hnni::component::component;

    // The first language phone set whose label contains tag; the primary one for an empty tag,
    // a single-language format or no match.
    phoneset* phoneset_for(const std::string& tag) const;
    // Position of that phone set in the language list; 0 for an empty tag, no list or no match.
    int language_index(const std::string& tag) const;

    phoneset* m_primary = nullptr;
    std::vector<phoneset*> m_languages;
};

} // namespace qlslab
