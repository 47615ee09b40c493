/*
 * Makes signed voice packages from nothing, so that tests can hold a genuine one or one spoiled in
 * a single chosen way. A builder gathers entries and settings; archive() zips them, headerBlock()
 * hashes those bytes and signs the result, and write() joins magic, block length, block and zip
 * into one file. The header must be made from the very bytes that are written, as each zip is
 * stamped with the current time and a second one may differ. The keys come from a seeded prime
 * search and stay in function-local statics, so each search runs once per process.
 */
#include "services/packages/tests/PackageBuilder.h"

#include "engine/container/container.h"
#include "engine/container/filestream.h"
#include "engine/container/memstream.h"
#include "render/runtimes/VoiceDatabaseNames.h"

#include <juce_cryptography/juce_cryptography.h>

namespace package_test
{
namespace
{
// The odd primes below 8000, sieved once. 2 is left out because randomPrime only looks at odd
// candidates.
const std::vector<uint32_t>& smallPrimes()
{
    static const auto primes = [] {
        std::vector<uint32_t> found;
        std::vector<bool> composite (8000, false);
        for (uint32_t i = 3; i < composite.size(); i += 2)
        {
            if (composite[i])
                continue;
            found.push_back (i);
            // Smaller multiples of i were crossed out by smaller primes, and even ones are never
            // looked at: for 3 this marks 9, 15, 21 and so on. i is below 8000, so i * i fits 32
            // bits.
            for (auto j = i * i; j < composite.size(); j += 2 * i)
                composite[j] = true;
        }
        return found;
    }();
    return primes;
}

// Long division in 32-bit digits from the top down. r stays below the divisor, so shifting it by
// 32 and adding a word fits 64 bits. For 2^32 + 5 and divisor 7, the first word gives 1 and the
// second (2^32 + 5) % 7 = 2.
uint32_t remainder (const juce::BigInteger& n, uint32_t divisor)
{
    uint64_t r = 0;
    for (int bit = (n.getHighestBit() / 32) * 32; bit >= 0; bit -= 32)
        r = ((r << 32) | n.getBitRangeAsInt (bit, 32)) % divisor;
    return (uint32_t) r;
}

// A random prime of exactly this many bits with its top two bits set (so that the product of two
// has twice as many) and prime - 1 prime to the exponent: candidates that survive trial division
// face Fermat tests to bases 2 and 3. The framework's own search divides bit by bit and takes
// minutes under the sanitizers; so would drawing primes until two suit exponent 3.
juce::BigInteger randomPrime (int bits, juce::Random& random, uint32_t exponent)
{
    const auto& primes = smallPrimes();
    for (;;)
    {
        juce::BigInteger start;
        random.fillBitsRandomly (start, 0, bits);
        start.setBit (bits - 1);
        start.setBit (bits - 2);
        // Odd, and the steps below are even, so every candidate stays odd.
        start.setBit (0);
        // The big divisions are done once per start; for each step only these small remainders are
        // adjusted.
        std::vector<uint32_t> remainders;
        for (auto p : primes)
            remainders.push_back (remainder (start, p));
        const auto exponentRemainder = remainder (start, exponent);
        // When none of the 2048 odd numbers from this start will do, the outer loop draws a new
        // start.
        for (uint32_t step = 0; step < 4096; step += 2)
        {
            // A remainder of 1 means the exponent divides candidate - 1, which would leave it
            // without an inverse in makeKey. For exponent 3 and a start with remainder 2, step 0
            // passes, step 2 gives 4 % 3 = 1 and is dropped, and step 4 gives 0, which the trial
            // division by 3 drops.
            bool unsuitable = (exponentRemainder + step) % exponent == 1;
            for (size_t i = 0; i < primes.size() && ! unsuitable; ++i)
                unsuitable = (remainders[i] + step) % primes[i] == 0;
            if (unsuitable)
                continue;
            auto candidate = start;
            candidate += juce::BigInteger ((juce::int64) step);
            // From here on this name hides the parameter: it is the Fermat exponent, candidate -
            // 1. A prime candidate gives 1 for both bases.
            auto exponent = candidate;
            exponent -= 1;
            bool probablyPrime = true;
            for (int base : { 2, 3 })
            {
                juce::BigInteger power (base);
                power.exponentModulo (exponent, candidate);
                probablyPrime = probablyPrime && power == juce::BigInteger (1);
            }
            if (probablyPrime)
                return candidate;
        }
    }
}

// The exponent must be prime, as 3 and 65537 are.
TestKey makeKey (int bits, uint32_t exponent = 65537)
{
    // Exponent 65537 seeds with the bit count alone, 2048; exponent 3 with 2051, so the two keys
    // come from different random sequences.
    juce::Random random (bits + (exponent == 65537 ? 0 : exponent)); // a fixed seed: the same key on every run
    juce::BigInteger e ((juce::int64) exponent);
    for (;;)
    {
        const auto p = randomPrime (bits / 2, random, exponent);
        const auto q = randomPrime (bits / 2, random, exponent);
        auto n = p;
        n *= q;
        auto phi = p - 1;
        phi *= (q - 1);
        // With their top two bits set, both primes are at least three quarters of their range, so
        // the product is over 0.56 of its own and has the full length. Whenever a check fails, a
        // new pair is drawn from the same generator, which has moved on.
        if (p == q || n.getHighestBit() + 1 != bits || e.findGreatestCommonDivisor (phi) != juce::BigInteger (1))
            continue;
        // The private exponent undoes e modulo phi; the inverse exists because the common divisor
        // was just found to be 1.
        auto d = e;
        d.inverseModulo (phi);
        return { { e, n }, d, p, q };
    }
}

// Least significant byte first: 0x010800 becomes 00 08 01 00. The value is made unsigned before
// shifting, so negative numbers keep their bit pattern.
void putInt32 (std::vector<uint8_t>& bytes, int value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back ((uint8_t) ((uint32_t) value >> (8 * i)));
}

// States another uncompressed size for the named entry, in its central directory record and its
// local header alike (the archive has no comment, so its end record is its last 22 bytes).
void declareSize (juce::MemoryBlock& zip, const juce::String& name, uint32_t size)
{
    auto* bytes = static_cast<char*> (zip.getData());
    const auto at = [bytes] (size_t offset) { return juce::ByteOrder::littleEndianInt (bytes + offset); };
    const auto end = zip.getSize() - 22;
    // In the zip format the end record holds the number of entries at offset 10 and the start of
    // the central directory at offset 16.
    const auto count = juce::ByteOrder::littleEndianShort (bytes + end + 10);
    size_t record = at (end + 16);
    for (int i = 0; i < count; ++i)
    {
        const auto nameLength = juce::ByteOrder::littleEndianShort (bytes + record + 28);
        // The name follows the 46 fixed bytes of a directory record. The loop goes on after a
        // match, so entries sharing the name are all changed.
        if (juce::String::fromUTF8 (bytes + record + 46, nameLength) == name)
        {
            const auto put = [bytes] (size_t offset, uint32_t value) {
                for (int b = 0; b < 4; ++b)
                    bytes[offset + (size_t) b] = (char) (value >> (8 * b));
            };
            // Only the uncompressed size changes; the compressed size, checksum and data stay as
            // written. The directory record has it at offset 24. Offset 42 leads to the local
            // header, which has it at offset 22.
            put (record + 24, size);
            put (at (record + 42) + 22, size);
        }
        // The next record starts after the fixed part, the name, the extra field and the entry's
        // comment.
        record += 46u + nameLength + juce::ByteOrder::littleEndianShort (bytes + record + 30)
                + juce::ByteOrder::littleEndianShort (bytes + record + 32);
    }
}

// A hash of hashes: each 1 MiB piece is hashed, then the joined 32-byte digests are. An archive of
// 2.5 MiB gives three digests, so the last hash covers 96 bytes. A different piece size would give
// a different result.
juce::MemoryBlock blockDigest (const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock digests;
    for (size_t start = 0; start < bytes.getSize(); start += 1048576)
    {
        const auto length = std::min<size_t> (1048576, bytes.getSize() - start);
        digests.append (juce::SHA256 (static_cast<const char*> (bytes.getData()) + start, length).getRawData().getData(), 32);
    }
    return juce::SHA256 (digests.getData(), digests.getSize()).getRawData();
}
} // namespace

const TestKey& testKey()
{
    static const auto key = makeKey (2048);
    return key;
}

const TestKey& exponentThreeKey()
{
    // Signed without its primes: the framework's inverse of one prime modulo the other does not
    // finish for this pair.
    static const auto key = [] {
        auto weakExponent = makeKey (2048, 3);
        // Zero primes make signMessage take the single full-length power.
        weakExponent.p = weakExponent.q = juce::BigInteger();
        return weakExponent;
    }();
    return key;
}

const TestKey& weakKey()
{
    // Only its length matters: a key this short is refused before any arithmetic.
    static const auto key = [] {
        TestKey weak;
        weak.publicKey.exponent = 65537;
        // A random odd number with its top bit set, so exactly 1024 bits long. It has no known
        // factors: p and q stay zero and signing takes the single-power path.
        juce::Random (1024).fillBitsRandomly (weak.publicKey.modulus, 0, 1024);
        weak.publicKey.modulus.setBit (1023);
        weak.publicKey.modulus.setBit (0);
        weak.privateExponent = 3;
        return weak;
    }();
    return key;
}

juce::MemoryBlock signMessage (const std::vector<uint8_t>& message, const TestKey& key)
{
    // The message is a number written most significant byte first; the block holds the
    // signature least significant byte first.
    juce::MemoryBlock leastFirst;
    // BigInteger loads its least significant byte first, so the message is turned round.
    for (auto it = message.rbegin(); it != message.rend(); ++it)
        leastFirst.append (&*it, 1);
    juce::BigInteger value;
    value.loadFromMemoryBlock (leastFirst);
    if (key.p.isZero())
        value.exponentModulo (key.privateExponent, key.publicKey.modulus);
    else
    {
        // By the Chinese remainder theorem: two half-length powers instead of one full one.
        const auto power = [&] (const juce::BigInteger& prime) {
            // By Fermat's little theorem the exponent may be reduced modulo prime - 1, which
            // halves its length too.
            auto result = value % prime;
            result.exponentModulo (key.privateExponent % (prime - 1), prime);
            return result;
        };
        const auto mp = power (key.p), mq = power (key.q);
        auto qInverse = key.q;
        qInverse.inverseModulo (key.p);
        // Adding key.p first keeps the difference from going negative. With p = 5, q = 3 and a
        // result of 11: mp = 1, mq = 2, the inverse of 3 is 2, h = (1 + 5 - 2) * 2 % 5 = 3, and 2
        // + 3 * 3 = 11.
        const auto h = ((mp + key.p - mq % key.p) * qInverse) % key.p;
        value = mq + key.q * h;
    }
    auto block = value.toMemoryBlock();
    // A number with leading zero bytes gives a shorter block. The zeros added at the end are its
    // most significant bytes, so the value is unchanged.
    block.setSize ((size_t) key.publicKey.getBlockLength(), true);
    return block;
}

juce::MemoryBlock signPayload (const juce::MemoryBlock& payload, const TestKey& key)
{
    const auto length = (size_t) key.publicKey.getBlockLength();
    std::vector<uint8_t> message { 0x00, 0x01 };
    // The payload may be at most length - 3 bytes: the subtraction is unsigned and would wrap for
    // a longer one.
    message.insert (message.end(), length - 3 - payload.getSize(), 0xFF);
    message.push_back (0x00);
    const auto* bytes = static_cast<const uint8_t*> (payload.getData());
    message.insert (message.end(), bytes, bytes + payload.getSize());
    return signMessage (message, key);
}

// Name and version text go into both the information entry and the container, so the two agree. A
// later call of info() replaces the first and leaves the container alone.
PackageBuilder PackageBuilder::voice (const juce::String& name, const juce::String& versionText, int newVersion, int baseVersion)
{
    PackageBuilder builder;
    builder.info (name, versionText, newVersion, baseVersion);
    builder.add (SignedPackage::containerEntry, voiceContainer (name, versionText));
    return builder;
}

// Entries are archived in the order they were added, and a name may be added twice.
PackageBuilder& PackageBuilder::add (const juce::String& name, const std::string& content)
{
    entries.push_back ({ name, content, {} });
    return *this;
}

// The target must not be empty, as archive() tells a link from a plain entry by it.
PackageBuilder& PackageBuilder::addLink (const juce::String& name, const juce::String& target)
{
    entries.push_back ({ name, {}, target });
    return *this;
}

PackageBuilder& PackageBuilder::info (const juce::String& name, const juce::String& versionText, int newVersion, int baseVersion)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    object->setProperty ("versionText", versionText);
    object->setProperty ("newVersion", newVersion);
    object->setProperty ("baseVersion", baseVersion);
    // The var takes a counted reference to the object and frees it.
    return infoText (juce::JSON::toString (juce::var (object)).toStdString());
}

