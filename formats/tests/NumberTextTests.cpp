#include "formats/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr auto infinity = std::numeric_limits<double>::infinity();

bool sameDouble (double a, double b)
{
    // 0.0 == -0.0 holds and NaN == NaN does not, so the sign bit is compared as well and two NaNs
    // match: 0.0 read from "-1e-400" would fail.
    return (std::isnan (a) && std::isnan (b)) || (a == b && std::signbit (a) == std::signbit (b));
}
} // namespace

TEST (NumberText, ReadsTheLongestNumberAtTheStartSaturatingBeyondADouble)
{
    struct Case
    {
        std::string text;
        double value;
        // Characters consumed, sign included: 6 for "-2.5e3,", whose comma stays unread, and 0
        // where no number starts the text.
        size_t length;
    };
    const Case cases[] = {
        { "12", 12.0, 2 },
        { "-2.5e3,", -2500.0, 6 },
        { "+.5]", 0.5, 3 },
        { "5.x", 5.0, 2 },
        { "1e", 1.0, 1 },        // an exponent needs its digits
        { "1E+x", 1.0, 1 },
        { "0.1", 0.1, 3 },       // rounded as a compiler rounds it
        { "2.2250738585072011e-308", 2.2250738585072011e-308, 23 },
        { "4.9406564584124654e-324", 4.9406564584124654e-324, 23 },
        { "1e4294967297", infinity, 12 }, // the framework's conversion reads 10
        { "-1e3088547758080", -infinity, 16 },
        { "1e-4294967297", 0.0, 13 },
        { "-1e-400", -0.0, 7 },
        { "1.8e308", infinity, 7 },
        { "0." + std::string (1000, '0') + "1e1001", 1.0, 1008 },
        { std::string (1000, '9'), infinity, 1000 },
        // Beyond the digits kept, only whether a digit is nonzero decides the rounding.
        { "9007199254740993" + std::string (900, '0') + "1e-901", 9007199254740994.0, 922 },
        { "9007199254740993" + std::string (900, '0') + "e-900", 9007199254740992.0, 921 },
        // Very many digits read as a shorter spelling of the same number does.
        { "1" + std::string (450000, '0') + "e-450000", 1.0, 450009 },
        { "1" + std::string (450000, '0') + "e-1000000", 0.0, 450010 },
        { "0." + std::string (450000, '0') + "1e450001", 1.0, 450010 },
        { "1e" + std::string (30, '9'), infinity, 32 }, // an exponent beyond 64 bits saturates
        { "-1e-" + std::string (30, '9'), -0.0, 34 },
        { "", 0.0, 0 },
        { "-", 0.0, 0 },
        { ".", 0.0, 0 },
        { "e5", 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        // Some texts run to 450010 characters; the first 40 are enough to tell which case failed.
        SCOPED_TRACE (c.text.substr (0, 40));
        const auto read = NumberText::read (c.text);
        EXPECT_TRUE (sameDouble (read.value, c.value)) << read.value;
        EXPECT_EQ (read.length, c.length);
    }
}

TEST (NumberText, ReadsTextAsTheFrameworksStringConversionDoesWithinItsRange)
{
    const char* const texts[] = { " 12.5 beats", "\t-3", "abc", "", "7e2x", "-0.5", "nan", "-Inf", "INFINITY", "+inf", "1e308", "123456789012345678" };
    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (sameDouble (NumberText::toDouble (text), juce::String (text).getDoubleValue()));
    }
    EXPECT_EQ (NumberText::toDouble ("1e4294967297"), infinity);
    // Compared by ==, which takes either zero.
    EXPECT_EQ (NumberText::toDouble (" -1e-4294967297"), 0.0);
}
