/*
 * Turns a set of named entries into one signed package file. The entries are zipped, the archive's
 * digest goes into a small payload with the editor version and package type, and the signer turns
 * that payload into the header block. The file is then the four letters QLPK, the block's length
 * as a little-endian 32-bit number, the block and the archive.
 */
#include "tools/voicepackages/VoicePackageWriter.h"

#include "services/packages/SignedPackage.h"

#include <juce_cryptography/juce_cryptography.h>

#include <iostream>

namespace voice_packages
{
namespace
{
// 1024 * 1024 bytes, one mebibyte.
constexpr int digestBlockSize = 1048576;

void appendInt32 (juce::MemoryOutputStream& out, int value)
{
    out.writeInt (value); // little-endian
}

juce::MemoryBlock blockDigest (const juce::MemoryBlock& bytes)
{
    // The false makes the stream read the caller's bytes in place; they outlive it.
    juce::MemoryInputStream in (bytes, false);
    return SignedPackage::computeBlockDigest (in, digestBlockSize, nullptr);
}
} // namespace

juce::MemoryBlock zipArchive (const PackageContents& contents)
{
    juce::ZipFile::Builder zip;
    // The builder owns and deletes each stream, and the true gives the stream its own copy of the
    // bytes. Level 9 is the strongest compression. Entries carry the current time, so zipping the
    // same contents again can give different bytes.
    for (const auto& [name, bytes] : contents.entries)
        zip.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    zip.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::MemoryBlock headerPayload (const PackageContents& contents, const juce::MemoryBlock& archive)
{
    juce::MemoryOutputStream payload;
    appendInt32 (payload, contents.requiredEditorVersion);
    appendInt32 (payload, contents.packageType);
    const auto digest = blockDigest (archive);
    // One byte holds the digest's length, so a digest may have at most 255 bytes. The payload is 4
    // + 4 + 1 bytes and the digest.
    payload.writeByte ((char) digest.getSize());
    payload << digest;
    return payload.getMemoryBlock();
}

bool writePackage (const juce::File& target, const PackageContents& contents, const Signer& sign)
{
    // The archive is made once and used for both the digest and the file; a second zip could
    // differ and no longer match the signed digest.
    const auto archive = zipArchive (contents);
    const auto block = sign (headerPayload (contents, archive));
    if (block.isEmpty())
        return false;
    juce::MemoryOutputStream out;
    out.write ("QLPK", 4);
    out.writeInt ((int) block.getSize());
    out << block << archive;
    // The folder is created when missing. The data goes to a temporary file that then replaces the
    // target, so a failed write does not leave a half-written package there.
    return target.getParentDirectory().createDirectory() && target.replaceWithData (out.getData(), out.getDataSize());
}

Signer opensslSigner (const juce::File& privateKeyFile)
{
    // Captures the key's path by value, so the signer can outlive the argument. The key itself is
    // read by openssl at each signing.
    return [privateKeyFile] (const juce::MemoryBlock& payload) -> juce::MemoryBlock {
        // Both files are deleted when these objects go out of scope, on the failing returns too.
        const juce::TemporaryFile in (".payload"), signature (".signature");
        if (! in.getFile().replaceWithData (payload.getData(), payload.getSize()))
            return {};
        juce::ChildProcess openssl;
        const juce::StringArray command { "openssl", "pkeyutl", "-sign", "-inkey", privateKeyFile.getFullPathName(),
                                          "-in", in.getFile().getFullPathName(), "-out", signature.getFile().getFullPathName() };
        if (! openssl.start (command, juce::ChildProcess::wantStdErr))
        {
            std::cerr << "openssl could not be started\n";
            return {};
        }
        // The output is read to its end before the exit code is asked for, so openssl cannot block
        // on a full pipe.
        const auto errors = openssl.readAllProcessOutput();
        if (openssl.getExitCode() != 0)
        {
            std::cerr << errors;
            return {};
        }
        juce::MemoryBlock mostSignificantFirst, block;
        signature.getFile().loadFileAsData (mostSignificantFirst);
        // openssl writes the most significant byte first and the package stores it last, so the
        // bytes are reversed: 01 02 03 becomes 03 02 01. If no signature could be loaded the block
        // stays empty, which writePackage() takes as failure.
        for (auto i = mostSignificantFirst.getSize(); i > 0; --i)
            block.append (static_cast<const char*> (mostSignificantFirst.getData()) + i - 1, 1);
        return block;
    };
}
} // namespace voice_packages
