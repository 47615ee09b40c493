/*
 * Checks how a project saved with a voice version that is not installed gets moved to an installed
 * one, first on the switcher alone and then through the application model's open and import
 * commands. The switcher takes over the project, collectMissingVersions() reports whether there is
 * anything to ask, and switchToSelectedVersions() then rewrites the references it found. What
 * counts as installed comes from the folder set on DatabaseManager, a singleton shared by the
 * whole process, so that folder is set before the question is put and emptied again afterwards.
 */
#include "appmodel/DatabaseVersionSwitcher.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "model/Track.h"
#include "model/tests/ProjectTestSupport.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"

#include <gtest/gtest.h>

namespace switcher_tests
{
// Aria is installed in versions 1 and 1.2; the project was saved with Aria 1.1 on the main
// reference, which its two further references inherit.
struct DatabaseVersionSwitcherTests : ::testing::Test
{
    DatabaseVersionSwitcherTests()
    {
        voices.addVersion ("aria", "aria-1.qlv", "Aria", "1");
        voices.addVersion ("aria", "aria-1.2.qlv", "Aria", "1.2");
        DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());

        auto& track = *project->getTrack (0);
        // The fields are name, language, phoneset, language override, phoneset override, backend
        // type and version, in that order.
        track.mainRef.database = { "Aria", "english", "arpabet", {}, {}, "standard", "1.1" };
        auto& verse = project_test::addLibraryGroup (*project, "Verse", 100);
        track.addGroupReference (project_test::placeAt (verse, 0), -1, false);
        track.addGroupReference (project_test::placeAt (verse, 1000), -1, false);
    }

    // The body runs before the members are destroyed, so the manager leaves the folder while
    // voices still exists, and later tests do not find Aria installed.
    ~DatabaseVersionSwitcherTests() override { DatabaseManager::getInstance()->setDatabasesFolder ({}); }

    // Index 0 is the track's main reference; 1 and 2 are the two placements of the verse.
    NoteGroupReference& reference (int r) { return *opened->getTrack (0)->getGroupReference (r); }

    voice_folder_test::VoiceFolder voices;
    std::unique_ptr<Project> project = std::make_unique<Project>();
    // Must stay below project: members are initialised in the order of their declaration, and this
    // one reads project.get().
    Project* opened = project.get(); // also once a switcher holds it
};
} // namespace switcher_tests

using namespace switcher_tests;

TEST_F (DatabaseVersionSwitcherTests, YesMovesEveryReferenceToTheInstalledVersion)
{
    DatabaseVersionSwitcher switcher (std::move (project));
    ASSERT_TRUE (switcher.collectMissingVersions());
    // The main reference and both inheriting ones get an entry each, while the question names each
    // missing version once.
    EXPECT_EQ (switcher.getEntries().size(), 3u);
    EXPECT_TRUE (switcher.getQuestionText().endsWith ("?\n\nAria v1.1")); // one line for three references

    // No version is picked by hand here, so this also pins the preselected one: of 1 and 1.2 it is
    // 1.2.
    switcher.switchToSelectedVersions();
    for (int r = 0; r < 3; ++r)
    {
        SCOPED_TRACE (r);
        EXPECT_EQ (reference (r).database.version, "1.2");
        EXPECT_EQ (reference (r).database.name, "Aria"); // inherited voices are now explicit
        EXPECT_EQ (reference (r).database.phoneset, "arpabet");
    }
    // Every reference now names an installed version, so a second collection has nothing left to
    // ask.
    EXPECT_FALSE (switcher.collectMissingVersions());
}

