#include "engine/inference/jit/bspmvm_session.h"

#include <vector>

namespace hnni::jit {

namespace x86 = asmjit::x86;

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
    , m_ve(m_builder.as<x86::Emitter>(), plan.session_options, plan.session_options.avx,
           plan.session_options.avx)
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

x86::Mem bspmvm_session::x_at(int g) const
{
    // Widths 1 and 2 fold the width into the address scale instead of a multiplication.
    const int e = is_float(m_kind) ? 4 : 2;
    const int scale = m_block_width <= 2 ? e * m_block_width : e;
    const int shift = scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : 3;
    return x86::ptr(x86::rsi, x86::rbx, shift, e * g);
}

void bspmvm_session::load_column_index(int i)
{
    m_builder.mov(x86::ebx, x86::dword_ptr(x86::rcx, 4 * i));
    if (m_block_width > 2)
        m_builder.imul(x86::ebx, x86::ebx, m_block_width);
}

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

void bspmvm_session::row_loop(int remainder)
{
    auto& b = m_builder;
    const int unroll = m_plan.unroll;
    const int step = block_bytes();
    asmjit::Label loop = b.newLabel(), rest = b.newLabel();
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
    if (m_plan.session_options.avx)
        b.vzeroupper();
    b.emitEpilog(frame);

    for (int i = 0; i < unroll; ++i) {
        b.bind(subroutines[i]);
        init_accumulators();
        if (uses_rdi_as_scratch())
            b.push(x86::rdi);
        row_loop(i);
        if (uses_rdi_as_scratch())
            b.pop(x86::rdi);
        store_row();
        b.ret();
    }
    constants();
    return m_code.finish_as<bspmvm_kernel>(m_builder, m_plan.session_options);
}

namespace {

// Float and half weights, blocks taller or wider than one element.
class float_session final : public bspmvm_session {
public:
    using bspmvm_session::bspmvm_session;

private:
    int tail_lanes() const { return m_block_height % m_plan.lanes; }
    bool is_tail(int k) const { return m_plan.tail && k == m_plan.vectors_per_column - 1; }
    Vec broadcast() const { return vector(m_plan.sets * m_plan.vectors_per_column); }
    Vec product() const { return vector(m_plan.sets * m_plan.vectors_per_column + 1); }
    Vec mask() const { return vector(m_plan.sets * m_plan.vectors_per_column + 2); }

    int y_element_size() const override { return 4; }

    void prologue() override
    {
        m_mask_table = m_builder.newLabel();
        if (m_plan.tail && m_ve.vex())
            m_ve.load(mask(), x86::ptr(m_mask_table));
    }

    void constants() override
    {
        if (!(m_plan.tail && m_ve.vex()))
            return;
        std::uint32_t words[8] = {};
        for (int i = 0; i < tail_lanes(); ++i)
            words[i] = 0xFFFFFFFFu;
        m_builder.align(asmjit::AlignMode::kData, 32);
        m_builder.bind(m_mask_table);
        m_builder.embed(words, sizeof words);
    }

    // Moves of the last vector of a column whose lanes run past the block height: masked under
    // AVX, scalar and pair moves under SSE (which has no masked move).
    void load_tail(const Vec& dst, const x86::Mem& src)
    {
        auto& b = m_builder;
        if (m_ve.vex()) {
            b.vmaskmovps(dst, mask(), src);
            return;
        }
        const x86::Xmm d = dst.xmm(), t = product().xmm();
        switch (tail_lanes()) {
        case 1: b.movss(d, src); break;
        case 2: b.movsd(d, src); break;
        default:
            b.movsd(d, src);
            b.movss(t, x86::Mem(src).cloneAdjusted(8));
            b.movlhps(d, t);
            break;
        }
    }

    void store_tail(const x86::Mem& dst, const Vec& src)
    {
        auto& b = m_builder;
        if (m_ve.vex()) {
            b.vmaskmovps(dst, mask(), src);
            return;
        }
        const x86::Xmm s = src.xmm(), t = product().xmm();
        switch (tail_lanes()) {
        case 1: b.movss(dst, s); break;
        case 2: b.movsd(dst, s); break;
        default:
            b.movlps(dst, s);
            b.movhlps(t, s);
            b.movss(x86::Mem(dst).cloneAdjusted(8), t);
            break;
        }
    }

    void store_vector(int k, const Vec& v)
    {
        if (is_tail(k))
            store_tail(y_at(k), v);
        else if (m_plan.tail)
            m_ve.store_unaligned(y_at(k), v);
        else
            m_ve.store(y_at(k), v);
    }

