/*
 * Emits the argument setup of a matrix-vector kernel, turning an offset and a stride counted in
 * elements into byte addresses.
 */
#include "engine/inference/jit/mvm_frame.h"

namespace hnni::jit {

namespace x86 = asmjit::x86;

mvm_frame open_mvm_function(compiler_kernel& k, weight_kind kind)
{
    auto* func
        = k.cc.addFunc(asmjit::FuncSignatureT<void, const void*, const void*, void*, std::uint32_t, std::uint32_t>(
            asmjit::CallConvId::kHost));
    mvm_frame f{k.cc.newIntPtr("mat"), k.cc.newIntPtr("vsrc"), k.cc.newIntPtr("y"), k.cc.newIntPtr("stride_bytes")};
    x86::Gp vdst = k.cc.newIntPtr("vdst");
    x86::Gp offset_arg = k.cc.newUInt32("offset");
    x86::Gp stride_arg = k.cc.newUInt32("stride");
    func->setArg(0, f.mat);
    func->setArg(1, f.vsrc);
    func->setArg(2, vdst);
    func->setArg(3, offset_arg);
    func->setArg(4, stride_arg);

    // The matrix advances by its element size, y by its own (float, or 16-bit integers).
    const int size = element_size(kind);
    x86::Gp offset = k.cc.newIntPtr("offset_bytes");
    k.cc.mov(offset.r32(), offset_arg);
    k.cc.mov(f.stride.r32(), stride_arg);
    if (size != 1)
        k.cc.imul(f.stride, f.stride, size);
    // Must come before the multiply below, while offset still counts elements. For half-precision
    // weights and offset 8, y moves 8 * 4 = 32 bytes and mat 8 * 2 = 16.
    k.cc.lea(f.y, x86::ptr(vdst, offset, is_float(kind) ? 2 : 1));
    if (size != 1)
        k.cc.imul(offset, offset, size);
    k.cc.add(f.mat, offset);
    return f;
}

} // namespace hnni::jit