TEST_F (DatabaseVersionSwitcherTests, OnlyMissingVersionsOfInstalledVoicesAreOffered)
{
    struct Case
    {
        const char* name;
        const char* voice;
        const char* version;
        bool offered;
    };
    // A question needs both an installed voice and a version of it that is missing. Aria 2 meets
    // both; Ghost 1 has no installed version to move to, and "-1" stands for whichever version is
    // current, so it cannot be missing.
    const Case cases[] = {
        { "an installed version", "Aria", "1", false },
        { "the current version", "Aria", "-1", false },
        { "a missing version", "Aria", "2", true },
        { "a voice that is not installed", "Ghost", "1", false },
        { "no voice", "", "1", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Hides the fixture's member of the same name; each case starts from a fresh project whose
        // only voice is the one set on the main reference.
        auto opened = std::make_unique<Project>();
        opened->getTrack (0)->mainRef.database = { c.voice, {}, {}, {}, {}, {}, c.version };
        DatabaseVersionSwitcher switcher (std::move (opened));
        EXPECT_EQ (switcher.collectMissingVersions(), c.offered);
    }
    // A switcher without a project is allowed and has nothing to ask.
    EXPECT_FALSE (DatabaseVersionSwitcher (nullptr).collectMissingVersions());
}

TEST_F (DatabaseVersionSwitcherTests, NoOrAnUninstalledVoiceLeavesReferencesAsTheyAre)
{
    DatabaseVersionSwitcher switcher (std::move (project));
    ASSERT_TRUE (switcher.collectMissingVersions());
    // Ownership goes back to the caller, so the switcher holds no project when it is told to
    // switch below.
    auto opened = switcher.takeProject(); // "No": the project is passed on unchanged
    EXPECT_EQ (opened->getTrack (0)->mainRef.database.version, "1.1");
    switcher.switchToSelectedVersions(); // no project any more: nothing
    project = std::move (opened);

    DatabaseVersionSwitcher again (std::move (project));
    ASSERT_TRUE (again.collectMissingVersions());
    // The entries were collected while 1.2 was installed. Switching has to cope with the voice
    // having gone since then, and keeps 1.1 rather than writing a version that cannot be found.
    DatabaseManager::getInstance()->setDatabasesFolder ({}); // uninstalled before the answer
    again.switchToSelectedVersions();
    EXPECT_EQ (again.getProject()->getTrack (0)->mainRef.database.version, "1.1");
}

namespace switcher_tests
{
using StudioOpening = ql::testing::ApplicationModelFixture;
} // namespace switcher_tests

TEST_F (StudioOpening, OpeningAProjectOffersTheInstalledVersion)
{
    voice_folder_test::VoiceFolder voices;
    voices.addVersion ("aria", "aria-1.qlv", "Aria", "1");
    voices.addVersion ("aria", "aria-1.2.qlv", "Aria", "1.2");
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());
    project().getTrack (0)->mainRef.database = { "Aria", "english", "arpabet", {}, {}, "standard", "1.1" };
    const auto path = file ("old.qlp").getFullPathName();
    model->saveProjectAs (path);

    // Answer 0 declines and keeps 1.1, answer 1 accepts and gives 1.2. Both rounds open the same
    // file, which must still hold 1.1 the second time for the question to come up again.
    for (int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        dialogs->answer = answer;
        // Cleared in each round so that the count below covers this opening alone.
        dialogs->questions.clear();
        model->openProject (path);
        ASSERT_EQ (dialogs->questions.size(), 1);
        EXPECT_TRUE (dialogs->questions[0].startsWith ("Open Project: Detected the following versions"));
        EXPECT_TRUE (dialogs->questions[0].endsWith ("Aria v1.1"));
        EXPECT_EQ (project().getTrack (0)->mainRef.database.version, answer == 1 ? "1.2" : "1.1");
    }
    DatabaseManager::getInstance()->setDatabasesFolder ({});
}

// Imports meet the same question; a voice that is not installed at all is dropped on opening.
TEST_F (StudioOpening, ImportsOfferTheInstalledVersionAndVoicesNotInstalledAreDropped)
{
    voice_folder_test::VoiceFolder voices;
    voices.addVersion ("aria", "aria-1.2.qlv", "Aria", "1.2");
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());
    project().getTrack (0)->mainRef.database = { "Aria", "english", "arpabet", {}, {}, "standard", "1.1" };
    project().addTrack (std::make_unique<Track> (&project()), -1, false);
    // Every field is filled, so that the checks at the end can tell which ones dropping the voice
    // empties and which it keeps.
    project().getTrack (1)->mainRef.database = { "Ghost", "japanese", "romaji", "english", "arpabet", "ai", "2" };
    const auto path = file ("other.qlp").getFullPathName();
    model->saveProjectAs (path);

    struct Case
    {
        const char* name;
        std::function<void()> import;
        int track; // where the imported first track lands
    };
    // A new project already has one track, so tracks added to it begin at index 1, while a plain
    // import puts the file's first track at index 0.
    const Case cases[] = {
        { "Import", [&] { model->importProject (path); }, 0 },
        { "Import as Tracks", [&] { model->importProjectAsTracks (path); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model->newProject();
        dialogs->answer = 1;
        dialogs->questions.clear();
        c.import();
        ASSERT_EQ (dialogs->questions.size(), 1);
        EXPECT_TRUE (dialogs->questions[0].endsWith ("Aria v1.1"));
        ASSERT_GT (project().getNumTracks(), c.track);
        EXPECT_EQ (project().getTrack (c.track)->mainRef.database.version, "1.2");
    }

    model->openProject (path);
    // Fetched after opening, since the model's project is then the one read from the file. Name,
    // language and both overrides are emptied and the version becomes "-2", but the backend type
    // stays.
    const auto& ghost = project().getTrack (1)->mainRef.database;
    EXPECT_TRUE (ghost.name.isEmpty() && ghost.language.isEmpty() && ghost.languageOverride.isEmpty() && ghost.phonesetOverride.isEmpty());
    EXPECT_EQ (ghost.version, "-2");
    EXPECT_EQ (ghost.backendType, "ai");
    DatabaseManager::getInstance()->setDatabasesFolder ({});
}
