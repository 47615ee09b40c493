// One voice package file: the magic "QLPK", the length of a signed header block, the block, then
// a zip archive of the files to install. Opening decodes and checks the header; verifying the
// archive digest copies the archive into a private file while it hashes it, and from then on
// every entry is read from that verified copy, so a package file changed after the check
// installs nothing unverified. Used by one thread at a time (the wizard hands it from the message
// thread to its workers); nothing throws, every failure is a result.
#pragma once

#include "services/packages/PackageSigningKey.h"

#include <juce_core/juce_core.h>

#include <atomic>

class SignedPackage
{
public:
    static constexpr int voicePackage = 5;
    static constexpr int updatePackage = 6;
    static constexpr int editorVersion = 0x010900;
    static constexpr int digestLength = 32;
    // The information and notes entries are read whole: none holds more than this.
    static constexpr juce::int64 maximumTextSize = 1 << 20;
    // A voice is a container and a handful of files beside it; a package with more entries than
    // this is refused before anything is written.
    static constexpr int maximumEntries = 4096;

    // Entries with a meaning of their own.
    static constexpr const char* containerEntry = "voice.nofs";
    static constexpr const char* infoEntry = "qlpk-info.json";
    static constexpr const char* notesEntry = "release.txt";
    static constexpr const char* internalEntry = ".qlpk-internal";

    struct Header
    {
        int headerLength = 0;
        bool signatureValid = false;
        juce::MemoryBlock payload;
        int requiredEditorVersion = 0;
        int packageType = 0;
        juce::MemoryBlock archiveDigest;
    };

    struct PackageInfo
    {
        juce::String name;
        juce::String qualifier;
        juce::String versionText;
        int newVersion = 0;
        int baseVersion = 0;
        // Why the information could not be read, naming its source; empty when it could.
        juce::String problem;

        static PackageInfo fromJson (const juce::String& text, const juce::String& sourceName);
    };

    // Checks the header against the key packages are signed with.
    explicit SignedPackage (const juce::File& file);
    SignedPackage (const juce::File& file, const PackageSigningKey& key);
    ~SignedPackage();

    const juce::File& getFile() const noexcept { return file; }
    const Header& getHeader() const noexcept { return header; }
    int getPackageType() const noexcept { return header.packageType; }
    bool hasArchive() const noexcept { return archive != nullptr; }
    // True once verifyArchiveDigest has succeeded: the entries are then read from the verified copy.
    bool isVerified() const noexcept { return verifiedCopy != nullptr; }

    int getNumEntries() const;
    juce::int64 getTotalUncompressedSize() const;
    bool isInternalEntry (int index) const;
    juce::String getEntryName (int index) const;
    juce::int64 getEntrySize (int index) const;
    bool isSymbolicLinkEntry (int index) const;
    // An entry written into the voice's folder: neither the internal entry nor a folder entry.
    bool isFileEntry (int index) const;
    // The first entry that names no plain file below the voice's folder (a climbing, absolute or
    // odd name, a symbolic link, the name of the voice folder's link file); -1 when none does.
    int findUnsafeEntry() const;
    int findEntry (const juce::String& name) const;
    // Why the package holds more entries than a voice can; empty when it does not.
    juce::String describeExcessEntries() const;
    // The entry's bytes; its length is the size the archive declares, which the stream may not
    // keep to (PackageFiles::copyChecked holds it to that).
    std::unique_ptr<juce::InputStream> createEntryStream (int index) const;
    PackageInfo readPackageInfo() const;
    // The entry as text; empty when it is missing, larger than maximumTextSize or not the size it declares.
    juce::String readEntryText (int index) const;

    // Why this file cannot be installed, naming it, for the user: unreadable, no package, no key
    // in this build to check it with, not signed with that key, of a kind that installs
    // nothing, or for a newer editor. Empty for a signed voice or update package.
    juce::String describeRefusal() const;
    // Recomputes the digest the signed header promises over the archive part, writing progress
    // (0..1) when given (another thread may read it meanwhile); on success the archive is
    // reopened on the private copy just hashed.
    bool verifyArchiveDigest (std::atomic<double>* progress);

    // The SHA-256 of the SHA-256 digests of the stream's blocks; every block read is also
    // written to copy when given.
    static juce::MemoryBlock computeBlockDigest (juce::InputStream& stream, int blockSize, std::atomic<double>* progress,
                                                 juce::OutputStream* copy = nullptr);
    // Decodes a signed header block with the key; exposed for the tests of the signature rules.
    static Header decodeHeader (const juce::MemoryBlock& block, const PackageSigningKey& key);

private:
    // How far opening got: the header is decoded only for the last two.
    enum class Opening
    {
        unreadable,
        notAPackage,
        noKey,
        checked
    };

    juce::File file;
    Opening opening = Opening::unreadable;
    Header header;
    std::unique_ptr<juce::ZipFile> archive;
    std::unique_ptr<juce::TemporaryFile> verifiedCopy;

    const juce::ZipFile::ZipEntry* entry (int index) const;

    JUCE_DECLARE_NON_COPYABLE (SignedPackage)
};
