// The version of an installed voice: major number, separator ('.' for releases, 'a' and 'b' for
// pre-releases) and minor number, with its order and text form. A plain value.
#pragma once

#include <juce_core/juce_core.h>

struct DatabaseVersionNumber
{
    int32_t major = 0;
    char separator = '.';
    int32_t minor = 0;

    // "2", "2.1", "3b0": the minor part only when it is above 0 or the version is a pre-release.
    juce::String toString() const;
    // The inverse, tolerant of anything: "1.2.3" is 1.2, "2A3" is 2, text without digits 0.
    static DatabaseVersionNumber fromString (const juce::String& text);

    // Pre-releases come before the release of the same major number: 2a5 < 2b1 < 2.0.
    bool operator< (const DatabaseVersionNumber& other) const noexcept;
    bool operator== (const DatabaseVersionNumber& other) const noexcept
    {
        return major == other.major && separator == other.separator && minor == other.minor;
    }
    bool operator!= (const DatabaseVersionNumber& other) const noexcept { return ! operator== (other); }
};
