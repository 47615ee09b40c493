// What a write cut short by the end of its process leaves is told by the writer's own naming, for
// every kind of name the studio gives its files; no file a user names is taken for one.
#include "formats/SafeFileWriter.h"
#include "formats/tests/FormatTestSupport.h"
#include "tools/testing/InterruptedSave.h"

#include <gtest/gtest.h>

using format_test::ScratchFolder;

TEST (SafeFileWriter, EveryTemporaryOfAnUnfinishedWriteIsToldAndOnlyItsTargetsAreItsOwn)
{
    const ScratchFolder scratch;
    // A backup, a dictionary, a marker without extension, names that themselves hold the mark, a
    // digit before the extension or a dot inside, a hidden target.
    for (const auto* name : { "Song_0123abcd.qlp", "mine.json", "session-4242", "demo_temp1.qlp", "Take2.qlp", "a.b.json", ".hidden.path" })
    {
        SCOPED_TRACE (name);
        const auto target = scratch.file (name);
        const auto leftover = ql::testing::leaveInterruptedSave (target, "the first half and the second");
        ASSERT_TRUE (leftover.existsAsFile());
        EXPECT_TRUE (leftover.getFileName().startsWithChar ('.')) << leftover.getFileName();
        EXPECT_TRUE (leftover.getFileName().endsWith (target.getFileExtension())) << leftover.getFileName();
        EXPECT_TRUE (SafeFileWriter::isLeftoverTemporary (leftover)) << leftover.getFileName();

        // A second write whose random name met the first's takes a number after it.
        const auto extension = target.getFileExtension();
        const auto base = leftover.getFileName().dropLastCharacters (extension.length());
        const auto numbered = scratch.folder.getNonexistentChildFile (base, extension, false);
        ASSERT_TRUE (numbered.replaceWithText ("x"));
        EXPECT_TRUE (SafeFileWriter::isLeftoverTemporary (numbered)) << numbered.getFileName();

        // The target itself, or another target whose name begins as this one's does, is not.
        ASSERT_TRUE (target.replaceWithText ("whole"));
        const auto longer = scratch.file (target.getFileNameWithoutExtension() + "_tempo" + extension);
        const auto leftoverOfLonger = ql::testing::leaveInterruptedSave (longer, "another file");
        EXPECT_FALSE (SafeFileWriter::isLeftoverTemporary (target));
        const auto own = SafeFileWriter::leftoverTemporariesOf (target);
        EXPECT_EQ (own.size(), 2);
        EXPECT_TRUE (own.contains (leftover) && own.contains (numbered));
        EXPECT_EQ (SafeFileWriter::leftoverTemporariesOf (longer), juce::Array<juce::File> ({ leftoverOfLonger }));
        for (const auto& file : scratch.folder.findChildFiles (juce::File::findFiles, false))
            file.deleteFile();
    }

    // Files users keep, hidden or not, that only resemble a temporary.
    for (const auto* name : { ".Song.qlp", "Song_temp1a.qlp", ".Song_tempo.qlp", ".Song_temp.qlp", ".Song_temp1A.qlp", ".Song_temp1a_x.qlp",
                              ".Song_temp1a_.qlp", "._temp1a", ".qlp" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (SafeFileWriter::isLeftoverTemporary (scratch.file (name)));
    }
}
