// The public key voice packages must be signed with: an exponent and a modulus. The build names
// it (empty by default, so that no package verifies); a process may put another in its place
// (tests sign with keys of their own). Any thread may read it; `use` belongs to start-up.
#pragma once

#include <juce_core/juce_core.h>

struct PackageSigningKey
{
    juce::BigInteger exponent;
    juce::BigInteger modulus;

    // Only a key of the strength packages are signed with is accepted: exponent 65537 and a
    // modulus of at least 2048 bits.
    bool isUsable() const;
    // The length of a signature block under this key, in bytes.
    int getBlockLength() const;

    // "exponent,modulus" in hexadecimal; an unreadable text gives an unusable key.
    static PackageSigningKey fromString (const juce::String& text);
    static PackageSigningKey get();
    static void use (const PackageSigningKey& key);
};
