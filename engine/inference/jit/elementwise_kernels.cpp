// Activation and conversion kernels: one straight pass over whole registers, unrolled for n.

#include "engine/inference/jit/compiler_kernel.h"

namespace hnni::jit {

namespace x86 = asmjit::x86;

namespace {

// Beyond this magnitude tanh is 1 in single precision, and the polynomial below squared
// would overflow to infinity and give NaN.
constexpr float kTanhInputBound = 20.0f;

} // namespace

unary_kernel backend_impl::compile_sigmoid_tanh(int n, bool tanh)
{
    // Float operations need only AVX for 256-bit registers, so that one option decides both the
    // encoding and the width.
    compiler_kernel k(*this, options.avx, options.avx);
    auto [vdst, vsrc] = k.begin_function<float*, const float*>();

    auto& ve = k.ve;
    // Rounded up to whole registers: with 8 lanes, n = 9 reads and writes 16 floats, so both
    // buffers need room past n.
    const int count = whole_registers(n, ve.float_lanes());
    if (count > 0) {
        x86::Vec mask = k.new_constant_bits(0x7FFFFFFFu);
        x86::Vec one = k.new_constant(1.0f);
        x86::Vec c1 = k.new_constant_bits(tanh ? 0x3F7BFBBDu : 0x3EFBFC65u);
        x86::Vec c2 = k.new_constant_bits(tanh ? 0x3F198F1Du : 0x3E194AF5u);
        x86::Vec c3 = k.new_constant_bits(tanh ? 0x3E060807u : 0x3C060568u);
        x86::Vec bound = tanh ? k.new_constant(kTanhInputBound) : x86::Vec();
        x86::Vec zero = k.new_vector();
        ve.zero(zero);
        x86::Vec x = k.new_vector(), a = k.new_vector(), y = k.new_vector(), z = k.new_vector();
        x86::Vec m = k.new_vector();

        for (int i = 0; i < count; ++i) {
            const int offset = i * ve.vector_bytes();
            ve.load(x, x86::ptr(vsrc, offset));
            ve.bit_and(a, x, mask);
            if (tanh) {
                ve.min(y, bound, a); // a NaN input stays NaN
                ve.copy(a, y);
            }
            // Horner steps build z = 1 + c1 * a + c2 * a^2 + c3 * a^4 from the magnitude a. z
            // approximates e^a in the tanh kernel and e^(a/2) in the sigmoid kernel.
            ve.mul(y, a, a);
            ve.copy(z, c3);
            ve.multiply_add_into(z, y, c2);
            ve.multiply_add_into(z, a, c1);
            ve.multiply_add_into(z, a, one);
            ve.reciprocal(y, z);
            // Working on the magnitude and choosing between z and 1/z by the sign of x keeps the
            // polynomial on arguments of zero or more. The selection leaves e^x for tanh and
            // e^(-x/2) for sigmoid, which is why the two compares are opposites.
            ve.compare(m, x, zero, tanh ? vector_emitter::kCompareNotLess : vector_emitter::kCompareLess);
            ve.bit_and(z, z, m);
            ve.bit_and_not(m, m, y);
            ve.bit_or(z, z, m);
            // Squaring gives e^(2x) or e^(-x), and the result is (z - 1) / (z + 1) or 1 / (1 + z).
            // For x = 0, z is 1, which works out to 0 for tanh and one half for sigmoid.
            ve.mul(z, z, z);
            if (tanh) {
                ve.sub(y, z, one);
                ve.add(z, z, one);
                ve.div(y, y, z);
            } else {
                ve.add(z, z, one);
                ve.reciprocal(y, z);
            }
            ve.store(x86::ptr(vdst, offset), y);
        }
    }
    return k.finish<unary_kernel>();
}

unary_kernel backend_impl::compile_relu(int n)
{
    compiler_kernel k(*this, options.avx, options.avx);
    auto [vdst, vsrc] = k.begin_function<float*, const float*>();

    auto& ve = k.ve;
    const int count = whole_registers(n, ve.float_lanes());
    if (count > 0) {
        x86::Vec zero = k.new_vector();
        x86::Vec result = k.new_vector();
        ve.zero(zero);
        for (int i = 0; i < count; ++i) {
            const int offset = i * ve.vector_bytes();
            // The maximum returns its second operand for NaN and for equal zeros: NaN and -0.0 pass.
            ve.max(result, zero, x86::ptr(vsrc, offset));
            ve.store(x86::ptr(vdst, offset), result);
        }
    }
    return k.finish<unary_kernel>();
}

// Splits x into a negative part m and a positive part, then adds slope * m to the positive part
// without a branch: with slope 0.1, x = -2 gives 0 + 0.1 * -2 = -0.2 and x = 3 gives 3 + 0 = 3.
scalar_kernel backend_impl::compile_leaky_relu(int n)
{
    compiler_kernel k(*this, options.avx, options.avx);
    auto [vdst, vsrc, slope_arg] = k.begin_function<float*, const float*, float>();

    auto& ve = k.ve;
    const int count = whole_registers(n, ve.float_lanes());
    if (count > 0) {
        x86::Vec zero = k.new_vector(), slope = k.new_vector();
        x86::Vec x = k.new_vector(), m = k.new_vector(), scratch = k.new_vector();
        ve.zero(zero);
        ve.broadcast(slope, slope_arg);
        for (int i = 0; i < count; ++i) {
            const int offset = i * ve.vector_bytes();
            ve.load(x, x86::ptr(vsrc, offset));
            ve.compare(m, x, zero, vector_emitter::kCompareLess);
            // Has to come before the maximum, which overwrites x.
            ve.bit_and(m, m, x);
            ve.max(x, x, zero);
            ve.multiply_add(x, m, slope, scratch);
            ve.store(x86::ptr(vdst, offset), x);
        }
    }
    return k.finish<scalar_kernel>();
}

half_to_float_kernel backend_impl::compile_half_to_float(int n)
{
    if (!options.f16c)
        return nullptr;
    // The conversion instruction has no legacy SSE form, so this kernel is built wide whatever
    // options.avx says; if AVX is not allowed, finish refuses the code and returns null.
    compiler_kernel k(*this, true, true);
    auto [vdst, vsrc] = k.begin_function<float*, const void*>();

    const int count = whole_registers(n, 8);
    x86::Ymm value = k.cc.newYmm();
    for (int i = 0; i < count; ++i) {
        k.cc.vcvtph2ps(value, x86::xmmword_ptr(vsrc, i * 16));
        k.ve.store(x86::ptr(vdst, i * 32), value);
    }
    return k.finish<half_to_float_kernel>();
}

quantize_kernel backend_impl::compile_quantize(int n)
{
    // Packing and permuting integers in 256-bit registers needs AVX2, so AVX alone gives the VEX
    // encoding with 128-bit registers.
    const bool wide = options.avx && options.avx2;
    compiler_kernel k(*this, options.avx, wide);
    auto [vdst, vsrc, scale_arg] = k.begin_function<void*, const float*, float>();

    auto& ve = k.ve;
    const int lanes = ve.float_lanes();
    // Each output register of words takes two registers of floats: n = 20 with 8 lanes is 3
    // registers, hence 2 pairs, with 32 floats read and 32 words written.
    const int pairs = (whole_registers(n, lanes) + 1) / 2;
    if (pairs > 0) {
        x86::Vec scale = k.new_vector();
        // Clamping before the conversion saturates huge and NaN inputs to 32767 instead of
        // letting the conversion's overflow value turn them into -32768. The low end stops at
        // -32767: the rounded 16-bit product of -32768 and a weight of -1.0 would wrap to -1.0.
        x86::Vec high = k.new_constant(32767.0f), low = k.new_constant(-32767.0f);
        x86::Vec a = k.new_vector(), b = k.new_vector();
        ve.broadcast(scale, scale_arg);
        // clang 14 cannot capture a structured binding, so the source register is copied in.
        const auto scaled = [&, src = vsrc](const x86::Vec& v, int offset) {
            ve.mul(v, scale, x86::ptr(src, offset));
            ve.min(v, v, high);
            ve.max(v, v, low);
            // Rounds to nearest, ties to even, under the default rounding mode: 2.5 becomes 2 and
            // 3.5 becomes 4.
            k.cc.emit(ve.vex() ? x86::Inst::kIdVcvtps2dq : x86::Inst::kIdCvtps2dq, v, v);
        };
        for (int i = 0; i < pairs; ++i) {
            const int bytes = ve.vector_bytes();
            // Input advances twice as fast as output: with 32-byte registers, pair 1 reads at
            // bytes 64 and 96 and stores at byte 32.
            scaled(a, 2 * i * bytes);
            scaled(b, 2 * i * bytes + bytes);
            if (ve.vex())
                k.cc.emit(x86::Inst::kIdVpackssdw, a, a, b);
            else
                k.cc.emit(x86::Inst::kIdPackssdw, a, b);
            // The pack works per 128-bit lane and leaves a0-3, b0-3, a4-7, b4-7; swapping the two
            // middle quadwords restores the source order.
            if (wide)
                k.cc.vpermq(a, a, 0xD8);
            ve.store(x86::ptr(vdst, i * bytes), a);
        }
    }
    return k.finish<quantize_kernel>();
}

dequantize_kernel backend_impl::compile_dequantize(int n, bool accumulate)
{
    const bool wide = options.avx && options.avx2;
    compiler_kernel k(*this, options.avx, wide);
    auto [vdst, vsrc, vscale] = k.begin_function<float*, const std::int16_t*, const float*>();

    auto& ve = k.ve;
    const int lanes = ve.float_lanes();
    const int count = whole_registers(n, lanes);
    x86::Vec a = k.new_vector(), d = k.new_vector(), scratch = k.new_vector();
    for (int i = 0; i < count; ++i) {
        // The words for one register fill half its size: 16 bytes for 8 lanes, 8 bytes for 4.
        const x86::Mem words = x86::ptr(vsrc, 2 * lanes * i, wide ? 16 : 8);
        if (ve.vex()) {
            k.cc.vpmovsxwd(a, words);
        } else if (options.sse41) {
            k.cc.pmovsxwd(a.xmm(), words);
        } else {
            // SSE2 widening: duplicate each word into a dword, then shift the copy's sign down.
            k.cc.movq(a.xmm(), words);
            k.cc.punpcklwd(a.xmm(), a.xmm());
            // A word 0xFFFE has become 0xFFFEFFFE, and the arithmetic shift leaves 0xFFFFFFFE,
            // which is still -2.
            k.cc.psrad(a.xmm(), 16);
        }
        k.cc.emit(ve.vex() ? x86::Inst::kIdVcvtdq2ps : x86::Inst::kIdCvtdq2ps, a, a);
        // Scales are read per element, alongside the words.
        const x86::Mem scale = x86::ptr(vscale, 4 * lanes * i);
        const x86::Mem out = x86::ptr(vdst, 4 * lanes * i);
        // Decided while generating, so the emitted code holds just one of the two forms.
        // Accumulating adds to what vdst already holds, which must therefore be initialized.
        if (accumulate) {
            ve.load(d, out);
            ve.multiply_add(d, a, scale, scratch);
            ve.store(out, d);
        } else {
            ve.mul(a, a, scale);
            ve.store(out, a);
        }
    }
    return k.finish<dequantize_kernel>();
}

} // namespace hnni::jit
