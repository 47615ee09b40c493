#include "ui/toolkit/NumberFormat.h"

#include <gtest/gtest.h>

TEST (NumberFormat, PlacesTheValueAndShowsEverythingElseAsWritten)
{
    struct Case
    {
        const char* pattern;
        double value;
        const char* text;
    };
    const Case cases[] = {
        { "%.2f", 0.5, "0.50" },
        { "%.0f %%", 40.0, "40 %" },
        { "%+6.1f dB", -3.25, "  -3.2 dB" },
        { "%e", 1500.0, "1.500000e+03" },
        { "$1.00f", 0.5, "0.50" },
        { "$1.0f s", 2.25, "2.2 s" },
        { "$1", 0.25, "0.25" },
        { "gain", 1.0, "gain" },
        // Conversions that would read something other than one double stay text.
        { "%n", 1.0, "%n" },
        { "%s", 1.0, "%s" },
        { "%d", 1.0, "%d" },
        { "%*f", 1.0, "%*f" },
        { "%s%s%s%n", 1.0, "%s%s%s%n" },
        { "%100f", 1.0, "%100f" },
        { "%.99f", 1.0, "1.00000000000000000" }, // precision held to what a double carries
        { "%.123f", 1.0, "%.123f" },
        { "100%", 1.0, "100%" },
        { "$2", 1.0, "$2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pattern);
        EXPECT_EQ (NumberFormat::format (c.pattern, c.value), c.text);
    }
    // A wide conversion of a huge value is cut, never written past its buffer.
    EXPECT_FALSE (NumberFormat::format ("%64.17f", 1e308).isEmpty());
}
