#pragma once
// Reads an inference model file from a memory image into a tree of components, by node tag.
// Other subsystems register their tags before loading. Parameters go into the loader's pool.
// One thread at a time; registration and loading must not overlap.
//
// File: FF 00 CA 7F, a u32 version (0 or 1), then one node. Node: FF 41 CA 7F (or FF 40 CA 7F),
// an 8-byte NUL-padded tag, an i32 child count, an i32 data size, the data, then the children.
// All fields little-endian, nothing aligned.

#include "engine/inference/component.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace hnni {

class parameter_pool;

class loader {
public:
    // Builds the component of one node from its data and its already built children (which the
    // loader owns and attaches afterwards), or returns null to refuse the node. The data only
    // lives during the load.
    using handler = std::function<std::unique_ptr<component>(const unsigned char* data, int size,
                                                             std::vector<const component*> children)>;

    // Codes left by a failed load.
    enum error_code {
        no_error = 0,
        error_magic = 1,        // a magic is wrong or a node header does not fit
        error_version = 2,      // the version is above 1
        error_truncated = 3,    // the image ends early, or a data size is negative
        error_refused = 4,      // unknown tag, refused by its factory, or unusable children
        error_out_of_memory = 5,
        error_too_deep = 6,     // nodes nested beyond max_nesting_depth
    };

    static constexpr int max_nesting_depth = 128;

    explicit loader(parameter_pool& pool);
    virtual ~loader() = default;

    // The first registration of a tag wins; later ones are dropped.
    void register_handler(const std::string& tag, const handler& factory);
    parameter_pool& pool() const { return *m_pool; }
    // The root component, or null with the reason in error(). A damaged image never throws.
    std::unique_ptr<component> load(const unsigned char* image, int size);
    // The code of the most recent failure; successful loads leave it unchanged.
    int error() const { return m_error; }

private:
    struct cursor;
    std::unique_ptr<component> read_node(cursor& at, int depth);
    std::unique_ptr<component> fail(int code);

    int m_error = no_error;
    parameter_pool* m_pool;
    std::unordered_map<std::string, handler> m_handlers;
};

} // namespace hnni
