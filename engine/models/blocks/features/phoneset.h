#pragma once
// The phoneme inventory of one model or language: index, class and mapped name per phoneme,
// and the numbering of the class names. Read-only after loading; any thread may query it.

#include "engine/inference/component.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlslab {

class phoneset : public hnni::component {
public:
    using hnni::component::component;

    // Version 0 has no label; version 2 lists the mapped names. Null on a damaged payload.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // No children; the class and mapped-name lists cover every phoneme.
    bool configure_children() override;

    // Index of name, else of fallback; -1 when neither is in the set.
    int index_of(const std::string& name, const std::string& fallback) const;
    std::string mapped_name(const std::string& name) const;
    std::string phoneme_class(const std::string& name, const std::string& fallback) const;
    // Index of the phoneme's class among class_names; -1 when the class is not listed.
    int class_index_of(const std::string& name, const std::string& fallback) const;

    std::string label;
    std::vector<std::string> phonemes;
    std::vector<std::string> classes;
    std::vector<std::string> mapped_names;
    std::vector<std::string> class_names;

private:
    std::unordered_map<std::string, int> m_phoneme_index;
    std::unordered_map<std::string, int> m_class_index;
};

} // namespace qlslab
