/*
 * Turns the row pointers of one matrix into code. The main line holds a call for each non-empty
 * row, and the subroutine is picked by the row's block count modulo the unroll. Each subroutine
 * prepares the accumulators, runs the block loop, folds the sets together and stores the row. The
 * values and index pointers run on from row to row, so rows must be emitted in order. Derived
 * sessions supply the arithmetic and the moves of y through virtual steps.
 */
#include "engine/inference/jit/bspmvm_session.h"

#include <vector>

namespace hnni::jit {

namespace x86 = asmjit::x86;

// The builder attaches to the code holder and the emitter to the builder, so these members must
// stay declared in that order.
bspmvm_session::bspmvm_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height, int block_height,
    int block_width, bool accumulate, weight_kind kind)
    : m_impl(impl)
    , m_plan(plan)
    , m_padded_height(padded_height)
    , m_block_height(block_height)
    , m_block_width(block_width)
    , m_accumulate(accumulate)
    , m_kind(kind)
    , m_code(impl.runtime)
    , m_builder(&m_code.holder())
    , m_ve(m_builder.as<x86::Emitter>(), plan.session_options, plan.session_options.avx, plan.session_options.avx)
{
}

bspmvm_session::Vec bspmvm_session::vector(int number) const
{
    return m_ve.wide() ? Vec(x86::ymm(number)) : Vec(x86::xmm(number));
}

x86::Mem bspmvm_session::y_at(int k) const
{
    return x86::ptr(x86::rdi, k * m_plan.vector_bytes);
}

// For float blocks of width 2, column index 5 and g = 1 give 5 * 8 + 4 = 44 bytes, which is
// element 5 * 2 + 1 = 11 of x.
x86::Mem bspmvm_session::x_at(int g) const
{
    // Widths 1 and 2 fold the width into the address scale instead of a multiplication.
    const int e = is_float(m_kind) ? 4 : 2;
    const int scale = m_block_width <= 2 ? e * m_block_width : e;
    const int shift = scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : 3;
    return x86::ptr(x86::rsi, x86::rbx, shift, e * g);
}

// For widths above 2 rbx becomes an element index, otherwise it stays a block column that x_at
// scales. The 32-bit writes clear the top of rbx, so indices must not be negative and the product
// must fit 32 bits.
void bspmvm_session::load_column_index(int i)
{
    m_builder.mov(x86::ebx, x86::dword_ptr(x86::rcx, 4 * i));
    if (m_block_width > 2)
        m_builder.imul(x86::ebx, x86::ebx, m_block_width);
}

// Emits a pairwise reduction that leaves the sum in set 0. Five sets become 0+1, 2+3 and 4, then
// 0+2 and 4, then 0+4. An odd set is carried to the next round, and a single set emits nothing.
void bspmvm_session::reduce_sets(bool saturating)
{
    std::vector<int> sets;
    for (int s = 0; s < m_plan.sets; ++s)
        sets.push_back(s);
    while (sets.size() > 1) {
        std::vector<int> kept;
        for (std::size_t i = 0; i < sets.size(); i += 2) {
            if (i + 1 < sets.size()) {
                for (int k = 0; k < m_plan.vectors_per_column; ++k) {
                    const Vec a = accumulator(sets[i], k), b = accumulator(sets[i + 1], k);
                    if (saturating)
                        m_ve.adds(a, a, b);
                    else
                        m_ve.add(a, a, b);
                }
            }
            kept.push_back(sets[i]);
        }
        sets = kept;
    }
}

void bspmvm_session::init_accumulators()
{
    for (int k = 0; k < m_plan.vectors_per_column; ++k) {
        if (m_accumulate)
            load_y(k, accumulator(0, k));
        else
            m_ve.zero(accumulator(0, k));
    }
    // The old y enters set 0 only; the other sets start at zero so that the reduction counts it
    // once.
    for (int s = 1; s < m_plan.sets; ++s)
        for (int k = 0; k < m_plan.vectors_per_column; ++k)
            m_ve.zero(accumulator(s, k));
}