PackageBuilder& PackageBuilder::infoText (const std::string& json)
{
    // A second call replaces the information instead of adding another entry of that name.
    std::erase_if (entries, [] (const Entry& e) { return e.name == SignedPackage::infoEntry; });
    entries.insert (entries.begin(), { SignedPackage::infoEntry, json, {} });
    return *this;
}

juce::MemoryBlock PackageBuilder::archive() const
{
    // Symbolic links reach the zip writer only as links on disk.
    juce::TemporaryFile links;
    links.getFile().createDirectory();
    juce::ZipFile::Builder zip;
    int linkCount = 0;
    for (const auto& entry : entries)
    {
        if (entry.linkTarget.isNotEmpty())
        {
            const auto link = links.getFile().getChildFile ("link" + juce::String (linkCount++));
            juce::File::createSymbolicLink (link, entry.linkTarget, true);
            zip.addFile (link, 0, entry.name);
        }
        else
            zip.addEntry (new juce::MemoryInputStream (entry.content.data(), entry.content.size(), true), entry.compression,
                          entry.name, juce::Time::getCurrentTime());
    }
    juce::MemoryOutputStream out;
    zip.writeToStream (out, nullptr);
    // Only now, as the zip writer reads the links while writing the stream. The links themselves
    // are deleted, not what they point to.
    links.getFile().deleteRecursively();
    auto bytes = out.getMemoryBlock();
    // Sizes are falsified in the finished zip, because the writer states the true ones. The header
    // is made afterwards, so its digest covers the false sizes too. 0 is a size that can be
    // declared; only negative values mean none.
    for (const auto& entry : entries)
        if (entry.declaredSize >= 0)
            declareSize (bytes, entry.name, (uint32_t) entry.declaredSize);
    return bytes;
}

