#pragma once
// Named style vectors, optionally offsets to a base style, mixed by weight into one
// conditioning vector. Read-only after loading; any thread may mix.

#include "engine/inference/component.h"

#include <memory>
#include <string>
#include <vector>

namespace qlslab {

class style_book : public hnni::component {
public:
    style_book(hnni::backend* owner, bool nested) : hnni::component(owner), nested(nested) {}
    // Payload: the style names. nested selects the version-1 arrangement of the children.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   bool nested);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Base (or placeholder) and one vector per name, all of one length; version 1 wraps them
    // in a list and adds one scalar per style.
    bool configure_children() override;

    int style_size() const;
    int style_count() const { return static_cast<int>(names.size()); }
    // base + Σ weights[i] × styles[i]; styles without a weight count with 0.
    std::unique_ptr<hnni::vector> mix_styles(const std::vector<float>& weights) const;
    // Σ weights[i] × scalars[i]; 0 without scalars.
    float mix_scalar(const std::vector<float>& weights) const;
    // A copy of the base style, else of the first style; null for a book with neither.
    std::unique_ptr<hnni::vector> default_style() const;
    // Views; null when the book has a base style or nothing matches.
    hnni::vector* style_at(int index) const;
    hnni::vector* find_style(const std::string& name) const;

    bool nested;
    hnni::vector* base_style = nullptr;
    hnni::vector* style_scalars = nullptr;
    std::vector<std::string> names;
    std::vector<hnni::vector*> styles;

private:
    bool take_styles(const hnni::component& holder);
};

} // namespace qlslab
