/*
 * Checks how version texts are parsed and ordered, and how installed voices are found from them.
 * The first test works on version values alone; the second fills a folder with voice containers,
 * points the catalogue at it and looks models up by name and version text. The catalogue is a
 * shared instance, so what it was last pointed at carries over to later code.
 */
#include "render/runtimes/DatabaseManager.h"

#include "render/runtimes/tests/VoiceFolderTestSupport.h"

#include <gtest/gtest.h>

TEST (DatabaseVersionNumber, TextFormAndOrder)
{
    struct Case
    {
        const char* text;
        int major;
        char separator;
        int minor;
        const char* written;
    };
    // Parsing never rejects these texts: "beta" has no leading digits and gets major 0, "1.2.3"
    // loses its third part, "2A3" stops at the unknown separator, and a number too large for int
    // is clamped. Writing drops ".0" but keeps "b0".
    const Case cases[] = {
        { "2", 2, '.', 0, "2" },      { "2.0", 2, '.', 0, "2" },    { "2.1", 2, '.', 1, "2.1" }, { "3b0", 3, 'b', 0, "3b0" },
        { "1.2.3", 1, '.', 2, "1.2" }, { "2A3", 2, '.', 0, "2" },   { "beta", 0, 'b', 0, "0b0" }, { "", 0, '.', 0, "0" },
        { "99999999999", 2147483647, '.', 0, "2147483647" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto v = DatabaseVersionNumber::fromString (c.text);
        EXPECT_EQ (v, (DatabaseVersionNumber { c.major, c.separator, c.minor }));
        EXPECT_EQ (v.toString(), c.written);
    }
    const auto v = [] (const char* t) { return DatabaseVersionNumber::fromString (t); };
    // A release ranks above its own pre-releases although '.' has a lower character code than 'a'
    // or 'b', so comparing the raw separators would give the wrong order.
    EXPECT_TRUE (v ("2a5") < v ("2b1") && v ("2b1") < v ("2.0") && v ("3b0") < v ("3") && v ("3a9") < v ("3b1"));
    EXPECT_FALSE (v ("2.0") < v ("2"));
}

TEST (DatabaseManager, FindsInstalledVersionsOfSyntheticVoices)
{
    voice_folder_test::VoiceFolder voices;
    voices.addVersion ("aria", "aria-1.qlv", "Aria", "1");
    voices.addVersion ("aria", "aria-1.2.qlv", "Aria", "1.2");
    voices.addVersion ("aria", "aria-beta.qlv", "Aria", "2b1");
    voices.addVersion ("aria", "notes.txt", "Aria", "9"); // not a container file name
    voices.addVersion ("early", "early.qlv", "Early", "0.5"); // major 0: never listed
    voices.addVersion (".hidden", "hidden.qlv", "Hidden", "1");
    voices.getFolder().getChildFile ("aria").getChildFile ("broken.qlv").replaceWithText ("not a container");

    auto& catalogue = *DatabaseManager::getInstance();
    catalogue.setDatabasesFolder (voices.getFolder());
    ASSERT_EQ (catalogue.getCollections().size(), 1);
    const auto aria = catalogue.getCollection ("Aria");
    ASSERT_NE (aria, nullptr);
    EXPECT_EQ (aria->latestVersion.toString(), "2b1");
    EXPECT_EQ (aria->latestReleaseVersion.toString(), "1.2");
    EXPECT_EQ (aria->models.size(), 3u);

    struct Case
    {
        const char* name;
        const char* version;
        const char* found; // version text of the model found, empty: none
    };
    // "-1" and "-2" take the newest version, 2b1, even though the latest release is 1.2. Explicit
    // versions need an equal one: "1a0" and "3" do not fall back to a neighbour.
    const Case cases[] = {
        { "Aria", "1.0", "1" }, { "Aria", "1", "1" }, { "Aria", "1a0", "" }, { "Aria", "1.2", "1.2" },
        { "Aria", "-1", "2b1" }, { "Aria", "-2", "2b1" }, { "Aria", "3", "" }, { "aria", "1", "" }, { "Early", "0.5", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + c.version);
        const auto model = catalogue.findModel (c.name, c.version);
        EXPECT_EQ (model != nullptr ? model->getVersion().toString() : juce::String(), c.found);
    }

    catalogue.setDatabasesFolder (voices.getFolder().getChildFile ("missing"));
    EXPECT_TRUE (catalogue.getCollections().isEmpty());
    EXPECT_EQ (aria->getCurrentVersion()->getName(), "Aria"); // held collections outlive a rescan
}