juce::MemoryBlock PackageBuilder::headerBlock (const juce::MemoryBlock& archiveBytes) const
{
    const auto& signer = key != nullptr ? *key : testKey();
    std::vector<uint8_t> payload;
    putInt32 (payload, requiredEditorVersion);
    putInt32 (payload, packageType);
    payload.push_back ((uint8_t) digestLengthByte);
    auto digest = blockDigest (archiveBytes);
    // Changed before signing, so the signature holds and only the comparison with the archive
    // fails.
    if (wrongDigest)
        digest[0] = (char) (digest[0] ^ 1);
    // A stated length of 31 is followed by 31 digest bytes; one above 32 is still followed by just
    // 32.
    for (int i = 0; i < std::min (digestLengthByte, 32); ++i)
        payload.push_back ((uint8_t) digest[(size_t) i]);
    payload.insert (payload.end(), bytesAfterDigest.begin(), bytesAfterDigest.end());

    const auto length = (size_t) signer.publicKey.getBlockLength();
    // Padded as in signPayload, but with a block type the test can choose. The usual payload is 4
    // + 4 + 1 + 32 = 41 bytes, which leaves 212 bytes of 0xFF in a 256-byte block.
    std::vector<uint8_t> message { 0x00, blockType };
    message.insert (message.end(), length - 3 - payload.size(), 0xFF);
    message.push_back (0x00);
    message.insert (message.end(), payload.begin(), payload.end());
    return signMessage (message, signer);
}