    void init_accumulators() override
    {
        for (int k = 0; k < m_plan.vectors_per_column; ++k) {
            const Vec acc = accumulator(0, k);
            if (!m_accumulate)
                m_ve.zero(acc);
            else if (is_tail(k))
                load_tail(acc, y_at(k));
            else if (m_plan.tail)
                m_ve.load_unaligned(acc, y_at(k));
            else
                m_ve.load(acc, y_at(k));
        }
        for (int s = 1; s < m_plan.sets; ++s)
            for (int k = 0; k < m_plan.vectors_per_column; ++k)
                m_ve.zero(accumulator(s, k));
    }

    void blocks(int count) override
    {
        const int e = element_size(m_kind);
        for (int i = 0; i < count; ++i) {
            load_column_index(i);
            for (int g = 0; g < m_block_width; ++g) {
                m_ve.broadcast(broadcast(), x_at(g));
                const int set = (m_block_width * i + g) % m_plan.sets;
                for (int k = 0; k < m_plan.vectors_per_column; ++k) {
                    const int element = (g + m_block_width * i) * m_padded_height + m_plan.lanes * k;
                    const x86::Mem w = x86::ptr(x86::rax, element * e);
                    if (m_kind == weight_kind::f16) {
                        m_builder.vcvtph2ps(product(), m_ve.wide() ? x86::xmmword_ptr(x86::rax, element * e)
                                                                   : x86::qword_ptr(x86::rax, element * e));
                        m_ve.multiply_add(accumulator(set, k), broadcast(), product(), product());
                    } else {
                        m_ve.multiply_add(accumulator(set, k), broadcast(), w, product());
                    }
                }
            }
        }
    }

    void store_row() override
    {
        reduce_sets(false);
        for (int k = 0; k < m_plan.vectors_per_column; ++k)
            store_vector(k, accumulator(0, k));
    }

    void zero_row() override
    {
        m_ve.zero(accumulator(0, 0));
        for (int k = 0; k < m_plan.vectors_per_column; ++k)
            store_vector(k, accumulator(0, 0));
    }

    asmjit::Label m_mask_table;
};

// 16-bit fixed-point weights and inputs. Whole vectors are stored without a mask: lanes past
// the block height are overwritten by the next block row, and the output buffers leave room
// for one vector past the end.
class fixed_point_session final : public bspmvm_session {
public:
    using bspmvm_session::bspmvm_session;

private:
    Vec broadcast() const { return vector(m_plan.sets * m_plan.vectors_per_column); }
    Vec product() const { return vector(m_plan.sets * m_plan.vectors_per_column + 1); }

    int y_element_size() const override { return 2; }
    bool uses_rdi_as_scratch() const override { return !m_ve.vex(); }

    void move_to_y(int k, const Vec& v)
    {
        if (m_plan.tail)
            m_ve.store_unaligned(y_at(k), v);
        else
            m_ve.store(y_at(k), v);
    }

    void init_accumulators() override
    {
        for (int k = 0; k < m_plan.vectors_per_column; ++k) {
            const Vec acc = accumulator(0, k);
            if (!m_accumulate)
                m_ve.zero(acc);
            else if (m_plan.tail)
                m_ve.load_unaligned(acc, y_at(k));
            else
                m_ve.load(acc, y_at(k));
        }
        for (int s = 1; s < m_plan.sets; ++s)
            for (int k = 0; k < m_plan.vectors_per_column; ++k)
                m_ve.zero(accumulator(s, k));
    }

    void blocks(int count) override
    {
        const int e = element_size(m_kind);
        for (int i = 0; i < count; ++i) {
            load_column_index(i);
            for (int g = 0; g < m_block_width; ++g) {
                m_ve.broadcast_word(broadcast(), x_at(g), x86::edi);
                const int set = (m_block_width * i + g) % m_plan.sets;
                for (int k = 0; k < m_plan.vectors_per_column; ++k) {
                    const int element = (g + m_block_width * i) * m_padded_height + m_plan.lanes * k;
                    const x86::Mem w = x86::ptr(x86::rax, element * e);
                    const Vec acc = accumulator(set, k);
                    if (m_kind == weight_kind::i16 && !m_ve.vex() && m_padded_height % 8 != 0) {
                        // SSE memory operands must be aligned; columns of 1 x 1 blocks are not.
                        m_ve.load_unaligned(product(), w);
                        m_ve.mulhrs(product(), product(), broadcast());
                    } else if (m_kind == weight_kind::i16) {
                        m_ve.mulhrs(product(), broadcast(), w);
                    } else {
                        m_ve.sign_extend_bytes(product(), w);
                        m_ve.shift_words_left(product(), product(), 8);
                        m_ve.mulhrs(product(), product(), broadcast());
                    }
                    m_ve.adds(acc, acc, product());
                }
            }
        }
    }

