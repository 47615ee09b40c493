/*
 * Checks how a render configuration and a track name become an output path, and how clashing paths
 * are told apart. A table pairs each pattern and name with the path expected below one folder, or
 * with a refusal. The paths are only compared.
 */
#include "render/output/BounceFileNames.h"

#include <gtest/gtest.h>

using namespace LRS;

namespace BounceFileNamesTests
{
struct Case
{
    juce::String filename;
    juce::String trackName; // "-" for the mix-down
    int aspirationFormat;
    bool aspiration;
    juce::String expected; // relative to the destination; "" when refused
};
} // namespace BounceFileNamesTests

using namespace BounceFileNamesTests;

TEST (BounceFileNames, FollowTheNamePatternInsideTheDestination)
{
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bounce-names");
    // %t inserts the name with its spaces kept, while %T turns them into underscores. A pattern
    // with neither gets an underscore and the name appended, as in untitled_Lead_1.wav, or
    // _MixDown when there is no track.
    const Case cases[] {
        { "untitled", "-", 0, false, "untitled_MixDown.wav" },
        { "untitled", "Lead 1", 0, false, "untitled_Lead_1.wav" },
        { "%t.txt", "A", 0, false, "A.wav" },
        { "song.mid", "A", 0, false, "song.mid_A.wav" },
        { "%T-take.wav", "Lead Vox", 0, false, "Lead_Vox-take.wav" },
        { "%t", "Lead Vox", 0, false, "Lead Vox.wav" },
        { "untitled", "-", 2, true, "untitled_MixDown_Asp.wav" },
        { "untitled", "-", 4, true, "untitled_MixDown_Asp.wav" },
        { "untitled", "-", 1, true, "untitled_MixDown.wav" }, // aspiration as channels: no extra file
        { "mix.WAV", "-", 0, false, "mix.WAV_MixDown.wav" },
        { "sub/%t", "A", 0, false, "sub/A.wav" }, // the user's own pattern may name a subfolder
        // Track names are text: no absolute paths, no subfolders, no way out of the folder.
        { "%t", "/etc/passwd", 0, false, "_etc_passwd.wav" },
        { "%t", "~/notes", 0, false, "__notes.wav" },
        { "%t", "..", 0, false, "__.wav" },
        { "%t", "../../x", 0, false, ".._.._x.wav" },
        { "%t", "a\\b\tc", 0, false, "a_b_c.wav" },
        // A pattern that itself leaves the folder is refused.
        { "../%t", "A", 0, false, "" },
        { "/tmp/%t", "A", 0, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filename + " / " + c.trackName);
        Project project;
        auto& config = project.getRenderConfig();
        config.destination = folder.getFullPathName();
        config.filename = c.filename;
        config.aspirationFormat = c.aspirationFormat;
        // A null track name asks for the mix-down.
        const auto file = BounceFileNames::getOutputFile (config, c.trackName == "-" ? nullptr : &c.trackName, c.aspiration);
        // A refusal is a default File. It needs its own branch because getChildFile with an empty
        // string would give the folder itself.
        EXPECT_EQ (file, c.expected.isEmpty() ? juce::File() : folder.getChildFile (c.expected));
    }
}

TEST (BounceFileNames, CollidingNamesGetDistinctFiles)
{
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto file = folder.getChildFile ("untitled_MixDown.wav");
    juce::Array<juce::File> taken;
    EXPECT_EQ (BounceFileNames::makeDistinct (file, taken), file);
    // The test records each taken name itself. Numbering starts at 2 and goes on from the original
    // name, so the third file is _3 and not _2_2.
    taken.add (file);
    EXPECT_EQ (BounceFileNames::makeDistinct (file, taken), folder.getChildFile ("untitled_MixDown_2.wav"));
    taken.add (folder.getChildFile ("untitled_MixDown_2.wav"));
    EXPECT_EQ (BounceFileNames::makeDistinct (file, taken), folder.getChildFile ("untitled_MixDown_3.wav"));
}