juce::File PackageBuilder::write (const juce::File& file) const
{
    auto zip = archive();
    const auto block = headerBlock (zip);
    // After the header is made, so the signed digest is that of the unchanged archive.
    if (flipArchiveByte)
        zip[zip.getSize() / 2] = (char) (zip[zip.getSize() / 2] ^ 0x40);
    juce::MemoryOutputStream out;
    out.write ("QLPK", 4);
    // Written least significant byte first. The archive starts at 8 plus this length.
    out.writeInt ((int) block.getSize());
    out << block << zip;
    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

std::string voiceContainer (const juce::String& name, const juce::String& versionText, const std::string& marker)
{
    nofs::container container (std::make_unique<nofs::memstream> (4096), true);
    namespace names = VoiceDatabaseNames;
    container.write_file (names::nameEntry, name.toStdString());
    container.write_file (names::versionEntry, versionText.toStdString());
    container.write_file (names::defaultLanguageEntry, "english");
    container.write_file (names::defaultPhonesetEntry, "arpabet");
    // Without a marker of its own, the container for "Aria" and "1" holds "Aria 1", by which tests
    // tell whose container they have read.
    container.write_file ("marker", marker.empty() ? (name + " " + versionText).toStdString() : marker);
    return nofs::stream_to_string (*container.release_stream());
}

std::string markerOf (const juce::File& file)
{
    // A missing file and one that does not open as a container both give an empty marker.
    if (! file.existsAsFile())
        return {};
    nofs::container container (std::make_unique<nofs::filestream> (file.getFullPathName().toStdString(), false), false);
    return container.is_open() ? container.read_file ("marker") : std::string();
}
} // namespace package_test
