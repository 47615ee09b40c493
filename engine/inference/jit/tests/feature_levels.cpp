/*
 * Each level starts from a record with detection off, takes one row's flags and is kept only if
 * the detected host has every flag the row sets, so the list varies from machine to machine.
 */
#include "engine/inference/jit/tests/feature_levels.h"

namespace hnni::jit::testing {

std::vector<feature_level> feature_levels()
{
    const options host(true);
    struct wanted {
        const char* name;
        bool ssse3, sse41, avx, f16c, avx2, fma;
    };
    const wanted levels[] = {
        {"sse2", false, false, false, false, false, false},
        {"ssse3", true, false, false, false, false, false},
        {"sse41", true, true, false, false, false, false},
        {"avx", true, true, true, false, false, false},
        {"avx_f16c", true, true, true, true, false, false},
        {"avx2", true, true, true, true, true, false},
        {"avx2_fma", true, true, true, true, true, true},
        {"avx_fma_no_avx2", true, false, true, true, false, true},
    };
    std::vector<feature_level> result;
    for (const wanted& w : levels) {
        options o(false);
        o.ssse3 = w.ssse3;
        o.sse41 = w.sse41;
        o.avx = w.avx;
        o.f16c = w.f16c;
        o.avx2 = w.avx2;
        o.fma = w.fma;
        // A flag the row leaves off places no demand on the host: "avx_fma_no_avx2" asks only for
        // ssse3, avx, f16c and fma, so it is kept without looking at sse41 or avx2.
        const bool runnable = (!o.ssse3 || host.ssse3) && (!o.sse41 || host.sse41) && (!o.avx || host.avx)
            && (!o.f16c || host.f16c) && (!o.avx2 || host.avx2) && (!o.fma || host.fma);
        if (runnable)
            result.push_back({w.name, o.reduced()});
    }
    return result;
}

} // namespace hnni::jit::testing
