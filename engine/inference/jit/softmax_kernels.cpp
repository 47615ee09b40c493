// Softmax kernels. exp(x - max) is a fixed polynomial raised to the 16th power and the
// normalisation uses the approximate reciprocal; lanes past n are written as 0 and never
// reach the maximum or the sums.

#include "engine/inference/jit/compiler_kernel.h"

#include <bit>

namespace hnni::jit {

namespace x86 = asmjit::x86;
using asmjit::CallConvId;
using asmjit::FuncSignatureT;

namespace {

constexpr float kLowest = -1e20f;

struct softmax_emitter {
    compiler_kernel& k;
    x86::Gp vdst, vsrc;
    int count = 0; // registers
    int tail = 0; // valid lanes of the last register, 0 when it is full
    x86::Mem lane_mask, tail_fill;

    softmax_emitter(compiler_kernel& kernel, x86::Gp dst, x86::Gp src, int n)
        : k(kernel)
        , vdst(dst)
        , vsrc(src)
    {
        const int lanes = k.ve.float_lanes();
        count = whole_registers(n, lanes);
        tail = n > 0 ? n % lanes : 0;
        std::uint32_t mask[8] = {}, fill[8] = {};
        for (int i = 0; i < 8; ++i) {
            mask[i] = i < tail ? 0xFFFFFFFFu : 0u;
            fill[i] = i < tail ? 0u : std::bit_cast<std::uint32_t>(kLowest);
        }
        lane_mask = k.constant_lanes(mask);
        tail_fill = k.constant_lanes(fill);
    }

    bool is_tail(int j) const { return tail != 0 && j == count - 1; }
    x86::Mem at(const x86::Gp& base, int j) const { return x86::ptr(base, j * k.ve.vector_bytes()); }

    // Largest of `count` registers at `base`, spread to every lane of m0. A tail register
    // has its lanes past n replaced by the lowest value first.
    void maximum(const x86::Gp& base, const x86::Vec& m0, const x86::Vec& m1, const x86::Vec& t)
    {
        auto& ve = k.ve;
        for (int j = 0; j < count; ++j) {
            const x86::Vec& m = j % 2 == 0 ? m0 : m1;
            if (is_tail(j)) {
                ve.load(t, at(base, j));
                ve.bit_and(t, t, lane_mask);
                ve.add(t, t, tail_fill);
                ve.max(m0, m0, t);
            } else {
                ve.max(m, m, at(base, j));
            }
        }
        ve.max(m0, m0, m1);
        ve.spread_max(m0, t);
    }
};

template <typename Kernel> Kernel compile_softmax_kernel(backend_impl& impl, int n, bool pruned)
{
    compiler_kernel k(impl, impl.options.avx, impl.options.avx);
    asmjit::FuncNode* func = pruned
        ? k.cc.addFunc(FuncSignatureT<float, float*, const float*, float>(CallConvId::kHost))
        : k.cc.addFunc(FuncSignatureT<void, float*, const float*>(CallConvId::kHost));
    x86::Gp vdst = k.cc.newIntPtr("vdst");
    x86::Gp vsrc = k.cc.newIntPtr("vsrc");
    func->setArg(0, vdst);
    func->setArg(1, vsrc);
    x86::Xmm clip;
    if (pruned) {
        clip = k.cc.newXmmSs("clip");
        func->setArg(2, clip);
    }

    auto& ve = k.ve;
    softmax_emitter s(k, vdst, vsrc, n);
    x86::Vec m0 = k.new_constant(kLowest), m1 = k.new_constant(kLowest);
    x86::Vec t = k.new_vector(), p = k.new_vector(), s0 = k.new_vector(), s1 = k.new_vector();
    x86::Vec r = k.new_vector();
    x86::Vec c0 = k.new_constant_bits(0xBD7F964Eu), c1 = k.new_constant_bits(0x3AEC595Au);
    x86::Vec twelve = k.new_constant(12.0f), one = k.new_constant(1.0f);

    // Pass 1: the maximum of the inputs.
    s.maximum(vsrc, m0, m1, t);

    // Pass 2: exponentials and their sum.
    ve.zero(s0);
    ve.zero(s1);
    for (int j = 0; j < s.count; ++j) {
        ve.sub(t, m0, s.at(vsrc, j));
        ve.min(t, t, twelve);
        ve.copy(p, c1);
        ve.multiply_add_into(p, t, c0);
        ve.multiply_add_into(p, t, one);
        for (int square = 0; square < 4; ++square)
            ve.mul(p, p, p);
        if (s.is_tail(j))
            ve.bit_and(p, p, s.lane_mask);
        ve.store(s.at(vdst, j), p);
        ve.add(j % 2 == 0 ? s0 : s1, j % 2 == 0 ? s0 : s1, p);
    }

    // Pass 3: normalisation.
    ve.add(s0, s0, s1);
    ve.spread_sum(s0, t);
    ve.reciprocal(r, s0);
    for (int j = 0; j < s.count; ++j) {
        ve.mul(p, r, s.at(vdst, j));
        ve.store(s.at(vdst, j), p);
    }

    if (pruned) {
        // Keep the entries not below clip times the largest output and return their sum.
        x86::Vec q0 = k.new_constant(kLowest), q1 = k.new_constant(kLowest), h = k.new_vector();
        s.maximum(vdst, q0, q1, t);
        ve.broadcast(h, clip);
        ve.mul(h, h, q0);
        ve.zero(s0);
        ve.zero(s1);
        for (int j = 0; j < s.count; ++j) {
            ve.load(p, s.at(vdst, j));
            ve.compare(t, p, h, vector_emitter::kCompareNotLess);
            ve.bit_and(p, p, t);
            ve.store(s.at(vdst, j), p);
            ve.add(j % 2 == 0 ? s0 : s1, j % 2 == 0 ? s0 : s1, p);
        }
        ve.add(s0, s0, s1);
        ve.spread_sum(s0, t);
        x86::Xmm ret = k.cc.newXmmSs("ret");
        k.cc.emit(ve.vex() ? x86::Inst::kIdVmovaps : x86::Inst::kIdMovaps, ret, s0.xmm());
        if (ve.wide())
            k.cc.vzeroupper();
        k.cc.ret(ret);
        k.cc.endFunc();
        return k.code.finish_as<Kernel>(k.cc, k.opts);
    }
    return k.finish<Kernel>();
}

} // namespace

unary_kernel backend_impl::compile_softmax(int n)
{
    return compile_softmax_kernel<unary_kernel>(*this, n, false);
}

softmax_pruned_kernel backend_impl::compile_softmax_pruned(int n)
{
    return compile_softmax_kernel<softmax_pruned_kernel>(*this, n, true);
}

} // namespace hnni::jit
