// Direct dense matrix-vector kernels: one accumulator register per W rows, the columns
// unrolled, each input element broadcast against a whole column.

#include "engine/inference/jit/mvm_frame.h"

#include <vector>

namespace hnni::jit {

namespace x86 = asmjit::x86;

// Generates code that keeps the whole output tile in registers, adds one column after another and
// stores at the end. Returns null for a kind the host options do not support.
mvm_kernel backend_impl::compile_mvm_direct(int rows, int cols, bool accumulate, weight_kind kind)
{
    if (!mvm_kind_supported(options, kind))
        return nullptr;
    const bool wide = mvm_wide(options, kind);
    compiler_kernel k(*this, wide, wide);
    const mvm_frame f = open_mvm_function(k, kind);
    const x86::Gp& mat = f.mat;
    const x86::Gp& vsrc = f.vsrc;
    const x86::Gp& y = f.y;
    const x86::Gp& stride = f.stride;

    auto& ve = k.ve;
    // Both integer kinds accumulate in 16-bit lanes, so 8-bit weights get as many lanes per
    // register as 16-bit ones.
    const int lanes = is_float(kind) ? ve.float_lanes() : ve.vector_bytes() / 2;

    // Rows are covered by whole registers: 20 rows in 8 lanes take 3 registers and touch 24 rows,
    // so the matrix columns and y need padding up to there.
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
        // Without accumulation the first column's product initializes the registers, which saves
        // zeroing them.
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
                    // A rounded fixed-point product, (a * b + 0x4000) >> 15: 16384 times 8192
                    // gives 4096. The sum saturates, so 30000 + 10000 stays at 32767 instead of
                    // wrapping.
                    ve.mulhrs(product, b, m);
                    ve.adds(acc[j], acc[j], product);
                }
                break;
            }
            case weight_kind::i8:
                ve.sign_extend_bytes(product, x86::ptr(mat, j * lanes));
                // Moves the weight into the high byte, so 64 becomes 16384 and the same 16-bit
                // product applies.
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
        // Steps to the next column only after all registers have read this one.
        k.cc.add(mat, stride);
    }

    for (int j = 0; j < count; ++j)
        ve.store(x86::ptr(y, j * ve.vector_bytes()), acc[j]);
    return k.finish<mvm_kernel>();
}

} // namespace hnni::jit
