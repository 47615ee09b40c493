/*
 * Checks how one voice file becomes a model with its identity, languages and capabilities, and how
 * a folder of such files becomes the catalogue that the menus and the lyrics consult. Containers
 * are put together from maps of entry names to text, written to a temporary folder and then
 * loaded. The first tests load a single file through QLR2DatabaseModel; the later ones point the
 * process-wide DatabaseManager at a folder and query what it found. Since that manager outlives
 * each test, the fixture takes its folder away again afterwards. Files have to be written before
 * the scan that should find them.
 */
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/InstalledVoiceLanguages.h"
#include "render/runtimes/QLR2DatabaseModel.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"

#include "model/Track.h"
#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/synthvoice/pitch_voice.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

namespace
{
namespace names = VoiceDatabaseNames;
using installed_voice_test::Entries;
using installed_voice_test::identity;
using installed_voice_test::identityContainer;
using installed_voice_test::TemporaryFolder;

// Builds an AI voice with a loadable configuration and lays the given entries over its own, so a
// test's value wins where both have one. The kind entry is set here, whatever the caller passed.
std::string aiContainer (Entries entries)
{
    entries[names::kindEntry] = names::aiMarker;
    auto voice = synthvoice::make_ai_voice();
    for (const auto& [name, content] : entries)
        voice.entries[name] = content;
    return synthvoice::write_ai_voice (voice);
}

// Each call uses the same file name, so a test that loads in a loop should finish with one model's
// file before loading the next. The result may be null or a model that is not loaded; callers
// check both.
std::shared_ptr<DatabaseModel> loadModel (const TemporaryFolder& folder, const std::string& bytes)
{
    return QLR2DatabaseModel::createAndLoad ({}, folder.write ("voice.qlv", bytes));
}

// Works on its own copy, so the base entries can be reused. For a name in both maps the content
// from the second wins.
Entries with (Entries entries, const Entries& more)
{
    for (const auto& [name, content] : more)
        entries[name] = content;
    return entries;
}

TEST (DatabaseModel, IdentityLanguagesAndGroupsOfAStandardVoice)
{
    TemporaryFolder folder;
    struct Case
    {
        const char* languageList;
        juce::StringArray languages;
    };
    // The list is split at each single space: the two spaces in the last case leave an empty entry
    // between the two languages instead of being collapsed.
    for (const auto& c : { Case { "english japanese", { "english", "japanese" } }, Case { "", { "english" } },
                           Case { "english  japanese", { "english", "", "japanese" } } })
    {
        SCOPED_TRACE (c.languageList);
        const auto model = loadModel (folder, identityContainer (with (identity ("Aria", "2.1", "Lab"),
                                                                       { { names::languageListEntry, c.languageList },
                                                                         { names::groupsEntry, "singing,soft,power" },
                                                                         { names::pitchModelGen2Decoder, "x" } })));
        // A null model would crash the next line, so this ends the test instead of letting it go
        // on.
        ASSERT_NE (model, nullptr);
        ASSERT_TRUE (model->isLoaded());
        EXPECT_EQ (model->getName(), "Aria");
        EXPECT_EQ (model->getVendor(), "Lab");
        EXPECT_EQ (model->getVersion().toString(), "2.1");
        EXPECT_EQ (model->getBackendType(), "QLR2Standard");
        EXPECT_EQ (model->getLanguages(), c.languages);
        // The file lists singing, soft and power, but the leading singing is not reported as a
        // group.
        EXPECT_EQ (model->getGroups(), juce::StringArray ({ "soft", "power" }));
        EXPECT_EQ (model->getPitchModelLevel(), 0); // P2a without P2b is no second-generation model
        // The standard voice refuses render mode 0, which the AI voice further down supports along
        // with mode 1.
        EXPECT_FALSE (model->supportsRenderMode (0));
        EXPECT_TRUE (model->supportsSing());
    }

    // Loading fails in two ways: a missing file gives null, while a container without a name gives
    // a model that reports itself as not loaded.
    EXPECT_EQ (QLR2DatabaseModel::createAndLoad ({}, folder.getFile().getChildFile ("absent.qlv")), nullptr);
    const auto nameless = loadModel (folder, identityContainer ({ { names::versionEntry, "1" } }));
    ASSERT_NE (nameless, nullptr);
    EXPECT_FALSE (nameless->isLoaded());
    // For a file that is no container either form of failure is accepted, so callers must not rely
    // on getting null.
    const auto text = loadModel (folder, "not a container at all");
    EXPECT_TRUE (text == nullptr || ! text->isLoaded());
}

// Identity text from a voice that is not UTF-8 (an overlong zero ahead of the text) reads one
// byte per character instead of overrunning the string it becomes.
TEST (DatabaseModel, IdentityTextThatIsNotUtf8ReadsByteByByte)
{
    TemporaryFolder folder;
    const auto notUtf8 = installed_voice_test::notUtf8();
    const auto expected = installed_voice_test::notUtf8AsRead();
    // The same bytes go through three readings: name, vendor and group list. In the list they
    // follow plain text, so the comma must still split it and leave one group after singing.
    const auto model = loadModel (folder, identityContainer (with (identity (notUtf8, "1", notUtf8),
                                                                   { { names::groupsEntry, "singing," + notUtf8 } })));
    ASSERT_NE (model, nullptr);
    ASSERT_TRUE (model->isLoaded());
    EXPECT_EQ (model->getName(), expected);
    EXPECT_EQ (model->getVendor(), expected);
    EXPECT_EQ (model->getGroups(), juce::StringArray (expected));
}

// The level follows from which model entries are present. The second generation needs both of its
// entries: with the decoder alone, a voice that also has the first model stays at level 1, and one
// with both parts reaches 2.
TEST (DatabaseModel, PitchModelLevelIsTheNewestModelTheVoiceCarries)
{
    TemporaryFolder folder;
    struct Case
    {
        std::vector<const char*> entries;
        int level;
    };
    const Case cases[] = {
        { {}, 0 },
        { { names::pitchModelGen1 }, 1 },
        { { names::pitchModelGen1, names::pitchModelGen2Decoder }, 1 },
        { { names::pitchModelGen2Decoder, names::pitchModelGen2Predictor }, 2 },
        { { names::pitchModelGen3, names::pitchModelGen1 }, 3 },
        { { names::pitchModelGen4 }, 4 },
        { { names::pitchModelGen5 }, 5 },
        { { names::pitchModelDistilled, names::pitchModelGen5 }, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        auto entries = identity ("Aria", "1");
        // The content is no real network, which shows that the level is taken from the entry names
        // without opening the models.
        for (const auto* entry : c.entries)
            entries[entry] = "model";
        const auto file = folder.write ("voice.qlv", identityContainer (entries));
        const auto model = QLR2DatabaseModel::createAndLoad ({}, file);
        // Read once, at load: asking again opens nothing.
        file.deleteFile();
        EXPECT_EQ (model->getPitchModelLevel(), c.level);
    }
}

// Unlike the level, the generator is made from the file at the time of asking. A model whose file
// has gone since the load still answers questions about itself but yields null here.
TEST (DatabaseModel, AnAutoPitchGeneratorComesOnlyFromAUsablePitchModelInTheFile)
{
    TemporaryFolder folder;
    // A real fourth-generation network, as the placeholder text used for the level test could not
    // be turned into a generator.
    const auto network = synthvoice::model_entry (modelimage::pitch::gen4_generator());
    struct Case
    {
        const char* name;
        Entries pitchEntries;
        bool fileStays;
        bool generator;
    };
    const Case cases[] = {
        { "a network", { { names::pitchModelGen4, network } }, true, true },
        { "no network", {}, true, false },
        { "a damaged network", { { names::pitchModelGen4, "not a model" } }, true, false },
        { "the file gone since the load", { { names::pitchModelGen4, network } }, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto model = loadModel (folder, identityContainer (with (identity ("Aria", "1"), c.pitchEntries)));
        // All four voices must load, the one with the damaged network too: a bad pitch model costs
        // the voice its generator, not its place as a voice.
        ASSERT_TRUE (model != nullptr && model->isLoaded());
        // Deleted after the load has been checked, so that the null generator can come only from
        // the second reading of the file.
        if (! c.fileStays)
            model->getFile().deleteFile();
        EXPECT_EQ (model->createAutoPitchGenerator ({}) != nullptr, c.generator);
    }
}

// Starts from a voice with no capability entries, which sings and does not rap, then adds entries
// and checks which answers they change.
TEST (DatabaseModel, CapabilitiesOfAnAIVoice)
{
    TemporaryFolder folder;
    const auto plain = loadModel (folder, aiContainer (identity ("Nova", "1")));
    ASSERT_TRUE (plain != nullptr && plain->isLoaded());
    EXPECT_EQ (plain->getBackendType(), "QLR2AI");
    EXPECT_TRUE (plain->supportsSing());
    EXPECT_FALSE (plain->supportsRap());
    EXPECT_TRUE (plain->supportsRenderMode (0) && plain->supportsRenderMode (1));

    struct Case
    {
        Entries entries;
        bool sing, rap, retakes, rapInEnglish, vibrato, improvise;
    };
    // Retakes need the exact text "true": "True" and "true " with a trailing space leave them off.
    // Rap in a listed language also needs the distilled pitch model: the second voice here lists
    // english without it and is refused, the third has it and is accepted. That third voice still
    // answers no to supportsRap, which follows the musical preference instead.
    const Case cases[] = {
        { { { names::musicalPreferenceEntry, "sing,rap" } }, true, true, false, false, false, false },
        { { { names::musicalPreferenceEntry, "" } }, false, false, false, false, false, false },
        { { { names::timbreRetakesEntry, "True" }, { names::rapLanguagesEntry, "english" } }, true, false, false, false, false, false },
        { { { names::timbreRetakesEntry, "true" }, { names::pitchModelDistilled, "m" }, { names::rapLanguagesEntry, "mandarin english" } },
          true, false, true, true, false, false },
        { { { names::timbreRetakesEntry, "true " }, { names::vibratoModulationEntry, "" }, { names::improvisationEntry, "" } },
          true, false, false, false, true, true },
    };
    for (const auto& c : cases)
    {
        // The cases have no name of their own, so the content of the first entry labels them in a
        // failure.
        SCOPED_TRACE (c.entries.begin()->second);
        const auto model = loadModel (folder, aiContainer (with (identity ("Nova", "1"), c.entries)));
        ASSERT_TRUE (model != nullptr && model->isLoaded());
        EXPECT_EQ (model->supportsSing(), c.sing);
        EXPECT_EQ (model->supportsRap(), c.rap);
        EXPECT_EQ (model->supportsTimbreRetakes(), c.retakes);
        EXPECT_EQ (model->supportsRapInLanguage ("english"), c.rapInEnglish);
        EXPECT_EQ (model->supportsVibratoModulation(), c.vibrato);
        EXPECT_EQ (model->supportsImprovisation(), c.improvise);
    }

    // An AI voice whose configuration does not load is not a voice.
    auto broken = synthvoice::make_ai_voice();
    // Identity and kind are complete, so the configuration left out is the one reason for the load
    // to fail. A model object is still returned; isLoaded tells the difference.
    broken.write_config = false;
    broken.entries = with (identity ("Nova", "1"), { { names::kindEntry, names::aiMarker } });
    EXPECT_FALSE (loadModel (folder, synthvoice::write_ai_voice (broken))->isLoaded());
}

// Covers two ways a model passes on its languages: filling a group's voice record, and correcting
// a language and phoneme set in place.
TEST (DatabaseModel, IdentityIntoADBInfoAndLanguageResolution)
{
    TemporaryFolder folder;
    const auto model = loadModel (folder, identityContainer (with (identity ("Aria", "3b0"), { { names::languageListEntry, "english japanese" } })));
    DBInfo info;
    // Overrides left from an earlier voice, set here so that the check below can see fillDBInfo
    // clear them; they would otherwise carry over to the new voice.
    info.languageOverride = "mandarin";
    info.phonesetOverride = "xsampa";
    model->fillDBInfo (info);
    EXPECT_EQ (info.name, "Aria");
    EXPECT_EQ (info.version, "3b0");
    EXPECT_EQ (info.backendType, "QLR2Standard");
    EXPECT_EQ (info.language, "english");
    EXPECT_TRUE (info.languageOverride.isEmpty() && info.phonesetOverride.isEmpty());

    // Both strings are changed in place. Japanese is on the voice's list, so the phoneme set that
    // came with it is left as it was.
    juce::String language = "japanese", phoneset = "romaji";
    model->resolveLanguage (language, phoneset);
    EXPECT_EQ (phoneset, "romaji");
    // Cantonese is not on the list, so both values are replaced: cantonese with romaji becomes
    // english with arpabet. Replacing the language alone would leave a phoneme set that belongs to
    // another language.
    language = "cantonese";
    model->resolveLanguage (language, phoneset);
    EXPECT_EQ (language + " " + phoneset, "english arpabet");
}

// The language of a group is judged from the different words among its lyrics. Repeats count once,
// and marks such as "+", "-", "br", "cl" and ".ph" do not count. Two words are too few to decide;
// the six English ones here are enough.
TEST (DatabaseModel, AGroupWhoseLyricsAreInAnotherLanguageOfTheVoiceGetsAnOverride)
{
    TemporaryFolder folder;
    const auto model = loadModel (folder, identityContainer (with (identity ("Aria", "1"), { { names::defaultLanguageEntry, "japanese" },
                                                                                            { names::defaultPhonesetEntry, "romaji" },
                                                                                            { names::languageListEntry, "japanese english" } })));
    struct Case
    {
        juce::StringArray lyrics;
        const char* overrides; // language and phoneme-set override afterwards
    };
    const Case cases[] = {
        { { "la", "la", "+", "br", "-" }, " " },                                            // one word: too few
        { { "the", "quick", "brown", "fox", "jumps", "over" }, "english arpabet" },           // English words
        { { "sakura", "sakura", "yayoi", "no", "sora", "wa" }, " " },                         // the voice's own language
        { { "the", "the", ".ph", "cl", "fox" }, " " },                                      // two words left
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lyrics.joinIntoString (" "));
        Track track (nullptr);
        // Notes of equal length laid end to end: with 480 for each, the third starts at 960 and
        // ends at 1440.
        for (int i = 0; i < c.lyrics.size(); ++i)
        {
            auto note = std::make_unique<Note>();
            note->onset = i * 480;
            note->duration = 480;
            note->lyrics = c.lyrics[i];
            // The group takes ownership, so the note must be filled in before this call.
            track.mainGroup.addNote (std::move (note), -1, false);
        }
        // A phoneme-set override from before, which the English case must replace with arpabet and
        // not merely leave standing.
        track.mainRef.database.phonesetOverride = "kept";
        const auto info = model->getDBInfo (track.mainRef);
        // Without a language override the phoneme-set override is left out of the comparison,
        // whatever it holds. Such a case therefore gives a single space, the text the table has
        // for it.
        EXPECT_EQ (info.languageOverride + " " + (info.languageOverride.isEmpty() ? juce::String() : info.phonesetOverride), c.overrides);
    }
}

// Gives each test a voices folder of its own and the shared manager to scan it with.
class DatabaseCatalogue : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the manager lets go of the folder while it still
    // exists and the next test does not start with these voices.
    void TearDown() override { DatabaseManager::getInstance()->setDatabasesFolder ({}); }

    // The results can be queried as soon as this returns. Calling it again on the same folder
    // picks up files written since, and references to the manager stay good because it is the same
    // object.
    DatabaseManager& scan()
    {
        DatabaseManager::getInstance()->setDatabasesFolder (voices.getFile());
        return *DatabaseManager::getInstance();
    }

    TemporaryFolder voices;
};

// Of the nine files one collection must come out. Left out are the text file despite its valid
// container bytes, the broken container, the voice at version 0.5, the hidden folder and the
// folder without a voice.
TEST_F (DatabaseCatalogue, FindsInstalledVersionsByExactNameAndVersion)
{
    voices.write ("aria/aria-1.qlv", identityContainer (identity ("Aria", "1")));
    voices.write ("aria/aria-1b.qlv", identityContainer (identity ("Aria", "1", "second copy")));
    voices.write ("aria/aria-1.2.qlv", identityContainer (identity ("Aria", "1.2")));
    voices.write ("aria/aria-beta.qlv", identityContainer (identity ("Aria", "2b1")));
    voices.write ("aria/notes.txt", identityContainer (identity ("Aria", "9")));
    voices.write ("aria/broken.qlv", "not a container");
    voices.write ("early/early.qlv", identityContainer (identity ("Early", "0.5")));
    voices.write (".hidden/hidden.qlv", identityContainer (identity ("Hidden", "1")));
    voices.write ("empty/readme.txt", "nothing");

    auto& catalogue = scan();
    ASSERT_EQ (catalogue.getCollections().size(), 1);
    const auto aria = catalogue.getCollection ("Aria");
    ASSERT_NE (aria, nullptr);
    // The beta 2b1 is the latest version, but the latest release passes over it and gives 1.2.
    EXPECT_EQ (aria->latestVersion.toString(), "2b1");
    EXPECT_EQ (aria->latestReleaseVersion.toString(), "1.2");
    juce::StringArray versions;
    for (const auto& v : aria->getVersionNumbers())
        versions.add (v.toString());
    // Newest first, and two files of the same version are both listed, not merged.
    EXPECT_EQ (versions.joinIntoString (" "), "2b1 1.2 1 1");

    struct Case
    {
        const char* name;
        const char* version;
        const char* found; // version text of the model found, empty: none
    };
    // A missing version part counts as zero, so 1.0 finds 1, while the prerelease 1a0 does not.
    // Negative versions ask for the latest, betas included. A version that is not installed gives
    // nothing, not the nearest one, and names must match in case.
    const Case cases[] = {
        { "Aria", "1.0", "1" }, { "Aria", "1", "1" }, { "Aria", "1a0", "" }, { "Aria", "1.2", "1.2" }, { "Aria", "-1", "2b1" },
        { "Aria", "-2", "2b1" }, { "Aria", "3", "" }, { "aria", "1", "" },   { "Early", "0.5", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + c.version);
        const auto model = catalogue.findModel (c.name, c.version);
        EXPECT_EQ (model != nullptr ? model->getVersion().toString() : juce::String(), c.found);
    }
    EXPECT_EQ (catalogue.findModel ("Aria", "1")->getVendor(), ""); // the file listed first
}

// The folders are named so that their order would give Alto, Bella, Cora. The expected order
// differs: Cora, written without a vendor, comes ahead of the two from Zeta, which are then sorted
// by name.
TEST_F (DatabaseCatalogue, OrdersByVendorThenNameAndBuildsTheVoiceMenu)
{
    voices.write ("b/v.qlv", identityContainer (identity ("Bella", "1", "Zeta")));
    voices.write ("a/v.qlv", identityContainer (identity ("Alto", "1", "Zeta")));
    voices.write ("c/v.qlv", identityContainer (identity ("Cora", "1")));
    auto& catalogue = scan();
    juce::StringArray order;
    for (const auto& c : catalogue.getCollections())
        order.add (c->name);
    EXPECT_EQ (order.joinIntoString (" "), "Cora Alto Bella");
    // No voice raps yet, so the first menu below is a flat list: three items and no section
    // headers.
    EXPECT_FALSE (hasSingAndRapVoices (catalogue.getCollections()));

    std::shared_ptr<DatabaseVersionCollection> chosen;
    const auto menu = catalogue.getVoiceSelectorMenu ("Alto", [&] (auto c) { chosen = c; });
    EXPECT_EQ (menu.getNumItems(), 3);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        EXPECT_FALSE (item.isSectionHeader);
        EXPECT_EQ (item.isTicked, item.text == "Alto");
        // Runs the entry's action directly, as choosing it would, for Bella alone; the callback
        // must then deliver Bella and not the ticked Alto.
        if (item.text == "Bella")
            item.action();
    }
    ASSERT_NE (chosen, nullptr);
    EXPECT_EQ (chosen->name, "Bella");

