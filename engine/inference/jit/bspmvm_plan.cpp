/*
 * Chooses vector width, accumulator sets and unrolling from the options and the block shape. The
 * result only describes a kernel; the caller must still ask fits() before emitting one.
 */
#include "engine/inference/jit/bspmvm_plan.h"

#include "engine/inference/jit/mvm_tiles.h"

#include <algorithm>

namespace hnni::jit {

bspmvm_plan plan_bspmvm(const options& o, weight_kind kind, int padded_height, int block_height, int block_width)
{
    bspmvm_plan plan;
    plan.session_options = o;
    if (block_height <= 0 || block_width <= 0)
        return plan; // nothing fits: the caller takes the portable path

    if (is_float(kind) && padded_height == 1 && block_height == 1 && block_width == 1) {
        plan.lanes = 1;
        plan.vector_bytes = 4;
        plan.vectors_per_column = 1;
        plan.scratch_registers = 2;
        return plan;
    }

    // 256-bit integer arithmetic needs AVX2, so fixed point falls back to SSE, and the VEX-encoded
    // extensions go with it.
    if (!is_float(kind) && o.avx && !o.avx2) {
        plan.session_options.avx = false;
        plan.session_options.f16c = false;
        plan.session_options.fma = false;
    }
    const bool avx = plan.session_options.avx;
    plan.lanes = is_float(kind) ? (avx ? 8 : 4) : (avx ? 16 : 8);
    plan.vector_bytes = avx ? 32 : 16;
    plan.vectors_per_column = (block_height + plan.lanes - 1) / plan.lanes;
    plan.tail = block_height % plan.lanes != 0;
    plan.scratch_registers = is_float(kind) ? 3 : 2;

    const int multiplier = std::max(1, o.unroll_multiplier);
    // Thirteen accumulators plus three scratch registers fill all sixteen.
    const int budget = std::clamp(o.accumulator_budget, 1, 13);
    // With multiplier 1, budget 13, one vector per column and width 4, r is 13: the group is 4,
    // the unroll 13 / 4 = 3 and the sets 12.
    const int r = multiplier * budget / plan.vectors_per_column;
    const int w = block_width;
    if (r <= 1) {
        plan.group = plan.unroll = 1;
    } else if (r < w) {
        plan.group = w % r != 0 ? 1 : r;
        plan.unroll = 1;
    } else {
        plan.group = w;
        plan.unroll = r / w;
    }
    // A multiplier larger than G * U would leave no set at all; one set is always valid.
    plan.sets = std::max(1, plan.group * plan.unroll / multiplier);
    return plan;
}

} // namespace hnni::jit
