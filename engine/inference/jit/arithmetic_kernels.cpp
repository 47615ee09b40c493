// Vector arithmetic kernels: one load, one operation and one store per register, unrolled for
// n. Each register is read before it is written, so the destination may be a source.

#include "engine/inference/jit/compiler_kernel.h"

namespace hnni::jit {

namespace x86 = asmjit::x86;
using asmjit::CallConvId;
using asmjit::FuncSignatureT;

namespace {

enum class operation { add, mul };

// The second operand is read straight from memory, so the callers need just one vector register.
// The choice of operation is made while generating and leaves no branch in the kernel.
void apply(vector_emitter& ve, operation op, const x86::Vec& dst, const x86::Vec& a, const x86::Mem& b)
{
    if (op == operation::add)
        ve.add(dst, a, b);
    else
        ve.mul(dst, a, b);
}

// dst[i] = dst[i] op src[i]
unary_kernel compile_in_place(backend_impl& impl, int n, operation op)
{
    compiler_kernel k(impl, impl.options.avx, impl.options.avx);
    auto* func = k.cc.addFunc(FuncSignatureT<void, float*, const float*>(CallConvId::kHost));
    x86::Gp vdst = k.cc.newIntPtr("vdst");
    x86::Gp vsrc1 = k.cc.newIntPtr("vsrc1");
    func->setArg(0, vdst);
    func->setArg(1, vsrc1);
    x86::Vec t = k.new_vector();
    // This loop runs in the generator, not in the kernel: the emitted code is a straight run of
    // load, operate and store with fixed offsets. The size is therefore baked in, and a kernel
    // must not be used for a vector of another n.
    for (int i = 0, count = whole_registers(n, k.ve.float_lanes()); i < count; ++i) {
        const int o = i * k.ve.vector_bytes();
        k.ve.load(t, x86::ptr(vdst, o));
        apply(k.ve, op, t, t, x86::ptr(vsrc1, o));
        k.ve.store(x86::ptr(vdst, o), t);
    }
    return k.finish<unary_kernel>();
}

// dst[i] = src1[i] op src2[i]
binary_kernel compile_two_sources(backend_impl& impl, int n, operation op)
{
    compiler_kernel k(impl, impl.options.avx, impl.options.avx);
    auto* func = k.cc.addFunc(FuncSignatureT<void, float*, const float*, const float*>(CallConvId::kHost));
    x86::Gp vdst = k.cc.newIntPtr("vdst");
    x86::Gp vsrc1 = k.cc.newIntPtr("vsrc1");
    x86::Gp vsrc2 = k.cc.newIntPtr("vsrc2");
    func->setArg(0, vdst);
    func->setArg(1, vsrc1);
    func->setArg(2, vsrc2);
    x86::Vec t = k.new_vector();
    for (int i = 0, count = whole_registers(n, k.ve.float_lanes()); i < count; ++i) {
        // Byte offset of register i; with 32-byte registers the third one, i = 2, starts at byte
        // 64, which is float 16.
        const int o = i * k.ve.vector_bytes();
        k.ve.load(t, x86::ptr(vsrc1, o));
        apply(k.ve, op, t, t, x86::ptr(vsrc2, o));
        k.ve.store(x86::ptr(vdst, o), t);
    }
    return k.finish<binary_kernel>();
}

// dst[i] = src[i] * param, or dst[i] += src[i] * param
scalar_kernel compile_scaled(backend_impl& impl, int n, bool accumulate)
{
    // One generator serves both scaling kernels; accumulate is decided here and costs nothing when
    // the kernel runs.
    compiler_kernel k(impl, impl.options.avx, impl.options.avx);
    auto* func = k.cc.addFunc(FuncSignatureT<void, float*, const float*, float>(CallConvId::kHost));
    x86::Gp vdst = k.cc.newIntPtr("vdst");
    x86::Gp vsrc1 = k.cc.newIntPtr("vsrc1");
    x86::Xmm param = k.cc.newXmmSs("param");
    func->setArg(0, vdst);
    func->setArg(1, vsrc1);
    func->setArg(2, param);
    const int count = whole_registers(n, k.ve.float_lanes());
    // With nothing to process, the broadcast is left out too and the kernel has an empty body.
    if (count > 0) {
        x86::Vec p = k.new_vector(), t = k.new_vector();
        // The factor arrives in the low lane of an xmm register. It is spread over the lanes once,
        // ahead of the unrolled part, because each step multiplies a full register by it.
        k.ve.broadcast(p, param);
        for (int i = 0; i < count; ++i) {
            const int o = i * k.ve.vector_bytes();
            k.ve.load(t, x86::ptr(vsrc1, o));
            // The accumulating form computes t = t * p + dst, reading the old destination from
            // memory before the store below replaces it.
            if (accumulate)
                k.ve.multiply_add_into(t, p, x86::ptr(vdst, o));
            else
                k.ve.mul(t, t, p);
            k.ve.store(x86::ptr(vdst, o), t);
        }
    }
    return k.finish<scalar_kernel>();
}

} // namespace

// The compile functions from here on only pick the generator and its operation. The fetch
// functions of backend_impl call them and cache the result by n.
unary_kernel backend_impl::compile_add_to(int n)
{
    return compile_in_place(*this, n, operation::add);
}
binary_kernel backend_impl::compile_add(int n)
{
    return compile_two_sources(*this, n, operation::add);
}
unary_kernel backend_impl::compile_mul_to(int n)
{
    return compile_in_place(*this, n, operation::mul);
}
binary_kernel backend_impl::compile_mul(int n)
{
    return compile_two_sources(*this, n, operation::mul);
}
scalar_kernel backend_impl::compile_scale(int n)
{
    return compile_scaled(*this, n, false);
}
// The true flag selects the form that adds to the destination; compile_scale passes false and
// overwrites it.
scalar_kernel backend_impl::compile_scale_add_to(int n)
{
    return compile_scaled(*this, n, true);
}

} // namespace hnni::jit