    // One rapping voice is enough to split the menu into two headed sections.
    voices.write ("r/v.qlv", aiContainer (with (identity ("Rhyme", "1"), { { names::musicalPreferenceEntry, "rap" } })));
    voices.write ("n/v.qlv", aiContainer (with (identity ("Quiet", "1"), { { names::musicalPreferenceEntry, "" } })));
    scan();
    juce::StringArray entries;
    const auto grouped = catalogue.getVoiceSelectorMenu ({}, [] (auto) {});
    // Headings come through the iterator like the voices do, and the separator is written as a
    // bar, so a single string checks both content and order. Quiet is installed but appears in
    // neither section.
    for (juce::PopupMenu::MenuItemIterator it (grouped); it.next();)
        entries.add (it.getItem().isSeparator ? "|" : it.getItem().text);
    EXPECT_EQ (entries.joinIntoString (","), "Best for Singing,Cora,Alto,Bella,|,Best for Rapping,Rhyme");
}

// A redirect may lead to a folder among the voices, or to one elsewhere that has the same name as
// the redirecting folder. The targets of "outside" and "climb" meet neither condition, so the
// Outside voice must not be found.
TEST_F (DatabaseCatalogue, ARedirectLeadsOnlyToAFolderAmongTheVoices)
{
    voices.write ("shared/v.qlv", identityContainer (identity ("Shared", "1")));
    // The line break at the end of the path must not be taken as part of the folder name.
    voices.write ("inside/" + juce::String (names::redirectFile), voices.getFile().getChildFile ("shared").getFullPathName().toStdString() + "\n");
    TemporaryFolder elsewhere;
    elsewhere.write ("v.qlv", identityContainer (identity ("Outside", "1")));
    voices.write ("outside/" + juce::String (names::redirectFile), elsewhere.getFile().getFullPathName().toStdString());
    // A relative path: two steps up from "climb" is the folder that holds the voices folder, so
    // this leaves the voices without naming a full path.
    voices.write ("climb/" + juce::String (names::redirectFile), "../../" + elsewhere.getFile().getFileName().toStdString());
    // A voice installed elsewhere lives in a folder of its own folder's name.
    elsewhere.write ("placed/v.qlv", identityContainer (identity ("Placed", "1")));
    voices.write ("placed/" + juce::String (names::redirectFile), elsewhere.getFile().getChildFile ("placed").getFullPathName().toStdString());

    const auto collections = scan().getCollections();
    juce::StringArray found;
    for (const auto& c : collections)
        found.add (c->name + "@" + c->folder.getFileName());
    // Shared appears twice, once through its own folder and once through the redirect in "inside".
    // Both collections report the folder the voice lies in, not the one that redirects.
    EXPECT_EQ (found.joinIntoString (" "), "Placed@placed Shared@shared Shared@shared");
}

