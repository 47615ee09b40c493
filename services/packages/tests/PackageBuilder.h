// Test support: voice packages made as a publisher makes them, signed with a key the tests make
// (once per process), and every way of spoiling one: the header's version, type and digest, the
// signature's shape, the archive's bytes, hostile entry names, symbolic links and entries that lie
// about their size.
#pragma once

#include "services/packages/PackageSigningKey.h"
#include "services/packages/SignedPackage.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace package_test
{
struct TestKey
{
    PackageSigningKey publicKey;
    juce::BigInteger privateExponent;
    juce::BigInteger p, q; // its primes, for faster signing; zero when unknown
};

// A 2048-bit key with exponent 65537, made on first use.
const TestKey& testKey();
// A 2048-bit key with exponent 3, whose signatures are sound arithmetic but must be refused.
const TestKey& exponentThreeKey();
// A 1024-bit key with exponent 65537: too weak to be accepted (it signs nothing valid).
const TestKey& weakKey();

// The signature block of a message (most significant byte first, as long as the modulus).
juce::MemoryBlock signMessage (const std::vector<uint8_t>& message, const TestKey& key);
// The signature block of a header payload, padded as a publisher pads it.
juce::MemoryBlock signPayload (const juce::MemoryBlock& payload, const TestKey& key = testKey());

struct PackageBuilder
{
    struct Entry
    {
        juce::String name;
        std::string content;
        juce::String linkTarget; // a symbolic link entry when not empty
        int compression = 9;     // 0 stores the entry as it is
        juce::int64 declaredSize = -1; // the size the archive states instead of the content's
    };

    int packageType = SignedPackage::voicePackage;
    int requiredEditorVersion = SignedPackage::editorVersion;
    std::vector<Entry> entries;

    // The signature's shape.
    uint8_t blockType = 0x01;
    int digestLengthByte = SignedPackage::digestLength;
    std::string bytesAfterDigest;
    bool wrongDigest = false;
    bool flipArchiveByte = false;
    const TestKey* key = nullptr; // the test key unless set

    // A voice package of the voice with this name and version text, holding its container.
    static PackageBuilder voice (const juce::String& name, const juce::String& versionText, int newVersion = 0,
                                 int baseVersion = 0);

    PackageBuilder& add (const juce::String& name, const std::string& content);
    PackageBuilder& addLink (const juce::String& name, const juce::String& target);
    PackageBuilder& info (const juce::String& name, const juce::String& versionText, int newVersion, int baseVersion);
    // The information entry as given, first in the archive.
    PackageBuilder& infoText (const std::string& json);

    juce::MemoryBlock archive() const;
    juce::MemoryBlock headerBlock (const juce::MemoryBlock& archiveBytes) const;
    juce::File write (const juce::File& file) const;
};

// The container of a voice with this name and version, as the catalogue reads it.
std::string voiceContainer (const juce::String& name, const juce::String& versionText, const std::string& marker = {});
// The marker entry of a container file, empty when it has none or is no container.
std::string markerOf (const juce::File& container);
} // namespace package_test
