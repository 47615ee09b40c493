/*
 * Opens a voice package, checks its signature block and gives access to the archive behind it. The
 * constructor records in `opening` how far it got, decodes the block into `header` and opens the
 * archive in the package file; describeRefusal turns both into a message. The signed payload
 * carries a digest of the archive, which is compared only in verifyArchiveDigest. That call copies
 * the archive while hashing it and, on success, makes the copy the source of all entries, so entry
 * pointers and streams obtained earlier must not be used after it.
 */
#include "services/packages/SignedPackage.h"

#include "formats/CheckedFileReader.h"
#include "formats/JsonReader.h"
#include "render/runtimes/VoiceDatabaseNames.h"
#include "services/packages/PackageFiles.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
constexpr int digestBlockSize = 1048576;
constexpr int minimumPaddingLength = 8;
// requiredEditorVersion, packageType, the digest length byte and the digest; nothing after it.
constexpr int payloadLength = 4 + 4 + 1 + SignedPackage::digestLength;

int readInt32 (const juce::MemoryBlock& block, size_t offset)
{
    // A payload too short for the field reads as 0 instead of running past its end.
    if (offset + 4 > block.getSize())
        return 0;
    return (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

// An entry's stream that answers the size the archive declares for the entry: a stored entry's
// reader would answer its stored length, which a hostile archive can make differ.
class DeclaredSizeStream final : public juce::InputStream
{
public:
    DeclaredSizeStream (std::unique_ptr<juce::InputStream> entryStream, juce::int64 declaredSize)
        : source (std::move (entryStream)), size (declaredSize)
    {
    }

    // copyChecked takes its declared length from here; the other calls go straight to the entry's
    // stream.
    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return source->isExhausted(); }
    int read (void* buffer, int bytes) override { return source->read (buffer, bytes); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 size;
};

// The archive part of the package file: from after the header to the end, owning its stream.
std::unique_ptr<juce::InputStream> archivePartOf (std::unique_ptr<juce::InputStream> in, int headerLength)
{
    // The 8 bytes are the four-byte marker and the four-byte header length: with a 256-byte header
    // the archive starts at byte 264.
    if (in == nullptr || ! in->setPosition (8 + (juce::int64) headerLength))
        return nullptr;
    const auto start = in->getPosition();
    const auto length = in->getTotalLength() - start;
    return std::make_unique<juce::SubregionStream> (in.release(), start, length, true);
}
} // namespace

// Raises the block to the key's exponent and takes the padded message apart. The payload fields
// are filled in even when the payload has the wrong length; signatureValid is set last and tells
// whether they count.
SignedPackage::Header SignedPackage::decodeHeader (const juce::MemoryBlock& block, const PackageSigningKey& key)
{
    Header decoded;
    decoded.headerLength = (int) block.getSize();
    // A signature is exactly as long as the modulus, under a key of full strength; a short or
    // long block, a small exponent or a weak key could be forged.
    if (! key.isUsable() || (int) block.getSize() != key.getBlockLength())
        return decoded;

    juce::BigInteger value;
    // juce::BigInteger reads the least significant byte first, so that is the order in which the
    // package stores its block.
    value.loadFromMemoryBlock (block);
    // A number and the same number plus the modulus give one result, so only the smaller is
    // accepted.
    if (value.isZero() || value.compare (key.modulus) >= 0)
        return decoded;
    value.exponentModulo (key.exponent, key.modulus);

    // Most significant byte first, zero-filled on the left to the block length.
    const auto n = block.getSize();
    // Leading zero bytes are missing here. In a 256-byte block the message starts 00 01, so 255
    // bytes come back, and the last of them, index 254, lands at message[1].
    const auto leastFirst = value.toMemoryBlock();
    if (leastFirst.getSize() > n)
    {
        // Bytes beyond the block length are tolerated only when they are zero.
        for (size_t i = n; i < leastFirst.getSize(); ++i)
            if (leastFirst[i] != 0)
                return decoded;
    }
    std::vector<uint8_t> message (n, 0);
    for (size_t i = 0; i < std::min (n, leastFirst.getSize()); ++i)
        message[n - 1 - i] = (uint8_t) leastFirst[i];

    // 00 01 FF..FF 00 payload: a signature block, with at least eight bytes of padding.
    if (message[0] != 0x00 || message[1] != 0x01)
        return decoded;
    // end - 2 is the number of FF bytes. A 256-byte block with a 41-byte payload (4 + 4 + 1 + 32)
    // has its 00 at index 214, after 212 of them.
    size_t end = 2;
    while (end < n && message[end] == 0xFF)
        ++end;
    if (end == n || message[end] != 0x00 || end - 2 < minimumPaddingLength)
        return decoded;

    decoded.payload.append (message.data() + end + 1, n - end - 1);
    decoded.requiredEditorVersion = readInt32 (decoded.payload, 0);
    decoded.packageType = readInt32 (decoded.payload, 4);
    if (decoded.payload.getSize() > 8)
    {
        // The length byte is capped by what follows it: 32 with only 20 bytes behind it copies 20.
        const auto digestSize = std::min ((size_t) (uint8_t) decoded.payload[8], decoded.payload.getSize() - 9);
        decoded.archiveDigest.append (static_cast<const char*> (decoded.payload.getData()) + 9, digestSize);
    }
    // The exact length also fixes how long the padding is, so a payload with anything after the
    // digest does not count as signed.
    decoded.signatureValid = decoded.payload.getSize() == payloadLength && (uint8_t) decoded.payload[8] == digestLength;
    return decoded;
}

SignedPackage::SignedPackage (const juce::File& packageFile) : SignedPackage (packageFile, PackageSigningKey::get()) {}

SignedPackage::SignedPackage (const juce::File& packageFile, const PackageSigningKey& key) : file (packageFile)
{
    // Read through the descriptor that was checked: a FIFO or a device named as a package (on the
    // command line, say), or put in its place, would hold a blocking reader.
    auto opened = CheckedFileReader::open (file);
    if (opened.stream == nullptr)
        return;
    auto& in = *opened.stream;
    // From here on a return means that the file could be read but is not in the package format.
    opening = Opening::notAPackage;
    // readByte gives 0 past the end, which fails the comparison; a file that ends right after the
    // marker is caught by isExhausted.
    for (const char expected : { 'Q', 'L', 'P', 'K' })
        if (in.readByte() != expected || in.isExhausted())
            return;
    const auto length = in.readInt();
    // Compared with what is left in the file before anything is read, so a negative or oversized
    // length never reaches the read.
    if (length < 0 || length > in.getTotalLength() - in.getPosition())
        return;
    juce::MemoryBlock block;
    if (in.readIntoMemoryBlock (block, length) != (size_t) length)
        return;
    opening = key.isUsable() ? Opening::checked : Opening::noKey;
    header = decodeHeader (block, key);
    header.headerLength = length;

    // The archive is opened whatever the signature check gave, so being able to list entries says
    // nothing about the package being accepted.
    if (auto archivePart = archivePartOf (std::move (opened.stream), length))
        archive = std::make_unique<juce::ZipFile> (archivePart.release(), true);
}

SignedPackage::~SignedPackage()
{
    archive.reset(); // before the verified copy it may read is deleted
}

const juce::ZipFile::ZipEntry* SignedPackage::entry (int index) const
{
    // The entry belongs to `archive` and goes with it. juce::ZipFile gives null for an index out
    // of range, which the accessors turn into an empty name, 0 or false.
    return archive != nullptr ? archive->getEntry (index) : nullptr;
}

int SignedPackage::getNumEntries() const
{
    return archive != nullptr ? archive->getNumEntries() : 0;
}

juce::int64 SignedPackage::getTotalUncompressedSize() const
{
    // A negative declared size adds nothing, so it cannot hide the size of other entries.
    juce::int64 total = 0;
    for (int i = 0; i < getNumEntries(); ++i)
        total += std::max<juce::int64> (0, entry (i)->uncompressedSize);
    return total;
}

bool SignedPackage::isInternalEntry (int index) const
{
    const auto* e = entry (index);
    return e != nullptr && e->filename == internalEntry;
}

juce::String SignedPackage::getEntryName (int index) const
{
    const auto* e = entry (index);
    return e != nullptr ? e->filename : juce::String();
}

juce::int64 SignedPackage::getEntrySize (int index) const
{
    const auto* e = entry (index);
    return e != nullptr ? e->uncompressedSize : 0;
}

bool SignedPackage::isSymbolicLinkEntry (int index) const
{
    const auto* e = entry (index);
    return e != nullptr && e->isSymbolicLink;
}

bool SignedPackage::isFileEntry (int index) const
{
    // Folders are recognised by the closing slash in their name, as zip archives write them.
    return entry (index) != nullptr && ! isInternalEntry (index) && ! getEntryName (index).endsWithChar ('/');
}

int SignedPackage::findUnsafeEntry() const
{
    for (int i = 0; i < getNumEntries(); ++i)
    {
        if (isInternalEntry (i))
            continue;
        // A folder entry's closing slash would count as an empty part, so exactly one is dropped:
        // "a/" is checked as "a", while "a//" is still refused.
        auto name = getEntryName (i);
        if (name.endsWithChar ('/'))
            name = name.dropLastCharacters (1);
        if (! PackageFiles::isSafeEntryName (name) || isSymbolicLinkEntry (i) || name == VoiceDatabaseNames::redirectFile)
            return i;
    }
    return -1;
}

juce::String SignedPackage::describeExcessEntries() const
{
    if (getNumEntries() <= maximumEntries)
        return {};
    return "The package holds " + juce::String (getNumEntries()) + " files, more than a voice can hold (" + juce::String (maximumEntries) + ").";
}

int SignedPackage::findEntry (const juce::String& name) const
{
    // The comparison is exact, and of two entries with the same name the first is taken.
    for (int i = 0; i < getNumEntries(); ++i)
        if (entry (i)->filename == name)
            return i;
    return -1;
}

std::unique_ptr<juce::InputStream> SignedPackage::createEntryStream (int index) const
{
    const auto* e = entry (index);
    if (e == nullptr)
        return nullptr;
    // The stream reads through `archive`, so it must be gone before verifyArchiveDigest replaces
    // that or the package is destroyed.
    std::unique_ptr<juce::InputStream> stream (archive->createStreamForEntry (index));
    if (stream == nullptr)
        return nullptr;
    return std::make_unique<DeclaredSizeStream> (std::move (stream), e->uncompressedSize);
}

juce::String SignedPackage::readEntryText (int index) const
{
    // Nothing is reserved for what the entry declares, and no more than it declares is read.
    auto stream = createEntryStream (index);
    // A missing, oversized or wrongly sized entry gives the same empty text as an entry that holds
    // nothing.
    if (stream == nullptr || stream->getTotalLength() > maximumTextSize)
        return {};
    juce::MemoryOutputStream text;
    const auto outcome = PackageFiles::copyChecked (*stream, [&text] (const char* data, int length) {
        return text.write (data, (size_t) length);
    });
    return outcome == PackageFiles::CopyOutcome::complete ? text.toString() : juce::String();
}

SignedPackage::PackageInfo SignedPackage::readPackageInfo() const
{
    const auto index = findEntry (infoEntry);
    // A package without the info entry gives a default PackageInfo with no problem text; an entry
    // that fails to parse is described in `problem`.
    if (index < 0)
        return {};
    return PackageInfo::fromJson (readEntryText (index), "\"" + juce::String (infoEntry) + "\" in \"" + file.getFullPathName() + "\"");
}

SignedPackage::PackageInfo SignedPackage::PackageInfo::fromJson (const juce::String& text, const juce::String& sourceName)
{
    const auto parsed = JsonReader::read (text, JsonReader::shortTextLimits);
    const auto& json = parsed.value;
    PackageInfo info;
    // Valid JSON that is not an object, such as a list, ends here too, but without a problem text.
    if (! json.isObject())
    {
        info.versionText = "0";
        if (parsed.failed())
            info.problem = parsed.describeFailure (sourceName);
        return info;
    }
    info.name = json.getProperty ("name", {}).toString();
    info.qualifier = json.getProperty ("qualifier", {}).toString();
    info.newVersion = (int) json.getProperty ("newVersion", 0);
    // newVersion has to be read first because it is the fallback: 12 with no versionText is shown
    // as "12".
    info.versionText = json.getProperty ("versionText", juce::String (info.newVersion)).toString();
    info.baseVersion = (int) json.getProperty ("baseVersion", 0);
    return info;
}

juce::String SignedPackage::describeRefusal() const
{
    const auto name = file.getFileName();
    switch (opening)
    {
        case Opening::unreadable: return juce::translate ("_ cannot be read.").replace ("_", name);
        case Opening::notAPackage: return juce::translate ("_ is not a voice package.").replace ("_", name);
        case Opening::noKey:
            return juce::translate ("_ cannot be installed: this build of the studio names no key to check voice packages with.")
                .replace ("_", name);
        case Opening::checked: break;
    }
    // Asked before the type and the required version, because those fields mean something only
    // once the signature holds.
    if (! header.signatureValid)
        return juce::translate ("_ is not signed with the key this studio checks voice packages with.").replace ("_", name);
    if (header.packageType != voicePackage && header.packageType != updatePackage)
        return juce::translate ("_ is not a voice package this studio can install.").replace ("_", name);
    // A package that requires exactly this editor's version is accepted.
    if (header.requiredEditorVersion > editorVersion)
        return juce::translate ("This package needs a newer version of the editor.");
    return {};
}

// Hashes each block, then hashes the row of block digests: 2.5 MiB in 1 MiB blocks gives three
// digests, and the result is the SHA-256 of those 96 bytes. A block is whatever one read returns,
// so the result matches only if every read but the last fills the block.
juce::MemoryBlock SignedPackage::computeBlockDigest (juce::InputStream& stream, int blockSize, std::atomic<double>* progress,
                                                     juce::OutputStream* copy)
{
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();
    juce::MemoryBlock block ((size_t) blockSize), digests;
    for (;;)
    {
        const auto read = stream.read (block.getData(), blockSize);
        // A read error ends the loop like the end of the stream does; the missing bytes then show
        // as a different digest.
        if (read <= 0)
            break;
        if (copy != nullptr && ! copy->write (block.getData(), (size_t) read))
            return {}; // a copy that did not reach the disk verifies nothing
        const juce::SHA256 blockDigest (block.getData(), (size_t) read);
        digests.append (blockDigest.getRawData().getData(), digestLength);
        // Measured from where the stream stood at the call; total > start also keeps an empty
        // stream from dividing by zero.
        if (progress != nullptr && total > start)
            *progress = (double) (stream.getPosition() - start) / (double) (total - start);
    }
    return juce::SHA256 (digests.getData(), digests.getSize()).getRawData();
}

bool SignedPackage::verifyArchiveDigest (std::atomic<double>* progress)
{
    if (! header.signatureValid)
    {
        // Without a valid signature there is no digest to compare, so the file is not read and the
        // progress goes straight to its end.
        if (progress != nullptr)
            *progress = 1.0;
        return false;
    }
    // Opened anew, because the constructor's stream already belongs to `archive`.
    auto archivePart = archivePartOf (CheckedFileReader::open (file).stream, header.headerLength);
    if (archivePart == nullptr)
        return false;

    // juce::TemporaryFile deletes its file when destroyed, so each failing return below also
    // removes the copy.
    auto copy = std::make_unique<juce::TemporaryFile> (".qlpk-verified");
    juce::MemoryBlock digest;
    {
        juce::FileOutputStream out (copy->getFile());
        if (! out.openedOk())
            return false;
        digest = computeBlockDigest (*archivePart, digestBlockSize, progress, &out);
        // Errors of the last buffered bytes show only after the flush; the block then closes the
        // file before the archive is opened from it.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // computeBlockDigest returns an empty block when the copy could not be written, which the size
    // check turns away.
    if (digest.getSize() != digestLength || digest != header.archiveDigest)
        return false;

    // From here on the entries come from the bytes just hashed, whatever happens to the package file.
    archive = std::make_unique<juce::ZipFile> (copy->getFile());
    // Replaced after `archive`, so on a repeated call the old archive is gone before the copy it
    // reads is deleted, the same order as in the destructor.
    verifiedCopy = std::move (copy);
    return true;
}
