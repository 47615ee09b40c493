// Signed voice packages: only a strict signature under a full-strength key opens a package, the
// archive digest catches any change, and once verified the entries come from the bytes that
// were checked, whatever happens to the file afterwards.
#include "formats/CheckedFileReader.h"
#include "formats/tests/HostileJson.h"
#include "services/packages/SignedPackage.h"
#include "services/packages/tests/PackageBuilder.h"
#include "tools/testing/NotRegularFiles.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace package_test;

// Gives each test a folder path of its own, removed with its contents afterwards. The folder does
// not exist until PackageBuilder::write or the test itself creates it.
struct SignedPackageFiles : testing::Test
{
    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
    juce::TemporaryFile folder { juce::String(), juce::File::tempDirectory };
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F (SignedPackageFiles, OnlyAStrictSignatureUnderAFullStrengthKeyIsValid)
{
    auto anotherKey = testKey().publicKey;
    // Still odd and just as long, so it is the arithmetic that has to fail, not a check of the
    // key's size.
    anotherKey.modulus += 2;
    struct Case
    {
        const char* what;
        std::function<void (PackageBuilder&)> change;
        PackageSigningKey decodingKey;
        bool valid;
    };
    // Each case spoils one thing and signs the result properly. Bytes after the digest and a
    // shorter digest are made up for by the padding, so the block keeps its full length. The keys
    // with exponent 3 and 1024 bits are used for signing and decoding alike, so a refusal comes
    // from the key itself and not from a mismatch.
    const Case cases[] = {
        { "genuine", [] (PackageBuilder&) {}, testKey().publicKey, true },
        { "bytes after the digest", [] (PackageBuilder& b) { b.bytesAfterDigest = "x"; }, testKey().publicKey, false },
        { "block type 2", [] (PackageBuilder& b) { b.blockType = 0x02; }, testKey().publicKey, false },
        { "digest length 31", [] (PackageBuilder& b) { b.digestLengthByte = 31; }, testKey().publicKey, false },
        { "exponent 3", [] (PackageBuilder& b) { b.key = &exponentThreeKey(); }, exponentThreeKey().publicKey, false },
        { "1024-bit key", [] (PackageBuilder& b) { b.key = &weakKey(); }, weakKey().publicKey, false },
        { "another key", [] (PackageBuilder&) {}, anotherKey, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto builder = PackageBuilder::voice ("Aria", "1");
        // A known number that the decoded header has to give back.
        builder.requiredEditorVersion = 0x010800;
        c.change (builder);
        // No file is needed: decodeHeader gets only the block and a key, so it judges the
        // signature and not the archive.
        const auto header = SignedPackage::decodeHeader (builder.headerBlock (builder.archive()), c.decodingKey);
        EXPECT_EQ (header.signatureValid, c.valid);
        if (c.valid)
        {
            EXPECT_EQ (header.packageType, SignedPackage::voicePackage);
            EXPECT_EQ (header.requiredEditorVersion, 0x010800);
            EXPECT_EQ (header.archiveDigest.getSize(), 32u);
        }
    }

    // A block one byte longer than the modulus holds the same number, and is still refused.
    auto builder = PackageBuilder::voice ("Aria", "1");
    auto longer = builder.headerBlock (builder.archive());
    // The block is least significant byte first, so a zero at its end is a leading zero of the
    // number. This catches a reader that compares values without checking the block's length.
    longer.append ("\0", 1);
    EXPECT_FALSE (SignedPackage::decodeHeader (longer, testKey().publicKey).signatureValid);
    // No key from the build: nothing is valid.
    EXPECT_FALSE (SignedPackage::decodeHeader (builder.headerBlock (builder.archive()), {}).signatureValid);
}

TEST_F (SignedPackageFiles, AFileThatIsNoPackageHasNoEntries)
{
    // Written first, as this also creates the folder the two broken files go into.
    const auto genuine = PackageBuilder::voice ("Aria", "1").write (file ("genuine.qlpk"));
    juce::MemoryBlock bytes;
    genuine.loadFileAsData (bytes);
    file ("magic.qlpk").replaceWithData ("QLPX", 4);
    // 8 bytes of magic and block length, then 100 bytes of the block. The length still promises
    // the whole block.
    file ("short.qlpk").replaceWithData (bytes.getData(), 8 + 100); // the header block cut off
    for (const auto& name : { "missing.qlpk", "magic.qlpk", "short.qlpk" })
    {
        SCOPED_TRACE (name);
        SignedPackage package (file (name), testKey().publicKey);
        // With no archive, each call has to give its empty answer: no entries, -1 for a lookup, a
        // null stream even for index 0, no name, and a failed digest check that accepts a null
        // progress pointer.
        EXPECT_FALSE (package.hasArchive());
        EXPECT_EQ (package.getNumEntries(), 0);
        EXPECT_EQ (package.findEntry (SignedPackage::containerEntry), -1);
        EXPECT_EQ (package.createEntryStream (0), nullptr);
        EXPECT_TRUE (package.readPackageInfo().name.isEmpty());
        EXPECT_FALSE (package.verifyArchiveDigest (nullptr));
    }
}

// What the user is told about a file the studio will not install, named by its file.
TEST_F (SignedPackageFiles, EveryRefusalSaysWhyNamingTheFile)
{
    auto anotherKey = testKey().publicKey;
    anotherKey.modulus += 2;
    // junk.qlpk is written without PackageBuilder, so nothing else has made the folder yet.
    folder.getFile().createDirectory();
    file ("junk.qlpk").replaceWithText ("not a package");
    PackageBuilder::voice ("Aria", "1").write (file ("voice.qlpk"));
    auto update = PackageBuilder::voice ("Aria", "2");
    update.packageType = SignedPackage::updatePackage;
    update.write (file ("update.qlpk"));
    auto unknownKind = PackageBuilder::voice ("Aria", "1");
    // Neither a voice nor an update. The signature is genuine, so only the type can be the reason.
    unknownKind.packageType = 7;
    unknownKind.write (file ("kind.qlpk"));
    auto newer = PackageBuilder::voice ("Aria", "1");
    // The smallest version that is too new; the other packages require exactly editorVersion and
    // have to pass.
    newer.requiredEditorVersion = SignedPackage::editorVersion + 1;
    newer.write (file ("newer.qlpk"));
    // Opening a FIFO for reading normally blocks until a writer comes, and reading an endless file
    // to its end never finishes. Both have to be turned away without hanging the test.
    ASSERT_TRUE (ql::testing::makeFifo (file ("fifo.qlpk")));
    ASSERT_TRUE (ql::testing::makeEndlessFile (file ("zero.qlpk")));
    // Set up before any package is opened. The check after the loop shows that it never had to
    // free a waiting reader.
    const ql::testing::FifoRelease release ({ file ("fifo.qlpk") });
    struct Case
    {
        const char* name;
        PackageSigningKey key;
        juce::String refusal;
    };
    // voice.qlpk comes up three times with different keys: without a key, with the wrong one and
    // with the right one. Only the key changes, so it alone decides the answer. An empty refusal
    // means the package may be installed, for a voice and an update alike.
    const Case cases[] = {
        { "missing.qlpk", testKey().publicKey, "missing.qlpk cannot be read." },
        { "fifo.qlpk", testKey().publicKey, "fifo.qlpk cannot be read." },
        { "zero.qlpk", testKey().publicKey, "zero.qlpk cannot be read." },
        { "junk.qlpk", testKey().publicKey, "junk.qlpk is not a voice package." },
        { "voice.qlpk", {}, "voice.qlpk cannot be installed: this build of the studio names no key to check voice packages with." },
        { "voice.qlpk", anotherKey, "voice.qlpk is not signed with the key this studio checks voice packages with." },
        { "kind.qlpk", testKey().publicKey, "kind.qlpk is not a voice package this studio can install." },
        { "newer.qlpk", testKey().publicKey, "This package needs a newer version of the editor." },
        { "voice.qlpk", testKey().publicKey, {} },
        { "update.qlpk", testKey().publicKey, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SignedPackage (file (c.name), c.key).describeRefusal(), c.refusal);
    }
    EXPECT_FALSE (release.released()) << "a reader waited on the FIFO";
}

TEST_F (SignedPackageFiles, TheArchiveDigestCatchesEveryChange)
{
    struct Case
    {
        const char* what;
        std::function<void (PackageBuilder&)> change;
        bool verifies;
    };
    // The second case changes the archive under a correct digest, the third signs a wrong digest
    // for an unchanged archive. In the last the digest matches, but without a valid signature a
    // match must count for nothing.
    const Case cases[] = {
        { "genuine", [] (PackageBuilder&) {}, true },
        { "a changed archive byte", [] (PackageBuilder& b) { b.flipArchiveByte = true; }, false },
        { "a digest of other bytes", [] (PackageBuilder& b) { b.wrongDigest = true; }, false },
        { "no valid signature", [] (PackageBuilder& b) { b.blockType = 0; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto builder = PackageBuilder::voice ("Aria", "1");
        c.change (builder);
        SignedPackage package (builder.write (file ("p.qlpk")), testKey().publicKey);
        std::atomic<double> progress { 0.0 };
        EXPECT_EQ (package.verifyArchiveDigest (&progress), c.verifies);
        // The remembered state has to agree with the returned one, after failures too.
        EXPECT_EQ (package.isVerified(), c.verifies);
        // Progress ends at 1.0 even when the check fails or the signature is invalid, so whoever
        // shows it is not left with an unfinished bar.
        EXPECT_EQ (progress, 1.0);
    }
    // The entry names are exact.
    SignedPackage package (PackageBuilder::voice ("Aria", "1").write (file ("p.qlpk")), testKey().publicKey);
    EXPECT_GE (package.findEntry ("voice.nofs"), 0);
    // Differs in one capital letter only.
    EXPECT_EQ (package.findEntry ("Voice.nofs"), -1);
}

TEST_F (SignedPackageFiles, AfterVerificationTheEntriesComeFromTheCheckedBytes)
{
    const auto path = file ("p.qlpk");
    SignedPackage package (PackageBuilder::voice ("Aria", "1").write (path), testKey().publicKey);
    // An assertion, because the rest means something only for a verified package.
    ASSERT_TRUE (package.verifyArchiveDigest (nullptr));
    // Someone puts another package in its place after the check.
    PackageBuilder::voice ("Mallory", "9").write (path);
    EXPECT_EQ (package.readPackageInfo().name, "Aria");
    juce::MemoryBlock container;
    package.createEntryStream (package.findEntry (SignedPackage::containerEntry))->readIntoMemoryBlock (container);
    // The container holds its marker as plain text, "Aria 1" by default, so a search of the raw
    // bytes tells it from the replacement's "Mallory 9".
    EXPECT_NE (std::string (static_cast<const char*> (container.getData()), container.getSize()).find ("Aria 1"), std::string::npos);
}

// A FIFO put in the package's place is never waited on: once the package is opened and checked,
// it is read through that descriptor; verifying opens and checks afresh, and verifies nothing.
TEST_F (SignedPackageFiles, AFifoPutInThePackagesPlaceIsNotWaitedOn)
{
    struct Case
    {
        const char* what;
        bool swapOnceOpened; // else after opening, before the digest is verified
    };
    const Case cases[] = {
        { "once opened", true },
        { "before verifying", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = file ("p.qlpk"), fifo = file ("fifo");
        PackageBuilder::voice ("Aria", "1").write (path);
        ASSERT_TRUE (ql::testing::makeFifo (fifo));
        // The FIFO is made under another name and moved into place, so the path changes from
        // package to FIFO at the chosen moment. A second call finds nothing left to move and does
        // nothing.
        const auto swap = [&] { fifo.moveFileTo (path); };
        const ql::testing::FifoRelease release ({ path });
        {
            // In the first case the hook swaps as soon as the package's path has been opened, in
            // the middle of the constructor. It lives until the end of this block, so the next
            // case starts without it.
            std::optional<CheckedFileReader::ScopedOpenedHook> swapOnceOpened;
            if (c.swapOnceOpened)
                swapOnceOpened.emplace ([&] (const juce::File& opened) { if (opened == path) swap(); });
            SignedPackage package (path, testKey().publicKey);
            // Has to succeed in both cases, although in the first the path already names the FIFO.
            EXPECT_EQ (package.describeRefusal(), "");
            EXPECT_GT (package.getNumEntries(), 0);
            // The swap for the second case; in the first it has already happened.
            swap();
            // Verifying goes back to the path and finds the FIFO there, so it has to fail rather
            // than wait.
            EXPECT_FALSE (package.verifyArchiveDigest (nullptr));
        }
        EXPECT_FALSE (release.released()) << "a reader waited on the FIFO";
        path.deleteFile();
    }
}

TEST_F (SignedPackageFiles, ATextEntryIsReadOnlyWhenItIsSmallAndTheSizeItDeclares)
{
    const std::string json = R"({"name":"Aria"})";
    const auto size = (juce::int64) json.size();
    // Still valid JSON, as trailing spaces are allowed, but 15 bytes over the limit. Only its size
    // can be the reason for refusing it.
    const std::string padded = json + std::string ((size_t) SignedPackage::maximumTextSize, ' ');
    struct Case
    {
        const char* what;
        std::string content;
        juce::int64 declares;
        const char* name;
    };
    // The JSON is 15 bytes long. 2 GiB is 2^31, which fits the zip's unsigned field but not a
    // signed 32-bit number. With three spaces added, the first 15 bytes are still a whole object,
    // so a reader that simply stopped at the declared size would wrongly return "Aria". The fourth
    // case declares 25 bytes where only 15 come.
    const Case cases[] = {
        { "as it declares", json, -1, "Aria" },
        { "declaring 2 GiB", json, (juce::int64) 1 << 31, "" },
        { "inflating beyond what it declares", json + "   ", size, "" },
        { "cut short", json, size + 10, "" },
        { "larger than any text of a package", padded, -1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PackageBuilder builder;
        // Added directly, because infoText() has no way to declare another size.
        builder.entries.push_back ({ SignedPackage::infoEntry, c.content, {}, 9, c.declares });
        const SignedPackage package (builder.write (file ("p.qlpk")), testKey().publicKey);
        EXPECT_EQ (package.readPackageInfo().name, c.name);
    }
}

TEST (PackageInfo, MissingFieldsTakeTheirDefaults)
{
    // The second argument is what the problem text calls its source; here it comes back in quotes,
    // as given.
    const auto notJson = SignedPackage::PackageInfo::fromJson ("not json", "\"i.json\"");
    EXPECT_TRUE (notJson.name.isEmpty());
    EXPECT_EQ (notJson.versionText, "0");
    EXPECT_EQ (notJson.problem, "\"i.json\" could not be read: '{' or '[' was expected (line 1, column 1).");
    // Without a version text the number of the new version stands in, here "7"; with neither, as
    // above, it is "0".
    const auto noText = SignedPackage::PackageInfo::fromJson (R"({"name":"Aria","newVersion":7})", "\"i.json\"");
    EXPECT_EQ (noText.versionText, "7");
    EXPECT_EQ (noText.baseVersion, 0);
    EXPECT_TRUE (noText.problem.isEmpty());
}

TEST_F (SignedPackageFiles, DeeplyNestedInformationIsRefusedNamingItWhileQuotesAndEscapesRead)
{
    for (const auto& c : hostile_json::deeplyNestedDocuments())
    {
        SCOPED_TRACE (c.what);
        PackageBuilder builder;
        builder.infoText (c.text.toStdString());
        const SignedPackage package (builder.write (file ("p.qlpk")), testKey().publicKey);
        const auto info = package.readPackageInfo();
        EXPECT_TRUE (info.name.isEmpty());
        // The message has to name both the entry and the full path of the package, so that a user
        // can find the file.
        EXPECT_TRUE (info.problem.startsWith ("\"qlpk-info.json\" in \"" + file ("p.qlpk").getFullPathName() + "\" could not be read: it exceeds the studio's bound of 64 levels of nesting"))
            << info.problem;
    }

    // A raw string, so the parser itself sees the backslashes. Single-quoted text may hold plain
    // double quotes, and an escaped slash reads as a plain one.
    const auto info = SignedPackage::PackageInfo::fromJson (R"({"name":'Aria \'A\' "1"',"versionText":"1 \"beta\" \\ \/"})", {});
    EXPECT_TRUE (info.problem.isEmpty()) << info.problem;
    EXPECT_EQ (info.name, "Aria 'A' \"1\"");
    EXPECT_EQ (info.versionText, "1 \"beta\" \\ /");
}
} // namespace
