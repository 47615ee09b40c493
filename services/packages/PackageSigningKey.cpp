/*
 * Parses signing keys and keeps the one the process uses, which starts as the build's. get hands
 * out a copy under the lock, so a later use does not change a key already taken.
 */
#include "services/packages/PackageSigningKey.h"

#include <mutex>

namespace
{
std::mutex keyLock;

PackageSigningKey& keyInUse()
{
    static PackageSigningKey key = PackageSigningKey::fromString (QL_PACKAGE_SIGNING_KEY);
    return key;
}
} // namespace

bool PackageSigningKey::isUsable() const
{
    juce::BigInteger required;
    required.parseString ("65537", 10);
    // getHighestBit counts from 0 and is -1 for zero, so an empty modulus has 0 bits.
    return exponent == required && modulus.getHighestBit() + 1 >= 2048;
}

int PackageSigningKey::getBlockLength() const
{
    // Rounds up to whole bytes: 2048 bits give (2047 + 8) / 8 = 256.
    return (modulus.getHighestBit() + 8) / 8;
}

PackageSigningKey PackageSigningKey::fromString (const juce::String& text)
{
    PackageSigningKey key;
    if (! text.containsChar (','))
        return key;
    key.exponent.parseString (text.upToFirstOccurrenceOf (",", false, false).trim(), 16);
    key.modulus.parseString (text.fromFirstOccurrenceOf (",", false, false).trim(), 16);
    return key;
}

PackageSigningKey PackageSigningKey::get()
{
    const std::scoped_lock sl (keyLock);
    return keyInUse();
}

void PackageSigningKey::use (const PackageSigningKey& key)
{
    const std::scoped_lock sl (keyLock);
    keyInUse() = key;
}
