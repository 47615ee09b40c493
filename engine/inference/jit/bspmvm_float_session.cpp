/*
 * Supplies the vector moves and multiply-adds that the shared row code needs for float and half
 * weights. The mask is loaded once before the first row, from a table emitted behind the code, and
 * its register must survive every row subroutine. The row steps then read y, broadcast one input
 * at a time, add weight products into the accumulators and write y back. Tail moves keep accesses
 * to y inside the block height.
 */
#include "engine/inference/jit/bspmvm_session.h"

namespace hnni::jit {

namespace x86 = asmjit::x86;

namespace {

// Float and half weights, blocks taller or wider than one element.
class float_session final : public bspmvm_session {
public:
    using bspmvm_session::bspmvm_session;

private:
    int tail_lanes() const { return m_block_height % m_plan.lanes; }
    bool is_tail(int k) const { return m_plan.tail && k == m_plan.vectors_per_column - 1; }
    Vec broadcast() const { return vector(m_plan.sets * m_plan.vectors_per_column); }
    // Free outside multiply_accumulate, so the SSE tail moves borrow it as their temporary.
    Vec product() const { return vector(m_plan.sets * m_plan.vectors_per_column + 1); }
    Vec mask() const { return vector(m_plan.sets * m_plan.vectors_per_column + 2); }

    int y_element_size() const override { return 4; }

    void prologue() override
    {
        // The label is made even when no table is needed; constants() binds it in exactly the case
        // where the load below refers to it.
        m_mask_table = m_builder.newLabel();
        if (m_plan.tail && m_ve.vex())
            m_ve.load(mask(), x86::ptr(m_mask_table));
    }

    void constants() override
    {
        if (!(m_plan.tail && m_ve.vex()))
            return;
        // One full-width word per AVX lane. A block height of 12 leaves 12 % 8 = 4 tail lanes, so
        // words 0 to 3 are all ones and 4 to 7 stay zero.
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
        // Three lanes: the pair fills lanes 0 and 1, the single at byte 8 goes through the
        // temporary into lane 2, and lane 3 becomes zero.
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
        // Mirror of the load: the low pair is stored directly, then lane 2 is brought down into
        // the temporary and stored at byte 8.
        default:
            b.movlps(dst, s);
            b.movhlps(t, s);
            b.movss(x86::Mem(dst).cloneAdjusted(8), t);
            break;
        }
    }

    void store_y(int k, const Vec& v) override
    {
        // With a tail, block rows start at multiples of a height that is not whole vectors, so
        // even the full vectors of a column may be unaligned.
        if (is_tail(k))
            store_tail(y_at(k), v);
        else if (m_plan.tail)
            m_ve.store_unaligned(y_at(k), v);
        else
            m_ve.store(y_at(k), v);
    }

    void load_y(int k, const Vec& v) override
    {
        if (is_tail(k))
            load_tail(v, y_at(k));
        else if (m_plan.tail)
            m_ve.load_unaligned(v, y_at(k));
        else
            m_ve.load(v, y_at(k));
    }

    void broadcast_input(int g) override { m_ve.broadcast(broadcast(), x_at(g)); }

    void multiply_accumulate(const Vec& acc, const x86::Mem& w) override
    {
        if (m_kind == weight_kind::f16) {
            x86::Mem halves = w;
            // Half weights take two bytes a lane, so eight lanes read 16 bytes and four lanes read
            // 8.
            halves.setSize(m_ve.wide() ? 16 : 8);
            m_builder.vcvtph2ps(product(), halves);
            m_ve.multiply_add(acc, broadcast(), product(), product());
        } else {
            m_ve.multiply_add(acc, broadcast(), w, product());
        }
    }

    asmjit::Label m_mask_table;
};

} // namespace

std::unique_ptr<bspmvm_session> make_float_session(backend_impl& impl, const bspmvm_plan& plan, int padded_height,
    int block_height, int block_width, bool accumulate, weight_kind kind)
{
    return std::make_unique<float_session>(impl, plan, padded_height, block_height, block_width, accumulate, kind);
}

} // namespace hnni::jit
