#pragma once
// Emits packed single-precision and 16-bit integer arithmetic in the encoding the options
// allow: three-operand VEX forms when AVX may be used, else the two-operand SSE forms with a
// copy where the first source must survive. Works on any x86 emitter (compiler, builder).

#include "engine/inference/jit/options.h"

#include <asmjit/x86.h>

namespace hnni::jit {

class vector_emitter {
public:
    using Vec = asmjit::x86::Vec;
    using Mem = asmjit::x86::Mem;
    using Operand = asmjit::Operand;

    // vex: VEX encodings may be used; wide: registers are 256 bits (needs vex).
    vector_emitter(asmjit::x86::Emitter* emitter, const options& o, bool vex, bool wide);

    bool vex() const { return m_vex; }
    bool wide() const { return m_wide; }
    int vector_bytes() const { return m_wide ? 32 : 16; }
    int float_lanes() const { return vector_bytes() / 4; }
    const options& opts() const { return m_options; }
    asmjit::x86::Emitter* raw() const { return m_emitter; }

    void load(const Vec& dst, const Mem& src); // aligned
    void load_unaligned(const Vec& dst, const Mem& src);
    void store(const Mem& dst, const Vec& src); // aligned
    void store_unaligned(const Mem& dst, const Vec& src);
    void copy(const Vec& dst, const Vec& src);
    void zero(const Vec& dst);

    // dst = a op b; b is a register or memory. Under SSE, dst may equal a but not b.
    void add(const Vec& dst, const Vec& a, const Operand& b) { binary(kAdd, dst, a, b); }
    void sub(const Vec& dst, const Vec& a, const Operand& b) { binary(kSub, dst, a, b); }
    void mul(const Vec& dst, const Vec& a, const Operand& b) { binary(kMul, dst, a, b); }
    void div(const Vec& dst, const Vec& a, const Operand& b) { binary(kDiv, dst, a, b); }
    // The result is b whenever either operand is NaN (the processor's rule).
    void min(const Vec& dst, const Vec& a, const Operand& b) { binary(kMin, dst, a, b); }
    void max(const Vec& dst, const Vec& a, const Operand& b) { binary(kMax, dst, a, b); }
    void bit_and(const Vec& dst, const Vec& a, const Operand& b) { binary(kAnd, dst, a, b); }
    void bit_and_not(const Vec& dst, const Vec& a, const Operand& b) { binary(kAndNot, dst, a, b); } // ~a & b
    void bit_or(const Vec& dst, const Vec& a, const Operand& b) { binary(kOr, dst, a, b); }
    // Predicates of compare (the instruction's immediate): lanes become all ones where true.
    static constexpr int kCompareLess = 1;
    static constexpr int kCompareNotLess = 5;
    void compare(const Vec& dst, const Vec& a, const Operand& b, int predicate);
    void reciprocal(const Vec& dst, const Operand& src);

    // acc += a * b: one fused operation with FMA, else a multiply into `scratch` and an add.
    void multiply_add(const Vec& acc, const Vec& a, const Operand& b, const Vec& scratch);
    // dst = dst * a + b.
    void multiply_add_into(const Vec& dst, const Vec& a, const Operand& b);

    // Every lane = the float at `src` / the low float of `scalar`.
    void broadcast(const Vec& dst, const Mem& src);
    void broadcast(const Vec& dst, const asmjit::x86::Xmm& scalar);
    // Every lane = the maximum (or sum) of all lanes of `v`; `scratch` is clobbered.
    void spread_max(const Vec& v, const Vec& scratch) { spread(kMax, v, scratch); }
    void spread_sum(const Vec& v, const Vec& scratch) { spread(kAdd, v, scratch); }

    // 16-bit fixed point: acc = saturate(acc + round(a * b >> 15)).
    void mulhrs(const Vec& dst, const Vec& a, const Operand& b) { binary(kMulhrs, dst, a, b); }
    void adds(const Vec& dst, const Vec& a, const Operand& b) { binary(kAdds, dst, a, b); }
    void broadcast_word(const Vec& dst, const Mem& src, const asmjit::x86::Gp& scratch32);
    void sign_extend_bytes(const Vec& dst, const Mem& src); // 8-bit lanes to 16-bit
    void shift_words_left(const Vec& dst, const Vec& src, int bits);

private:
    enum op_kind { kAdd, kSub, kMul, kDiv, kMin, kMax, kAnd, kAndNot, kOr, kMulhrs, kAdds };
    void binary(op_kind op, const Vec& dst, const Vec& a, const Operand& b);
    void spread(op_kind op, const Vec& v, const Vec& scratch);

    asmjit::x86::Emitter* m_emitter;
    options m_options;
    bool m_vex;
    bool m_wide;
};

} // namespace hnni::jit
