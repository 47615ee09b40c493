#include "engine/inference/jit/bspmvm_session.h"

namespace hnni::jit {

namespace x86 = asmjit::x86;

namespace {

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

    // Whole vectors, unaligned when the block height is not a whole number of them.
    void store_y(int k, const Vec& v) override
    {
        if (m_plan.tail)
            m_ve.store_unaligned(y_at(k), v);
        else
            m_ve.store(y_at(k), v);
    }

    void load_y(int k, const Vec& v) override
    {
        if (m_plan.tail)
            m_ve.load_unaligned(v, y_at(k));
        else
            m_ve.load(v, y_at(k));
    }

    void broadcast_input(int g) override { m_ve.broadcast_word(broadcast(), x_at(g), x86::edi); }

    void multiply_accumulate(const Vec& acc, const x86::Mem& w) override
    {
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
};

} // namespace

std::unique_ptr<bspmvm_session> make_fixed_point_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height,
    int block_height, int block_width, bool accumulate, weight_kind kind)
{
    return std::make_unique<fixed_point_session>(
        impl, plan, padded_height, block_height, block_width, accumulate, kind);
}

} // namespace hnni::jit
