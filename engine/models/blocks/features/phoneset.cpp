/*
 * Loads a phoneme inventory and answers lookups by name. create fills parallel lists from the
 * payload, configure_children checks their lengths and builds two hash maps, and the queries go
 * from a name through a map to a position in those lists. Until the maps are built, every lookup
 * misses.
 */
#include "engine/models/blocks/features/phoneset.h"

#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlslab {

namespace {

void index_names(const std::vector<std::string>& names, std::unordered_map<std::string, int>& index)
{
    index.clear();
    // emplace leaves an existing entry alone, so a name listed twice keeps its first position.
    for (std::size_t i = 0; i < names.size(); ++i)
        index.emplace(names[i], static_cast<int>(i));
}

} // namespace

std::unique_ptr<hnni::component> phoneset::create(hnni::backend* owner, const unsigned char* data, int size,
                                                  int version)
{
    // A cheap early refusal; the reads below still check each field. Their order is the payload's
    // layout and can't be changed.
    if (size < (version == 0 ? 12 : 16))
        return nullptr;
    auto set = std::make_unique<phoneset>(owner);
    payload_reader in(data, size);
    if (version > 0 && !in.string(set->label))
        return nullptr;
    if (!in.string_list(set->phonemes) || !in.string_list(set->classes))
        return nullptr;
    if (version == 2 && !in.string_list(set->mapped_names))
        return nullptr;
    if (!in.string_list(set->class_names))
        return nullptr;
    // Older versions carry no mapped names, so each phoneme maps to itself.
    if (version < 2)
        set->mapped_names = set->phonemes;
    return set;
}

std::unique_ptr<hnni::component> phoneset::clone(const hnni::parameter_pool* pool) const
{
    // The index maps are not copied, since configure_children derives them from the lists.
    auto copy = std::make_unique<phoneset>(clone_backend(pool));
    copy->label = label;
    copy->phonemes = phonemes;
    copy->classes = classes;
    copy->mapped_names = mapped_names;
    copy->class_names = class_names;
    return clone_children(*this, std::move(copy), pool);
}

bool phoneset::configure_children()
{
    // Lookups index classes and mapped_names by phoneme position.
    if (!m_children.empty() || classes.size() < phonemes.size() || mapped_names.size() < phonemes.size())
        return false;
    index_names(phonemes, m_phoneme_index);
    index_names(class_names, m_class_index);
    return true;
}

// Here fallback is another phoneme name, tried only when the first is missing.
int phoneset::index_of(const std::string& name, const std::string& fallback) const
{
    auto found = m_phoneme_index.find(name);
    if (found == m_phoneme_index.end())
        found = m_phoneme_index.find(fallback);
    return found == m_phoneme_index.end() ? -1 : found->second;
}

std::string phoneset::mapped_name(const std::string& name) const
{
    const auto found = m_phoneme_index.find(name);
    // An unknown name comes back unchanged.
    return found == m_phoneme_index.end() ? name : mapped_names[static_cast<std::size_t>(found->second)];
}

// Here fallback is a class name, returned as it stands for an unknown phoneme.
std::string phoneset::phoneme_class(const std::string& name, const std::string& fallback) const
{
    const auto found = m_phoneme_index.find(name);
    return found == m_phoneme_index.end() ? fallback : classes[static_cast<std::size_t>(found->second)];
}

int phoneset::class_index_of(const std::string& name, const std::string& fallback) const
{
    // The fallback class is itself looked up, so it too yields -1 unless class_names lists it.
    const auto found = m_class_index.find(phoneme_class(name, fallback));
    return found == m_class_index.end() ? -1 : found->second;
}

} // namespace qlslab