void bspmvm_session::blocks(int count)
{
    const int e = element_size(m_kind);
    for (int i = 0; i < count; ++i) {
        load_column_index(i);
        for (int g = 0; g < m_block_width; ++g) {
            broadcast_input(g);
            // Block columns rotate over the sets, giving independent addition chains.
            const int set = (m_block_width * i + g) % m_plan.sets;
            for (int k = 0; k < m_plan.vectors_per_column; ++k) {
                // Columns are stored one after another at the padded height. With width 2, padded
                // height 8, 8 lanes and 4 sets, block 1 and g = 1 use set 3 and start at element
                // 24, byte 96 for f32 weights.
                const int element = (g + m_block_width * i) * m_padded_height + m_plan.lanes * k;
                multiply_accumulate(accumulator(set, k), x86::ptr(x86::rax, element * e));
            }
        }
    }
}

void bspmvm_session::store_row()
{
    reduce_sets(!is_float(m_kind));
    for (int k = 0; k < m_plan.vectors_per_column; ++k)
        store_y(k, accumulator(0, k));
}

void bspmvm_session::zero_row()
{
    m_ve.zero(accumulator(0, 0));
    for (int k = 0; k < m_plan.vectors_per_column; ++k)
        store_y(k, accumulator(0, 0));
}

// Handles any positive block count n with n % unroll equal to remainder. On exit rax and rcx point
// at the next row's first block and index, which the following call relies on.
void bspmvm_session::row_loop(int remainder)
{
    auto& b = m_builder;
    const int unroll = m_plan.unroll;
    const int step = block_bytes();
    asmjit::Label loop = b.newLabel(), rest = b.newLabel();
    // With unroll 3 and 5 blocks, rdx drops from rcx + 20 to rcx + 12, so one pass runs and 2
    // blocks remain. With 2 blocks it drops to rcx itself and the loop is skipped. Without a
    // remainder at least one full pass is due, so no test is needed.
    if (unroll > 1 && remainder > 0) {
        // Enter the unrolled loop only while at least `unroll` blocks remain.
        b.sub(x86::rdx, 4 * (unroll - 1));
        b.cmp(x86::rcx, x86::rdx);
        b.jge(rest);
    }
    b.align(asmjit::AlignMode::kCode, 16);
    b.bind(loop);
    blocks(unroll);
    b.add(x86::rax, step * unroll);
    b.add(x86::rcx, 4 * unroll);
    b.cmp(x86::rcx, x86::rdx);
    b.jl(loop);
    b.bind(rest);
    if (unroll > 1 && remainder > 0) {
        blocks(remainder);
        b.add(x86::rax, step * remainder);
        b.add(x86::rcx, 4 * remainder);
    }
}

