#pragma once
// A compile session for one block-sparse matrix-vector kernel: the block structure of one
// matrix is compiled in as a straight line of per-row calls into row subroutines. Emitted on
// physical registers through a builder, so the code can be checked before it is assembled.
// Private to the compiling thread; one session per kernel.
//
// Register roles: rax current block in values, rsi x, rdi start of the block row in y,
// rcx current column-block index, rdx end of the row's indices, rbx column index.

#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/bspmvm_plan.h"
#include "engine/inference/jit/code_buffer.h"
#include "engine/inference/jit/mvm_tiles.h"
#include "engine/inference/jit/vector_emitter.h"

#include <asmjit/x86.h>

#include <memory>

namespace hnni::jit {

class bspmvm_session {
public:
    bspmvm_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height, int block_height, int block_width,
        bool accumulate, weight_kind kind);
    virtual ~bspmvm_session() = default;

    bspmvm_kernel compile(int block_rows, const std::int32_t* row_blocks);

protected:
    using Vec = asmjit::x86::Vec;

    Vec vector(int number) const;
    Vec accumulator(int set, int k) const { return vector(set * m_plan.vectors_per_column + k); }
    asmjit::x86::Mem y_at(int k) const;
    asmjit::x86::Mem x_at(int g) const; // input of block column g of the current block
    int block_bytes() const { return m_padded_height * m_block_width * element_size(m_kind); }
    void reduce_sets(bool saturating);

    // The row steps. The defaults serve the vector sessions through the hooks below; the
    // scalar session of 1 x 1 blocks replaces them.
    virtual void init_accumulators();
    virtual void blocks(int count);
    virtual void store_row();
    virtual void zero_row();

    // Hooks of the vector sessions: moves of y's vector k (tail vectors included), the
    // broadcast of the input of block column g, and acc += broadcast × weights at `w`.
    virtual void load_y(int, const Vec&) { }
    virtual void store_y(int, const Vec&) { }
    virtual void broadcast_input(int) { }
    virtual void multiply_accumulate(const Vec&, const asmjit::x86::Mem&) { }

    virtual void prologue() { }
    virtual void constants() { }
    virtual int y_element_size() const = 0;
    virtual bool uses_rdi_as_scratch() const { return false; }

    void load_column_index(int i);

    backend_impl& m_impl;
    bspmvm_plan m_plan;
    int m_padded_height;
    int m_block_height;
    int m_block_width;
    bool m_accumulate;
    weight_kind m_kind;
    code_buffer m_code;
    asmjit::x86::Builder m_builder;
    vector_emitter m_ve;

private:
    void row_loop(int remainder);
};

// The three kinds of session: float and half weights in blocks larger than 1 x 1, 16-bit
// fixed point, and 1 x 1 float blocks.
std::unique_ptr<bspmvm_session> make_float_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height,
    int block_height, int block_width, bool accumulate, weight_kind kind);
std::unique_ptr<bspmvm_session> make_fixed_point_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height,
    int block_height, int block_width, bool accumulate, weight_kind kind);
std::unique_ptr<bspmvm_session> make_scalar_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height,
    int block_height, int block_width, bool accumulate, weight_kind kind);

// The session for the weight kind and block shape; null when no register plan fits.
std::unique_ptr<bspmvm_session> make_bspmvm_session(
    backend_impl& impl, int padded_height, int block_height, int block_width, bool accumulate, weight_kind kind);

} // namespace hnni::jit
