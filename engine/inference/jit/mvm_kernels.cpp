// Direct dense matrix-vector kernels: one accumulator register per W rows, the columns
// unrolled, each input element broadcast against a whole column.

#include "engine/inference/jit/compiler_kernel.h"
#include "engine/inference/jit/mvm_tiles.h"

#include <vector>

namespace hnni::jit {

namespace x86 = asmjit::x86;
using asmjit::CallConvId;
using asmjit::FuncSignatureT;

mvm_kernel backend_impl::compile_mvm_direct(int rows, int cols, bool accumulate, weight_kind kind)
{
    if (kind == weight_kind::f16 && !options.f16c)
        return nullptr;
    if (kind == weight_kind::i8 && !(options.sse41 || (options.avx && options.avx2)))
        return nullptr;
    if (!is_float(kind) && !options.ssse3)
        return nullptr;

    const bool vex = is_float(kind) ? options.avx : options.avx && options.avx2;
    compiler_kernel k(*this, vex, vex);
    auto* func = k.cc.addFunc(
        FuncSignatureT<void, const void*, const void*, void*, std::uint32_t, std::uint32_t>(CallConvId::kHost));
    x86::Gp mat = k.cc.newIntPtr("mat");
    x86::Gp vsrc = k.cc.newIntPtr("vsrc");
    x86::Gp vdst = k.cc.newIntPtr("vdst");
    x86::Gp offset_arg = k.cc.newUInt32("offset");
    x86::Gp stride_arg = k.cc.newUInt32("stride");
    func->setArg(0, mat);
    func->setArg(1, vsrc);
    func->setArg(2, vdst);
    func->setArg(3, offset_arg);
    func->setArg(4, stride_arg);

    auto& ve = k.ve;
    const int size = element_size(kind);
    const int lanes = is_float(kind) ? ve.float_lanes() : ve.vector_bytes() / 2;
    const int y_size = is_float(kind) ? 4 : 2;

    // Byte offsets: the matrix advances by element size, y by its own element size.
    x86::Gp offset = k.cc.newIntPtr("offset_bytes");
    x86::Gp stride = k.cc.newIntPtr("stride_bytes");
    x86::Gp y = k.cc.newIntPtr("y");
    k.cc.mov(offset.r32(), offset_arg);
    k.cc.mov(stride.r32(), stride_arg);
    k.cc.imul(stride, stride, size);
    k.cc.lea(y, x86::ptr(vdst, offset, y_size == 4 ? 2 : 1));
    if (size != 1)
        k.cc.imul(offset, offset, size);
    k.cc.add(mat, offset);

    const int count = whole_registers(rows, lanes);
    std::vector<x86::Vec> acc;
    for (int j = 0; j < count; ++j)
        acc.push_back(k.new_vector());
    x86::Vec b = k.new_vector(), product = k.new_vector(), product2 = k.new_vector();
    x86::Gp scratch = k.cc.newUInt32("scratch");

    const bool fresh = !accumulate;
    for (int j = 0; j < count; ++j) {
        const x86::Mem out = x86::ptr(y, j * ve.vector_bytes());
        if (accumulate)
            ve.load(acc[j], out);
        else if (cols == 0)
            ve.zero(acc[j]); // an empty product is zero
    }

    for (int c = 0; c < cols; ++c) {
        const bool first = fresh && c == 0;
        if (is_float(kind))
            ve.broadcast(b, x86::ptr(vsrc, 4 * c));
        else
            ve.broadcast_word(b, x86::ptr(vsrc, 2 * c), scratch);
        for (int j = 0; j < count; ++j) {
            switch (kind) {
            case weight_kind::f32: {
                const x86::Mem m = x86::ptr(mat, j * ve.vector_bytes());
                if (first)
                    ve.mul(acc[j], b, m);
                else
                    ve.multiply_add(acc[j], b, m, product);
                break;
            }
            case weight_kind::f16:
                k.cc.vcvtph2ps(product, x86::xmmword_ptr(mat, j * 16));
                if (first)
                    ve.mul(acc[j], b, product);
                else
                    ve.multiply_add(acc[j], b, product, product2);
                break;
            case weight_kind::i16: {
                const x86::Mem m = x86::ptr(mat, j * ve.vector_bytes());
                if (first) {
                    ve.mulhrs(acc[j], b, m);
                } else {
                    ve.mulhrs(product, b, m);
                    ve.adds(acc[j], acc[j], product);
                }
                break;
            }
            case weight_kind::i8:
                ve.sign_extend_bytes(product, x86::ptr(mat, j * lanes));
                ve.shift_words_left(product, product, 8);
                if (first) {
                    ve.mulhrs(acc[j], b, product);
                } else {
                    ve.mulhrs(product, product, b);
                    ve.adds(acc[j], acc[j], product);
                }
                break;
            }
        }
        k.cc.add(mat, stride);
    }

    for (int j = 0; j < count; ++j)
        ve.store(x86::ptr(y, j * ve.vector_bytes()), acc[j]);
    return k.finish<mvm_kernel>();
}

} // namespace hnni::jit