// A model does not keep its collection alive: a rescan replaces the collections, and code that
// holds a model across one must expect null from getCollection.
TEST_F (DatabaseCatalogue, AModelHeldAcrossARescanNoLongerReachesItsOldCollection)
{
    voices.write ("aria/v.qlv", identityContainer (identity ("Aria", "1")));
    auto& catalogue = scan();
    const auto model = catalogue.findModel ("Aria", "-1");
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getCollection(), catalogue.getCollection ("Aria"));
    catalogue.rescan();
    EXPECT_EQ (model->getCollection(), nullptr); // gone, and the model says so
    EXPECT_EQ (model->getName(), "Aria");        // the model itself lives on
    // The file has not changed, yet the rescan made a new model for it. The old one is still held
    // here, so the two cannot share an address and the comparison means something.
    EXPECT_NE (catalogue.findModel ("Aria", "-1"), model);
}

TEST_F (DatabaseCatalogue, ARescanOnTheCataloguesThreadTellsTheListeners)
{
    struct Listener : DatabaseManager::StatusListener
    {
        void databaseStatusChanged() override { told.signal(); }
        // A signal sent before the test starts to wait is kept, so a rescan that finishes early is
        // not missed.
        juce::WaitableEvent told;
    } listener;
    auto& catalogue = scan();
    catalogue.addStatusListener (&listener);
    voices.write ("aria/v.qlv", identityContainer (identity ("Aria", "1")));
    // Unlike scan, this hands the work to the catalogue's own thread and returns, so the result
    // can be checked only once the listener has been told.
    catalogue.requestRescan();
    // Expected, not asserted: after a timeout the test must still go on to remove the listener.
    EXPECT_TRUE (listener.told.wait (ql::testing::eventTimeoutMs));
    // The listener is a local of this test while the catalogue lives on, and would be left with a
    // dangling pointer without this call.
    catalogue.removeStatusListener (&listener);
    EXPECT_NE (catalogue.getCollection ("Aria"), nullptr);
}
} // namespace

