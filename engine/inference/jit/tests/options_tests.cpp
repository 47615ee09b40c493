#include "engine/inference/jit/half.h"
#include "engine/inference/jit/options.h"
#include "tools/modelimage/model_image.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace hnni::jit {
namespace {

TEST(JitOptions, UndetectedRecordAllowsNothing)
{
    const options o(false);
    EXPECT_FALSE(o.f16c || o.ssse3 || o.avx || o.avx2 || o.fma || o.sse41);
    EXPECT_EQ(o.accumulator_budget, 4);
    EXPECT_EQ(o.unroll_multiplier, 1);
}

TEST(JitOptions, WithoutAvxNothingVexEncodedSurvives)
{
    options o(false);
    o.f16c = o.avx2 = o.fma = o.ssse3 = o.sse41 = true;
    const options r = o.reduced();
    EXPECT_FALSE(r.f16c || r.avx2 || r.fma);
    EXPECT_TRUE(r.ssse3 && r.sse41);

    o.avx = true;
    const options kept = o.reduced();
    EXPECT_TRUE(kept.f16c && kept.avx2 && kept.fma);
}

TEST(JitOptions, HostIsSupported)
{
    EXPECT_TRUE(is_supported());
}

TEST(HalfConversion, RoundsAwayFromZeroAndSaturatesToInfinity)
{
    struct Case {
        float in;
        std::uint16_t half;
    };
    const Case cases[] = {
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {1e-10f, 0x0000},
        {5.9604645e-8f, 0x0001}, // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0001}, // half of it rounds away from zero
        {std::nextafter(std::ldexp(1.0f, -25), 0.0f), 0x0000},
        {std::ldexp(3.0f, -25), 0x0002},
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(float_to_half(c.in), c.half);
    }
    EXPECT_EQ(half_to_float(float_to_half(2049.0f)), 2050.0f);
    EXPECT_EQ(half_to_float(float_to_half(0.1f)), 0.0999755859375f);
}

TEST(HalfConversion, NanKeepsSignAndStaysNan)
{
    const float quiet_low = std::bit_cast<float>(0xFF800001u); // payload only in the dropped bits
    EXPECT_EQ(float_to_half(quiet_low), 0xFC01);
    EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));
}

TEST(HalfConversion, ManyAtOnceGiveTheSameBitsAsOneByOne)
{
    // Every exponent with a spread of mantissas, the rounding edges, NaN payloads, and a count
    // that leaves a tail; a subnormal result in a group of four takes the scalar path.
    std::vector<float> in;
    for (std::uint32_t bits = 0; bits < 0xFFFFF000u; bits += 0x1003u)
        in.push_back(std::bit_cast<float>(bits));
    for (const std::uint32_t bits : {0x33000000u, 0x33800000u, 0x387FE000u, 0x387FF000u, 0x38800000u, 0x477FEFFFu,
             0x477FF000u, 0x7F800000u, 0x7F800001u, 0x7FC00000u, 0xFF802000u})
        in.push_back(std::bit_cast<float>(bits));
    in.push_back(1.0f);
    std::vector<std::uint16_t> out(in.size());
    const auto image = modelimage::writer().floats(in).data;
    floats_to_halves(image.data(), out.data(), static_cast<std::int64_t>(in.size()));
    for (std::size_t k = 0; k < in.size(); ++k)
        ASSERT_EQ(out[k], float_to_half(in[k])) << std::hex << std::bit_cast<std::uint32_t>(in[k]);
}

TEST(HalfConversion, TiesInBulkRoundAwayFromZeroWhateverTheFloatingPointModes)
{
    // Every exponent that gives a half, subnormal results included: the exact tie of an even and
    // of an odd last kept bit, and the floats next to each, in whole groups of eight.
    std::vector<float> in;
    for (std::uint32_t exponent = 100; exponent <= 142; ++exponent) {
        const std::uint32_t cut = exponent >= 113 ? 13 : 13 + (113 - exponent); // bits cut off
        if (cut > 23)
            continue;
        for (const std::uint32_t kept : {0u, 1u})
            for (const std::uint32_t nudge : {-1u, 0u, 1u})
                for (const std::uint32_t sign : {0u, 0x80000000u}) {
                    const std::uint32_t tie = (kept << cut) | (1u << (cut - 1));
                    in.push_back(std::bit_cast<float>(sign | (exponent << 23) | ((tie + nudge) & 0x7FFFFF)));
                }
    }
    for (const float edge : {65504.0f, 65519.996f, 65520.0f, 65536.0f, 1e-45f, -1e-45f, 0.0f, -0.0f})
        in.push_back(edge);
    in.resize((in.size() + 7) / 8 * 8, 1.0f);
    const auto image = modelimage::writer().floats(in).data;
    const unsigned int modes = _mm_getcsr();
    // Round toward zero, flush to zero and denormals as zero: as a host program may leave them.
    for (const unsigned int set : {0u, 0x6000u | 0x8000u | 0x0040u}) {
        SCOPED_TRACE(testing::Message() << "MXCSR bits " << std::hex << set);
        _mm_setcsr(modes | set);
        std::vector<std::uint16_t> out(in.size());
        floats_to_halves(image.data(), out.data(), static_cast<std::int64_t>(in.size()));
        _mm_setcsr(modes);
        for (std::size_t k = 0; k < in.size(); ++k)
            ASSERT_EQ(out[k], float_to_half(in[k])) << std::hex << std::bit_cast<std::uint32_t>(in[k]);
    }
}

TEST(HalfConversion, EveryFiniteHalfSurvivesTheRoundTrip)
{
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        if ((h & 0x7C00) == 0x7C00)
            continue;
        ASSERT_EQ(float_to_half(half_to_float(static_cast<std::uint16_t>(h))), h) << h;
    }
}

} // namespace
} // namespace hnni::jit