    void store_row() override
    {
        reduce_sets(true);
        for (int k = 0; k < m_plan.vectors_per_column; ++k)
            move_to_y(k, accumulator(0, k));
    }

    void zero_row() override
    {
        m_ve.zero(accumulator(0, 0));
        for (int k = 0; k < m_plan.vectors_per_column; ++k)
            move_to_y(k, accumulator(0, 0));
    }
};

// 1 x 1 blocks: a compressed-row matrix, one scalar multiply-add per stored value.
class scalar_session final : public bspmvm_session {
public:
    using bspmvm_session::bspmvm_session;

private:
    const x86::Xmm acc = x86::xmm0, x = x86::xmm1, product = x86::xmm2;

    int y_element_size() const override { return 4; }
    bool vex() const { return m_plan.session_options.avx; }

    void init_accumulators() override
    {
        if (m_accumulate)
            vex() ? m_builder.vmovss(acc, x86::dword_ptr(x86::rdi)) : m_builder.movss(acc, x86::dword_ptr(x86::rdi));
        else
            m_ve.zero(acc);
    }

    void blocks(int count) override
    {
        auto& b = m_builder;
        const bool half = m_kind == weight_kind::f16;
        for (int i = 0; i < count; ++i) {
            b.mov(x86::ebx, x86::dword_ptr(x86::rcx, 4 * i));
            const x86::Mem input = x86::dword_ptr(x86::rsi, x86::rbx, 2);
            const x86::Mem weight = x86::dword_ptr(x86::rax, i * element_size(m_kind));
            vex() ? b.vmovss(x, input) : b.movss(x, input);
            if (half) { // one 16-bit value only: a 4-lane conversion from memory would read past it
                b.vpinsrw(product, product, x86::word_ptr(x86::rax, i * 2), 0);
                b.vcvtph2ps(product, product);
            }
            if (vex() && m_plan.session_options.fma) {
                half ? b.vfmadd231ss(acc, x, product) : b.vfmadd231ss(acc, x, weight);
            } else if (vex()) {
                half ? b.vmulss(product, product, x) : b.vmulss(product, x, weight);
                b.vaddss(acc, acc, product);
            } else {
                b.movaps(product, x);
                b.mulss(product, weight);
                b.addss(acc, product);
            }
        }
    }

    void store_row() override
    {
        vex() ? m_builder.vmovss(x86::dword_ptr(x86::rdi), acc) : m_builder.movss(x86::dword_ptr(x86::rdi), acc);
    }

    void zero_row() override
    {
        m_ve.zero(acc);
        store_row();
    }
};

} // namespace

std::unique_ptr<bspmvm_session> make_bspmvm_session(backend_impl& impl, int padded_height, int block_height,
                                                    int block_width, bool accumulate, weight_kind kind)
{
    const bspmvm_plan plan = plan_bspmvm(impl.options, kind, padded_height, block_height, block_width);
    // Fixed-point rows are stored as whole vectors; accumulating into a block height that is
    // not a whole number of vectors would add into the next block row before it is read.
    if (!plan.fits() || (!is_float(kind) && accumulate && plan.tail))
        return nullptr;
    if (plan.is_scalar())
        return std::make_unique<scalar_session>(impl, plan, padded_height, block_height, block_width, accumulate,
                                                kind);
    if (is_float(kind))
        return std::make_unique<float_session>(impl, plan, padded_height, block_height, block_width, accumulate,
                                               kind);
    return std::make_unique<fixed_point_session>(impl, plan, padded_height, block_height, block_width, accumulate,
                                                 kind);
}

bspmvm_kernel backend_impl::compile_bspmvm(int block_rows, int padded_height, int block_height, int block_width,
                                           const std::int32_t* row_blocks, bool accumulate, weight_kind kind)
{
    auto session = make_bspmvm_session(*this, padded_height, block_height, block_width, accumulate, kind);
    return session ? session->compile(block_rows, row_blocks) : nullptr;
}

} // namespace hnni::jit
