/*
 * Emits the row steps for single-element float and half blocks, replacing the vector versions, so
 * the vector hooks of the base class are not reached. One accumulator runs through a whole row: it
 * starts from y or zero, gains one product per stored value and is written back as a single float.
 */
#include "engine/inference/jit/bspmvm_session.h"

namespace hnni::jit {

namespace x86 = asmjit::x86;

namespace {

// 1 x 1 blocks: a compressed-row matrix, one scalar multiply-add per stored value.
class scalar_session final : public bspmvm_session {
public:
    using bspmvm_session::bspmvm_session;

private:
    // Fixed registers, matching the scalar plan of one accumulator and two scratch registers.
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

    // The scalar plan has an unroll of 1, so the row loop asks for one value per pass and advances
    // the pointers itself.
    void blocks(int count) override
    {
        auto& b = m_builder;
        const bool half = m_kind == weight_kind::f16;
        for (int i = 0; i < count; ++i) {
            // Writing ebx clears the upper half of rbx, so the index can be used directly in a
            // 64-bit address, scaled by four bytes per float.
            b.mov(x86::ebx, x86::dword_ptr(x86::rcx, 4 * i));
            const x86::Mem input = x86::dword_ptr(x86::rsi, x86::rbx, 2);
            const x86::Mem weight = x86::dword_ptr(x86::rax, i * element_size(m_kind));
            vex() ? b.vmovss(x, input) : b.movss(x, input);
            if (half) { // one 16-bit value only: a 4-lane conversion from memory would read past it
                // Only lane 0 is replaced; the conversion also processes stale lanes, but the
                // scalar arithmetic below reads lane 0 alone.
                b.vpinsrw(product, product, x86::word_ptr(x86::rax, i * 2), 0);
                b.vcvtph2ps(product, product);
            }
            if (vex() && m_plan.session_options.fma) {
                half ? b.vfmadd231ss(acc, x, product) : b.vfmadd231ss(acc, x, weight);
            } else if (vex()) {
                half ? b.vmulss(product, product, x) : b.vmulss(product, x, weight);
                b.vaddss(acc, acc, product);
            } else {
                // The SSE multiply overwrites its first operand, hence the copy into product.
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

    // Runs inline between row calls, where the accumulator holds nothing live because each row
    // subroutine initialises it again.
    void zero_row() override
    {
        m_ve.zero(acc);
        store_row();
    }
};

} // namespace

std::unique_ptr<bspmvm_session> make_scalar_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height,
    int block_height, int block_width, bool accumulate, weight_kind kind)
{
    return std::make_unique<scalar_session>(impl, plan, padded_height, block_height, block_width, accumulate, kind);
}

} // namespace hnni::jit
