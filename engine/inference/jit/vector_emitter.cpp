/*
 * Chooses, at the moment of emission, between the VEX and the legacy SSE form of each vector
 * operation, using flags fixed at construction. Arithmetic goes through `binary`, which hides the
 * two-operand limit of SSE by copying or swapping sources; the multiply-add fallbacks and the lane
 * reductions are built on top of it. FMA and AVX2 forms are used only where the options allow
 * them, with longer sequences otherwise.
 */
#include "engine/inference/jit/vector_emitter.h"

#include <cassert>

namespace hnni::jit {

namespace x86 = asmjit::x86;
namespace Inst = asmjit::x86::Inst;

namespace {

// `commutative` tells `binary` whether the sources may be swapped when the destination is already
// the second one.
struct op_ids {
    asmjit::InstId sse;
    asmjit::InstId vex;
    bool commutative;
};

} // namespace

// 256-bit registers exist only with VEX, so a wide request without it falls back to 16-byte
// vectors. The emitter is held by plain pointer and must outlive this object.
vector_emitter::vector_emitter(x86::Emitter* emitter, const options& o, bool vex, bool wide)
    : m_emitter(emitter)
    , m_options(o)
    , m_vex(vex)
    , m_wide(wide && vex)
{
}

void vector_emitter::load(const Vec& dst, const Mem& src)
{
    // The aligned move faults at run time unless the address is a multiple of the register size,
    // 16 or 32 bytes.
    m_emitter->emit(m_vex ? Inst::kIdVmovaps : Inst::kIdMovaps, dst, src);
}

void vector_emitter::load_unaligned(const Vec& dst, const Mem& src)
{
    m_emitter->emit(m_vex ? Inst::kIdVmovups : Inst::kIdMovups, dst, src);
}

void vector_emitter::store(const Mem& dst, const Vec& src)
{
    m_emitter->emit(m_vex ? Inst::kIdVmovaps : Inst::kIdMovaps, dst, src);
}

void vector_emitter::store_unaligned(const Mem& dst, const Vec& src)
{
    m_emitter->emit(m_vex ? Inst::kIdVmovups : Inst::kIdMovups, dst, src);
}

void vector_emitter::copy(const Vec& dst, const Vec& src)
{
    // Only register ids are compared, so a move between two widths of the same register is skipped
    // as well.
    if (dst.id() != src.id())
        m_emitter->emit(m_vex ? Inst::kIdVmovaps : Inst::kIdMovaps, dst, src);
}

void vector_emitter::zero(const Vec& dst)
{
    if (m_vex)
        m_emitter->emit(Inst::kIdVxorps, dst, dst, dst);
    else
        m_emitter->emit(Inst::kIdXorps, dst, dst);
}

void vector_emitter::binary(op_kind op, const Vec& dst, const Vec& a, const Operand& b)
{
    // Indexed by `op_kind`, so rows must stay in the enum's order. Min and max are not commutative
    // here because the second operand wins on NaN.
    static constexpr op_ids ids[] = {
        {Inst::kIdAddps, Inst::kIdVaddps, true},
        {Inst::kIdSubps, Inst::kIdVsubps, false},
        {Inst::kIdMulps, Inst::kIdVmulps, true},
        {Inst::kIdDivps, Inst::kIdVdivps, false},
        {Inst::kIdMinps, Inst::kIdVminps, false},
        {Inst::kIdMaxps, Inst::kIdVmaxps, false},
        {Inst::kIdAndps, Inst::kIdVandps, true},
        {Inst::kIdAndnps, Inst::kIdVandnps, false},
        {Inst::kIdOrps, Inst::kIdVorps, true},
        {Inst::kIdPmulhrsw, Inst::kIdVpmulhrsw, true},
        {Inst::kIdPaddsw, Inst::kIdVpaddsw, true},
    };
    const op_ids& id = ids[op];
    if (m_vex) {
        m_emitter->emit(id.vex, dst, a, b);
        return;
    }
    // With dst = b = xmm2 and a = xmm1, copying a first would destroy b. An add is emitted as
    // addps xmm2, xmm1 instead; an operation that depends on order has no such way out.
    const bool b_is_dst = b.isReg() && b.id() == dst.id();
    if (b_is_dst && dst.id() != a.id()) {
        assert(id.commutative && "SSE form would overwrite the second source");
        m_emitter->emit(id.sse, dst, a);
        return;
    }
    copy(dst, a);
    // A memory operand must be 16-byte aligned in this form; the VEX form has no such demand.
    m_emitter->emit(id.sse, dst, b);
}

void vector_emitter::compare(const Vec& dst, const Vec& a, const Operand& b, int predicate)
{
    if (m_vex) {
        m_emitter->emit(Inst::kIdVcmpps, dst, a, b, asmjit::imm(predicate));
        return;
    }
    // Swapping the sources would change the meaning of a less-than, so this overlap is refused
    // outright.
    assert(!(b.isReg() && b.id() == dst.id() && dst.id() != a.id()));
    copy(dst, a);
    m_emitter->emit(Inst::kIdCmpps, dst, b, asmjit::imm(predicate));
}

void vector_emitter::reciprocal(const Vec& dst, const Operand& src)
{
    // The instruction gives only about 12 correct bits; callers needing more must refine the
    // result.
    m_emitter->emit(m_vex ? Inst::kIdVrcpps : Inst::kIdRcpps, dst, src);
}

// FMA rounds once and the fallback twice, so the last bits can differ between levels. `scratch`
// must not be `acc`, or the fallback loses the running total.
void vector_emitter::multiply_add(const Vec& acc, const Vec& a, const Operand& b, const Vec& scratch)
{
    if (m_vex && m_options.fma) {
        m_emitter->emit(Inst::kIdVfmadd231ps, acc, a, b);
        return;
    }
    mul(scratch, a, b);
    add(acc, acc, scratch);
}

void vector_emitter::multiply_add_into(const Vec& dst, const Vec& a, const Operand& b)
{
    if (m_vex && m_options.fma) {
        m_emitter->emit(Inst::kIdVfmadd213ps, dst, a, b);
        return;
    }
    // `dst` is overwritten before `b` is read, so `b` must not be `dst`. With dst = 3, a = 2 and b
    // = 1 the result is 7.
    mul(dst, dst, a);
    add(dst, dst, b);
}

void vector_emitter::broadcast(const Vec& dst, const Mem& src)
{
    // Works on a copy, since the operand may carry a full vector's size while just 4 bytes are to
    // be read.
    Mem scalar = src;
    scalar.setSize(4);
    if (m_vex) {
        m_emitter->emit(Inst::kIdVbroadcastss, dst, scalar);
        return;
    }
    m_emitter->emit(Inst::kIdMovss, dst, scalar);
    m_emitter->emit(Inst::kIdShufps, dst, dst, asmjit::imm(0));
}

void vector_emitter::broadcast(const Vec& dst, const x86::Xmm& scalar)
{
    if (m_vex && m_options.avx2) {
        m_emitter->emit(Inst::kIdVbroadcastss, dst, scalar);
        return;
    }
    if (m_vex) {
        // Plain AVX can broadcast only from memory, so the low half is filled by a shuffle and
        // then duplicated into the upper half.
        m_emitter->emit(Inst::kIdVshufps, dst.xmm(), scalar, scalar, asmjit::imm(0));
        if (m_wide)
            m_emitter->emit(Inst::kIdVinsertf128, dst, dst, dst.xmm(), asmjit::imm(1));
        return;
    }
    copy(dst, scalar);
    m_emitter->emit(Inst::kIdShufps, dst, dst, asmjit::imm(0));
}

// Folds the vector onto permuted copies of itself. Summing 1, 2, 3, 4 with neighbours swapped
// gives 3, 3, 7, 7, and swapping pairs then gives 10 everywhere. The permutes stay within 128
// bits, so wide registers need a third fold across halves. `scratch` must differ from `v`.
void vector_emitter::spread(op_kind op, const Vec& v, const Vec& scratch)
{
    if (m_vex) {
        m_emitter->emit(Inst::kIdVpermilps, scratch, v, asmjit::imm(0xB1));
        binary(op, v, v, scratch);
        m_emitter->emit(Inst::kIdVpermilps, scratch, v, asmjit::imm(0x4E));
        binary(op, v, v, scratch);
        if (m_wide) {
            m_emitter->emit(Inst::kIdVperm2f128, scratch, v, v, asmjit::imm(1));
            binary(op, v, v, scratch);
        }
        return;
    }
    copy(scratch, v);
    // SSE folds pairs first and neighbours second, so a float sum may round differently from the
    // VEX path.
    m_emitter->emit(Inst::kIdShufps, scratch, scratch, asmjit::imm(0x4E));
    binary(op, v, v, scratch);
    copy(scratch, v);
    m_emitter->emit(Inst::kIdShufps, scratch, scratch, asmjit::imm(0xB1));
    binary(op, v, v, scratch);
}

void vector_emitter::broadcast_word(const Vec& dst, const Mem& src, const x86::Gp& scratch32)
{
    Mem word = src;
    word.setSize(2);
    if (m_vex && m_options.avx2) {
        m_emitter->emit(Inst::kIdVpbroadcastw, dst, word);
        return;
    }
    m_emitter->emit(Inst::kIdMovzx, scratch32, word);
    if (m_vex) {
        m_emitter->emit(Inst::kIdVmovd, dst.xmm(), scratch32);
        // 0xE0 copies word 0 into word 1, turning 0x1234 into 0x12341234, and the next shuffle
        // repeats that doubleword. This path fills eight words and clears any upper half.
        m_emitter->emit(Inst::kIdVpshuflw, dst.xmm(), dst.xmm(), asmjit::imm(0xE0));
        m_emitter->emit(Inst::kIdVpshufd, dst.xmm(), dst.xmm(), asmjit::imm(0));
        return;
    }
    m_emitter->emit(Inst::kIdMovd, dst, scratch32);
    m_emitter->emit(Inst::kIdPshuflw, dst, dst, asmjit::imm(0xE0));
    m_emitter->emit(Inst::kIdPshufd, dst, dst, asmjit::imm(0));
}

void vector_emitter::sign_extend_bytes(const Vec& dst, const Mem& src)
{
    Mem bytes = src;
    // Each byte widens to two, so the source is half the register size.
    bytes.setSize(m_wide ? 16 : 8);
    m_emitter->emit(m_vex ? Inst::kIdVpmovsxbw : Inst::kIdPmovsxbw, dst, bytes);
}

// Bits shifted out are lost without saturation. A sign-extended byte shifted by 8 still fits: -3
// becomes -768.
void vector_emitter::shift_words_left(const Vec& dst, const Vec& src, int bits)
{
    if (m_vex) {
        m_emitter->emit(Inst::kIdVpsllw, dst, src, asmjit::imm(bits));
        return;
    }
    copy(dst, src);
    m_emitter->emit(Inst::kIdPsllw, dst, asmjit::imm(bits));
}

} // namespace hnni::jit
