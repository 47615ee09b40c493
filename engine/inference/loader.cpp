/*
 * Builds the component tree by recursive descent: load checks the 8-byte file header, then
 * read_node consumes one node and its descendants depth-first through a shared cursor. Children
 * are finished before their parent's handler runs, and the parent takes ownership of them only
 * after that. A failure leaves its code through fail and returns null, which each level hands up,
 * dropping the components built so far.
 */
#include "engine/inference/loader.h"

#include "engine/inference/builtin_tags.h"
#include "engine/inference/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace hnni {

namespace {

constexpr int node_header_size = 20;
constexpr std::int64_t max_reserved_children = 64;

// Reads four bytes without a bounds check, so the caller must first make sure that they lie inside
// the image.
bool is_node_magic(const unsigned char* p)
{
    return (p[0] == 0xFF && (p[1] == 0x41 || p[1] == 0x40) && p[2] == 0xCA && p[3] == 0x7F);
}

} // namespace

struct loader::cursor {
    const unsigned char* image;
    std::int64_t size;
    std::int64_t position;
};

loader::loader(parameter_pool& pool)
    : m_pool(&pool)
{
    // The built-in tags go in first, so a later registration of the same tag cannot replace one.
    register_builtin_tags(*this);
}

void loader::register_handler(const std::string& tag, const handler& factory)
{
    m_handlers.try_emplace(tag, factory);
}

std::unique_ptr<component> loader::fail(int code)
{
    m_error = code;
    return nullptr;
}

std::unique_ptr<component> loader::load(const unsigned char* image, int size)
{
    if (size < 8)
        return fail(error_truncated);
    if (!(image[0] == 0xFF && image[1] == 0x00 && image[2] == 0xCA && image[3] == 0x7F))
        return fail(error_magic);
    if (bytes::read_u32(image + 4) > 1)
        return fail(error_version);
    cursor at{image, size, 8};
    try {
        return read_node(at, 0);
    } catch (const std::bad_alloc&) {
        return fail(error_out_of_memory);
    } catch (const std::length_error&) {
        return fail(error_out_of_memory);
    }
}

std::unique_ptr<component> loader::read_node(cursor& at, int depth)
{
    if (depth > max_nesting_depth)
        return fail(error_too_deep);
    if (at.position + 4 > at.size)
        return fail(error_truncated);
    const unsigned char* node = at.image + at.position;
    if (!is_node_magic(node))
        return fail(error_magic);
    if (at.position + node_header_size > at.size)
        return fail(error_magic);

    const char* tag_field = reinterpret_cast<const char*>(node + 4);
    // A tag that fills all eight bytes has no NUL, so the length is capped at 8.
    const std::string tag(tag_field, strnlen(tag_field, 8));
    const std::int32_t child_count = bytes::read_i32(node + 12);
    const std::int32_t data_size = bytes::read_i32(node + 16);
    const std::int64_t data_start = at.position + node_header_size;
    // The sum is 64-bit and cannot overflow. A node at 8 has its data at 28, so 12 data bytes just
    // fit a 40-byte image.
    if (data_size < 0 || data_start + data_size > at.size)
        return fail(error_truncated);
    at.position = data_start + data_size;

    // Reserved up front, but only a few: a damaged count, at every level of a deep nesting,
    // must not claim memory for children the image cannot hold.
    std::vector<std::unique_ptr<component>> children;
    // With 200 bytes left, a count of 1000 reserves 200 / 20 = 10 slots.
    children.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(
        child_count, 0, std::min<std::int64_t>(max_reserved_children, (at.size - at.position) / node_header_size))));
    for (std::int32_t k = 0; k < child_count; ++k) {
        auto child = read_node(at, depth + 1);
        if (!child)
            return nullptr;
        children.push_back(std::move(child));
    }

    auto found = m_handlers.find(tag);
    if (found == m_handlers.end())
        return fail(error_refused);
    std::vector<const component*> views;
    views.reserve(children.size());
    for (const auto& child : children)
        views.push_back(child.get());
    auto made = found->second(at.image + data_start, data_size, std::move(views));
    if (!made)
        return fail(error_refused);

    made->m_name = tag;
    // Moving the vector leaves the child components where they are, so the views given to the
    // handler still point at them. They must be attached before configure_children, which looks
    // them up in m_children.
    made->m_children = std::move(children);
    if (!made->configure_children())
        return fail(error_refused);
    return made;
}

} // namespace hnni
