// Writes signed voice packages as a publisher makes them: the files zipped, the archive digest and
// package kind signed into the header block. The signing is left to a signer, so that the tool
// signs with a private key on disk (through openssl) and tests with keys of their own.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace voice_packages
{
// Signs the header's payload: answers the signature block as the package stores it (least
// significant byte first, as long as the key's modulus), or an empty block on failure.
using Signer = std::function<juce::MemoryBlock (const juce::MemoryBlock& payload)>;

struct PackageContents
{
    int packageType = 0;
    int requiredEditorVersion = 0;
    std::vector<std::pair<juce::String, std::string>> entries; // archive name, bytes
};

// The header's payload: the editor version, the package type and the archive's block digest.
juce::MemoryBlock headerPayload (const PackageContents& contents, const juce::MemoryBlock& archive);
juce::MemoryBlock zipArchive (const PackageContents& contents);
// False when the signer fails or the file cannot be written.
bool writePackage (const juce::File& target, const PackageContents& contents, const Signer& sign);

// Signs with the RSA private key in the PEM file by running `openssl pkeyutl` (block type 1
// padding over the raw payload); the signer reports openssl's failures on standard error.
Signer opensslSigner (const juce::File& privateKeyFile);
} // namespace voice_packages