namespace
{
// The adapter is given a voice record and finds the installed voice by its name through the shared
// catalogue; the records here carry no version.
TEST_F (DatabaseCatalogue, TheLyricsAskTheInstalledVoicesForTheirLanguages)
{
    voices.write ("aria/v.qlv", identityContainer (with (identity ("Aria", "1"), { { names::languageListEntry, "english japanese" } })));
    voices.write ("nova/v.qlv", aiContainer (identity ("Nova", "1")));
    voices.write ("mira/v.qlv", installed_voice_test::singingAIVoice (identity ("Mira", "1"))); // a "gen4" timbre model
    scan();
    const InstalledVoiceLanguages languages;
    struct Case
    {
        const char* voice;
        const char* language;
        const char* resolved; // language and phoneme set afterwards
    };
    // A language the voice has is kept, and one it lacks becomes the voice's default along with
    // the phoneme set. For a voice that is not installed nothing is known, so mandarin and romaji
    // come back unchanged.
    for (const auto& c : { Case { "Aria", "japanese", "japanese romaji" }, Case { "Aria", "mandarin", "english arpabet" },
                           Case { "Absent", "mandarin", "mandarin romaji" } })
    {
        SCOPED_TRACE (juce::String (c.voice) + " " + c.language);
        DBInfo info;
        info.name = c.voice;
        juce::String language = c.language, phoneset = "romaji";
        languages.resolveLanguage (info, language, phoneset);
        EXPECT_EQ (language + " " + phoneset, c.resolved);
    }
    DBInfo nova;
    nova.name = "Nova";
    EXPECT_FALSE (languages.supportsPerNoteLanguage (nova)); // its timbre model is not the per-note kind
    // A voice that is not installed answers no, so notes are not given languages of their own on a
    // guess.
    nova.name = "Absent";
    EXPECT_FALSE (languages.supportsPerNoteLanguage (nova));
    nova.name = "Mira";
    EXPECT_TRUE (languages.supportsPerNoteLanguage (nova));
}
} // namespace
