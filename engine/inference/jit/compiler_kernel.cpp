/*
 * Places constants in the function's local pool and loads them into new registers at the current
 * point of emission.
 */
#include "engine/inference/jit/compiler_kernel.h"

#include <bit>

namespace hnni::jit {

asmjit::x86::Mem compiler_kernel::constant_lanes(const std::uint32_t (&lanes)[8])
{
    // Only vector_bytes() of the lanes are used: a 16-byte register takes the first four.
    return cc.newConst(asmjit::ConstPoolScope::kLocal, lanes, ve.vector_bytes());
}

asmjit::x86::Vec compiler_kernel::new_constant_bits(std::uint32_t bits)
{
    const std::uint32_t lanes[8] = {bits, bits, bits, bits, bits, bits, bits, bits};
    asmjit::x86::Vec reg = new_vector();
    ve.load(reg, constant_lanes(lanes));
    return reg;
}

asmjit::x86::Vec compiler_kernel::new_constant(float value)
{
    return new_constant_bits(std::bit_cast<std::uint32_t>(value));
}

} // namespace hnni::jit
