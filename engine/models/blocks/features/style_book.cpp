/*
 * Reads a list of style names from a payload, binds the matching vectors among the component's
 * children, and answers lookups and weighted mixes on them. create takes the names;
 * configure_children then points base_style, styles and style_scalars into the children, and the
 * const methods work on those pointers. names and styles run in parallel, so names[i] belongs to
 * styles[i]. With a base style the other vectors are offsets, which is why style_at and find_style
 * then return null.
 */
#include "engine/models/blocks/features/style_book.h"

#include "engine/inference/data_components.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>

namespace qlslab {

std::unique_ptr<hnni::component> style_book::create(hnni::backend* owner, const unsigned char* data, int size,
                                                    bool nested)
{
    auto book = std::make_unique<style_book>(owner, nested);
    payload_reader in(data, size);
    if (size < 4 || !in.string_list(book->names))
        return nullptr;
    return book;
}

std::unique_ptr<hnni::component> style_book::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<style_book>(clone_backend(pool), nested);
    // take_styles checks the child count against names, so they must be in place before the copy
    // is configured. The pointer members are left out because they refer to this book's own
    // children.
    copy->names = names;
    return clone_children(*this, std::move(copy), pool);
}

bool style_book::take_styles(const hnni::component& holder)
{
    // Child 0 is the base slot, so three names need four children.
    if (holder.m_children.size() != names.size() + 1)
        return false;
    if (child_as<hnni::none_type>(holder, 0) == nullptr) {
        base_style = hnni::child_vector(holder.m_children[0].get());
        if (base_style == nullptr)
            return false;
    }
    for (std::size_t i = 1; i < holder.m_children.size(); ++i) {
        hnni::vector* style = hnni::child_vector(holder.m_children[i].get());
        if (style == nullptr)
            return false;
        styles.push_back(style);
    }
    // Mixing adds every style into one vector of the book's style length.
    const int length = style_size();
    // With a base style, length is the base's size and the styles must match it; an empty list
    // passes.
    return std::all_of(styles.begin(), styles.end(), [&](const hnni::vector* s) { return s->size() == length; });
}

bool style_book::configure_children()
{
    // Cleared first so that configuring again neither appends to the old styles nor keeps a base
    // the children no longer have.
    base_style = nullptr;
    style_scalars = nullptr;
    styles.clear();
    if (!nested)
        return take_styles(*this);
    auto* group = child_as<hnni::list>(*this, 0);
    if (m_children.size() != 2 || group == nullptr || !take_styles(*group))
        return false;
    style_scalars = hnni::child_vector(m_children[1].get());
    return style_scalars != nullptr;
}

int style_book::style_size() const
{
    if (base_style)
        return base_style->size();
    return styles.empty() ? 0 : styles.front()->size();
}

std::unique_ptr<hnni::vector> style_book::mix_styles(const std::vector<float>& weights) const
{
    // The sum starts from a copy, so the stored base stays unchanged. Base 1, styles 2 and 4 and
    // weights 0.5 and 0.25 give 1 + 1 + 1 = 3.
    auto result = base_style ? base_style->clone() : m_backend->new_vector(style_size(), true, false);
    const std::size_t count = std::min(styles.size(), weights.size());
    for (std::size_t i = 0; i < count; ++i)
        styles[i]->scale_add_to(*result, weights[i]);
    return result;
}

float style_book::mix_scalar(const std::vector<float>& weights) const
{
    if (style_scalars == nullptr)
        return 0.0f;
    // The number of scalars is not compared with the names when configuring, so the shorter side
    // bounds the loop.
    const std::size_t count = std::min(weights.size(), static_cast<std::size_t>(style_scalars->size()));
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        sum += weights[i] * style_scalars->get(static_cast<int>(i));
    return sum;
}

std::unique_ptr<hnni::vector> style_book::default_style() const
{
    if (base_style)
        return base_style->clone();
    return styles.empty() ? nullptr : styles.front()->clone();
}

hnni::vector* style_book::style_at(int index) const
{
    if (base_style || index < 0 || static_cast<std::size_t>(index) >= styles.size())
        return nullptr;
    return styles[static_cast<std::size_t>(index)];
}

hnni::vector* style_book::find_style(const std::string& name) const
{
    if (base_style)
        return nullptr;
    const auto found = std::find(names.begin(), names.end(), name);
    // The first of duplicate names wins. The index is valid in styles because take_styles requires
    // one style per name.
    return found == names.end() ? nullptr : styles[static_cast<std::size_t>(found - names.begin())];
}

} // namespace qlslab
