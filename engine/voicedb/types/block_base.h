#pragma once
// Blocks: ordered runs of frames of one kind with a common frame period. Blocks have no locks:
// const operations may run on several threads (shared thumbnails); the changing ones only on
// blocks a thread loaded or cloned for itself. Results of clone and slice belong to the caller.

#include "engine/voicedb/types/acoustic_frame.h"

#include <exception>
#include <vector>

namespace qlx {

class block_base {
public:
    // The operation does not apply to this block or to the argument given.
    class not_applicable_error : public std::exception {
    public:
        const char* what() const noexcept override { return "The block operation does not apply."; }
    };

    virtual ~block_base() = default;
    virtual block_base* clone() const = 0;
    virtual std::vector<float> to_floats() const = 0;
    // Number of positions.
    virtual int size() const = 0;
    virtual frame_base* frame_at(int position) const = 0;
    // Positions begin to end - 1.
    virtual block_base* slice(int begin, int end) const = 0;
    // Adds clones of the other block's frames; not_applicable_error for a block of another family.
    virtual void append(const block_base& other) = 0;
    virtual void drop_front(int n) = 0;
    virtual void drop_back(int n) = 0;
};

} // namespace qlx