// row_blocks needs block_rows + 1 non-decreasing entries. They are read only here, while emitting,
// so the kernel fits just this row structure.
bspmvm_kernel bspmvm_session::compile(int block_rows, const std::int32_t* row_blocks)
{
    auto& b = m_builder;
    using asmjit::FuncSignatureT;
    asmjit::FuncDetail func;
    func.init(FuncSignatureT<void, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t>(
                  asmjit::CallConvId::kCDecl),
        m_code.holder().environment());
    asmjit::FuncFrame frame;
    frame.init(func);
    // The row subroutines have no frames of their own, so every register they touch is declared
    // here for the prolog and epilog to preserve where the calling convention demands it.
    frame.addDirtyRegs(x86::rax, x86::rcx, x86::rdx, x86::rbx, x86::rsi, x86::rdi);
    for (int v = 0; v < 16; ++v)
        frame.addDirtyRegs(x86::xmm(v));
    if (m_plan.session_options.avx)
        frame.setAvxEnabled();
    asmjit::FuncArgsAssignment args(&func);
    args.assignAll(x86::rax, x86::rsi, x86::rdi, x86::rcx);
    args.updateFuncFrame(frame);
    frame.finalize();

    const int unroll = m_plan.unroll;
    std::vector<asmjit::Label> subroutines;
    for (int i = 0; i < unroll; ++i)
        subroutines.push_back(b.newLabel());

    b.emitProlog(frame);
    b.emitArgsAssignment(frame, args);
    prologue();
    if (block_rows > 0 && row_blocks[0] != 0) { // row pointers are absolute block numbers
        b.add(x86::rax, static_cast<std::int64_t>(row_blocks[0]) * block_bytes());
        b.add(x86::rcx, static_cast<std::int64_t>(row_blocks[0]) * 4);
    }

    // Empty rows of an accumulating kernel emit nothing and only add to this. At 16 bytes per row,
    // one filled row followed by two empty ones gives a single add of 48 before the next filled
    // row.
    std::int64_t pending = 0; // y advance not yet emitted
    for (int r = 0; r < block_rows; ++r) {
        const int n = row_blocks[r + 1] - row_blocks[r];
        if (n > 0 || !m_accumulate) {
            if (pending > 0)
                b.add(x86::rdi, pending);
            pending = 0;
        }
        if (n > 0) {
            b.lea(x86::rdx, x86::ptr(x86::rcx, 4 * n));
            b.call(subroutines[n % unroll]);
        } else if (!m_accumulate) {
            zero_row();
        }
        pending += static_cast<std::int64_t>(y_element_size()) * m_block_height;
    }
    // Clears the upper vector halves before returning, avoiding transition penalties in SSE code
    // that runs afterwards.
    if (m_plan.session_options.avx)
        b.vzeroupper();
    b.emitEpilog(frame);

    // These bodies lie behind the epilog's return, so they are entered only through the calls
    // above.
    for (int i = 0; i < unroll; ++i) {
        b.bind(subroutines[i]);
        init_accumulators();
        // Here the broadcast overwrites edi. The save must follow the initial read of y and the
        // restore must precede both the store and the return, which needs the stack balanced.
        if (uses_rdi_as_scratch())
            b.push(x86::rdi);
        row_loop(i);
        if (uses_rdi_as_scratch())
            b.pop(x86::rdi);
        store_row();
        b.ret();
    }
    // Data goes after the last return so that it is never executed.
    constants();
    return m_code.finish_as<bspmvm_kernel>(m_builder, m_plan.session_options);
}

std::unique_ptr<bspmvm_session> make_bspmvm_session(
    backend_impl& impl, int padded_height, int block_height, int block_width, bool accumulate, weight_kind kind)
{
    const bspmvm_plan plan = plan_bspmvm(impl.options, kind, padded_height, block_height, block_width);
    // Fixed-point rows are stored as whole vectors; accumulating into a block height that is
    // not a whole number of vectors would add into the next block row before it is read.
    if (!plan.fits() || (!is_float(kind) && accumulate && plan.tail))
        return nullptr;
    // Tested first because single-element blocks have float weights too and would otherwise reach
    // the vector session.
    if (plan.is_scalar())
        return make_scalar_session(impl, plan, padded_height, block_height, block_width, accumulate, kind);
    if (is_float(kind))
        return make_float_session(impl, plan, padded_height, block_height, block_width, accumulate, kind);
    return make_fixed_point_session(impl, plan, padded_height, block_height, block_width, accumulate, kind);
}

bspmvm_kernel backend_impl::compile_bspmvm(int block_rows, int padded_height, int block_height, int block_width,
    const std::int32_t* row_blocks, bool accumulate, weight_kind kind)
{
    auto session = make_bspmvm_session(*this, padded_height, block_height, block_width, accumulate, kind);
    return session ? session->compile(block_rows, row_blocks) : nullptr;
}

} // namespace hnni::jit
