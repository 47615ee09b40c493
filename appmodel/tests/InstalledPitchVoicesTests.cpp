/*
 * Checks that installed voices are found by name and version, and that a voice yields a pitch
 * generator only when its container holds a network. The fixture writes two voices into a folder
 * and makes it the DatabaseManager's, which the catalogue's answers depend on.
 */
#include "appmodel/InstalledPitchVoices.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"
#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/synthvoice/pitch_voice.h"

#include <gtest/gtest.h>

namespace installed_pitch_voices_test
{
// Aria 1.2 brings a pitch network of its own in its container; Bea 2 has none.
struct InstalledPitchVoicesTests : ::testing::Test
{
    InstalledPitchVoicesTests()
    {
        auto aria = synthvoice::make_standard_voice (1, 1, 4, 2, 2);
        aria.raw_entries[VoiceDatabaseNames::nameEntry] = "Aria";
        aria.raw_entries[VoiceDatabaseNames::versionEntry] = "1.2";
        // This entry is what sets Aria apart from Bea; without it createAutoPitchGenerator() would
        // have no network to build from.
        aria.raw_entries["f0model-g4"] = synthvoice::model_entry (modelimage::pitch::gen4_generator());
        const auto bytes = synthvoice::write_standard_voice (aria);
        auto folder = voices.getFolder().getChildFile ("aria");
        folder.createDirectory();
        folder.getChildFile ("aria.qlv").replaceWithData (bytes.data(), bytes.size());
        voices.addVersion ("bea", "bea-2.qlv", "Bea", "2");
        DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());
    }
    ~InstalledPitchVoicesTests() override { DatabaseManager::getInstance()->setDatabasesFolder ({}); }

    voice_folder_test::VoiceFolder voices;
    // Constructed before the constructor body sets the folder, so its answers cannot rest on what
    // was installed at that moment.
    InstalledPitchVoices catalogue;
};

TEST_F (InstalledPitchVoicesTests, VoicesBringTheirOwnNetworkWhenTheirContainerHasOne)
{
    EXPECT_TRUE (catalogue.isInstalled ("Aria"));
    EXPECT_FALSE (catalogue.isInstalled ("Nobody"));

    // "-1" asks for the current version, which resolves to 1.2 here.
    const auto aria = catalogue.findModel ("Aria", "-1");
    ASSERT_NE (aria, nullptr);
    EXPECT_EQ (aria->getName() + "/" + aria->getVersionText(), "Aria/1.2");
    EXPECT_NE (aria->createAutoPitchGenerator ({}), nullptr);

    const auto bea = catalogue.findModel ("Bea", "2");
    ASSERT_NE (bea, nullptr);
    EXPECT_EQ (bea->createAutoPitchGenerator ({}), nullptr) << "no network: instant mode sings it with the studio's";
    EXPECT_EQ (catalogue.findModel ("Bea", "3"), nullptr);
}
} // namespace installed_pitch_voices_test
