#pragma once
// Every neural model is a tree of components; a module is a component that turns a sequence
// of input frames into output frames, chunk by chunk. A tree is driven by one thread at a time.

#include "engine/inference/backend.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hnni {

class parameter_pool;

// A run of frames passed between modules; `final` ends the stream.
struct sequence {
    std::vector<std::unique_ptr<vector>> frames;
    bool final = false;
};

// Thrown when frames handed to a module do not fit the shapes its parameters imply.
class shape_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class component {
public:
    explicit component(hnni::backend* owner = nullptr) : m_backend(owner) {}
    virtual ~component();
    component(const component&) = delete;
    component& operator=(const component&) = delete;

    // A copy of this subtree with an empty name. With a pool, the copy lives on the pool's
    // backend and finds its parameters there by registration number; without one it shares
    // this tree's parameters. Null for types that cannot be copied.
    virtual std::unique_ptr<component> clone(const parameter_pool* pool) const;
    // Back to the state before the first frame of a stream.
    virtual void reset();
    // Checks the children once they are in place and keeps typed pointers into them.
    virtual bool configure_children();

    std::string m_name;
    std::vector<std::unique_ptr<component>> m_children;
    hnni::backend* m_backend;

protected:
    // The backend a clone lives on.
    hnni::backend* clone_backend(const parameter_pool* pool) const;
    // Appends the clones of this component's children to copy, nulls included.
    void clone_children_into(component& copy, const parameter_pool* pool) const;
};

class module : public component {
public:
    using component::component;

    virtual void forward(sequence* out, const sequence& in);
    // Runs forward on one frame that the caller keeps.
    virtual void forward_one(sequence* out, vector* in, bool final);
    // Latency in input frames.
    virtual int delay() const { return 0; }
    // Input frames consumed per output frame, and output frames produced per input frame.
    virtual int downsampling() const { return 1; }
    virtual int upsampling() const { return 1; }
    // True when forward may be given the same sequence as input and output.
    virtual bool in_place() const { return false; }
};

class activation_base : public module {
public:
    using module::module;
    virtual void apply(vector* out, const vector* in) = 0;
};

// Clones a component and keeps the result as the given type (null when the clone is null).
template <typename T>
std::unique_ptr<T> clone_as(const T& source, const parameter_pool* pool)
{
    auto copy = source.clone(pool);
    return std::unique_ptr<T>(dynamic_cast<T*>(copy.release()));
}

} // namespace hnni
