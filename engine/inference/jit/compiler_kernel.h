#pragma once
// The frame shared by the kernels written with asmjit's compiler: a code buffer, the compiler
// attached to it and a vector emitter over it. One per generated function.

#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/code_buffer.h"
#include "engine/inference/jit/vector_emitter.h"

#include <asmjit/x86.h>

#include <cstdint>
#include <tuple>
#include <type_traits>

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

    // Opens the generated function void(Args...) and returns a register bound to each argument,
    // in order: a pointer in a general-purpose register, a float in the low lane of an XMM one.
    template <typename... Args> auto begin_function()
    {
        auto* func = cc.addFunc(asmjit::FuncSignatureT<void, Args...>(asmjit::CallConvId::kHost));
        std::tuple<argument_register<Args>...> registers{new_argument<Args>()...};
        std::apply(
            [func](const auto&... argument) {
                std::uint32_t index = 0;
                (func->setArg(index++, argument), ...);
            },
            registers);
        return registers;
    }

    template <typename Kernel> Kernel finish()
    {
        if (ve.wide())
            cc.vzeroupper();
        cc.endFunc();
        return code.finish_as<Kernel>(cc, opts);
    }

    template <typename Arg>
    using argument_register = std::conditional_t<std::is_pointer_v<Arg>, asmjit::x86::Gp, asmjit::x86::Xmm>;

    template <typename Arg> argument_register<Arg> new_argument()
    {
        static_assert(std::is_pointer_v<Arg> || std::is_same_v<Arg, float>, "pointer or float arguments only");
        if constexpr (std::is_pointer_v<Arg>)
            return cc.newIntPtr();
        else
            return cc.newXmmSs();
    }

    jit::options opts;
    code_buffer code;
    asmjit::x86::Compiler cc;
    vector_emitter ve;
};

} // namespace hnni::jit
