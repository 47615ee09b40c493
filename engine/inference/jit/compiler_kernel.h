#pragma once
// The frame shared by the kernels written with asmjit's compiler: a code buffer, the compiler
// attached to it and a vector emitter over it. One per generated function.

#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/code_buffer.h"
#include "engine/inference/jit/vector_emitter.h"

#include <asmjit/x86.h>

namespace hnni::jit {

// Registers of `lanes` elements needed to cover n elements; 0 for n <= 0.
inline int whole_registers(int n, int lanes)
{
    return n > 0 ? (n + lanes - 1) / lanes : 0;
}

struct compiler_kernel {
    compiler_kernel(backend_impl& impl, bool vex, bool wide)
        : opts(impl.options)
        , code(impl.runtime)
        , cc(&code.holder())
        , ve(cc.as<asmjit::x86::Emitter>(), impl.options, vex, wide)
    {
    }

    asmjit::x86::Vec new_vector() { return ve.wide() ? asmjit::x86::Vec(cc.newYmm()) : asmjit::x86::Vec(cc.newXmm()); }

    // A vector register loaded with `value` in every float lane, from the local constant pool.
    asmjit::x86::Vec new_constant(float value);
    asmjit::x86::Vec new_constant_bits(std::uint32_t bits);
    asmjit::x86::Mem constant_lanes(const std::uint32_t (&lanes)[8]);

    template <typename Kernel> Kernel finish()
    {
        if (ve.wide())
            cc.vzeroupper();
        cc.endFunc();
        return code.finish_as<Kernel>(cc, opts);
    }

    jit::options opts;
    code_buffer code;
    asmjit::x86::Compiler cc;
    vector_emitter ve;
};

} // namespace hnni::jit
