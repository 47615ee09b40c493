/*
 * Checks how voice runtimes are loaded, shared, replaced and released on top of the voice
 * catalogue. A test writes containers into its own folder, scans them into the catalogue and then
 * asks the runtime manager for a voice by name and version text. Both managers are shared
 * instances that outlive a test, so the fixture empties them around each one. Comparing the
 * returned pointers shows whether a runtime was reused or loaded again.
 */
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/QLR2AISynthesisEngine.h"
#include "render/runtimes/QLR2SynthesisEngine.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace installed_voice_test;
using LRS::DatabaseRuntimeManager;

class DatabaseRuntimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { DatabaseRuntimeManager::getInstance().clear(); }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the catalogue no longer points at
        // the voice folder when that goes away.
        DatabaseRuntimeManager::getInstance().clear();
        DatabaseManager::getInstance()->setDatabasesFolder ({});
    }

    // Call this after writing the files: a voice added later is found only by another scan.
    void scan() { DatabaseManager::getInstance()->setDatabasesFolder (voices.getFile()); }
    // Static, so the lambdas run on other threads can call it without capturing the fixture.
    static std::shared_ptr<LRS::DatabaseRuntime> get (const juce::String& name, const juce::String& version)
    {
        return DatabaseRuntimeManager::getInstance().getRuntime (name, version);
    }

    TemporaryFolder voices;
};

TEST_F (DatabaseRuntimeManagerTest, AWithheldVoiceIsLentToNoOneUntilRestored)
{
    // An identity without a voice database is enough here, because the manager still hands out a
    // runtime for it, only not a valid one.
    voices.write ("aria/v.qlv", identityContainer (identity ("Aria", "1")));
    voices.write ("bea/v.qlv", identityContainer (identity ("Bea", "1")));
    scan();
    auto aria = get ("Aria", "1");
    const auto bea = get ("Bea", "1");
    ASSERT_NE (aria, nullptr);

    // The result holds weak pointers, so it does not keep the dropped runtimes alive. "-1"
    // resolves to version 1, the one loaded above.
    auto dropped = DatabaseRuntimeManager::getInstance().withholdVoice ("Aria", "-1");
    ASSERT_EQ (dropped.size(), 1u);
    EXPECT_EQ (get ("Aria", "1"), nullptr);
    EXPECT_EQ (get ("Bea", "1"), bea); // other voices are untouched
    EXPECT_FALSE (dropped[0].expired()); // until its last user lets go
    // The manager has already let go, which makes this the last reference.
    aria.reset();
    EXPECT_TRUE (dropped[0].expired());

    DatabaseRuntimeManager::getInstance().restoreVoice ("Aria");
    EXPECT_NE (get ("Aria", "1"), nullptr);
}

TEST_F (DatabaseRuntimeManagerTest, EquivalentVersionTextsShareOneRuntimeOfEachKind)
{
    voices.write ("aria/v.qlv", singingStandardVoice (identity ("Aria", "1")));
    voices.write ("nova/v.qlv", singingAIVoice (identity ("Nova", "2b1")));
    scan();

    const auto aria = get ("Aria", "1");
    ASSERT_NE (aria, nullptr);
    EXPECT_TRUE (aria->isValid()) << aria->getProblem();
    // Each text resolves to version 1 before the cache is consulted, so none of them creates a
    // second runtime.
    for (const auto* text : { "1.0", "-1", "-2", "-2", " 1" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (get ("Aria", text), aria);
    }
    EXPECT_EQ (get ("Aria", "1a0"), nullptr);
    EXPECT_EQ (get ("aria", "1"), nullptr);
    EXPECT_EQ (get ("", "-2"), nullptr);
    // The kind of voice in the container decides the engine class: a standard voice gives this
    // one, an AI voice the one checked for Nova below.
    EXPECT_NE (dynamic_cast<QLR2SynthesisEngine*> (aria->createEngine().get()), nullptr);

    const auto nova = get ("Nova", "-2");
    ASSERT_NE (nova, nullptr);
    EXPECT_EQ (get ("Nova", "2b1"), nova);
    EXPECT_EQ (get ("Nova", "2B1"), nullptr); // the separator is case-sensitive: version 2
    EXPECT_EQ (nova->model->getVersion().toString(), "2b1");
    EXPECT_NE (dynamic_cast<QLR2AISynthesisEngine*> (nova->createEngine().get()), nullptr);
}

TEST_F (DatabaseRuntimeManagerTest, ANewerVersionBecomesCurrentAndTheOlderStaysCached)
{
    voices.write ("aria/v1.qlv", singingStandardVoice (identity ("Aria", "1")));
    scan();
    const auto first = get ("Aria", "-1");
    ASSERT_NE (first, nullptr);
    voices.write ("aria/v2.qlv", singingStandardVoice (identity ("Aria", "2")));
    DatabaseManager::getInstance()->rescan();
    // The same text now means version 2. Had the runtime been cached under the text "-1", this
    // would still return the first one.
    const auto second = get ("Aria", "-1");
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_EQ (second->model->getVersion().toString(), "2");
    EXPECT_EQ (get ("Aria", "1"), first);
}

TEST_F (DatabaseRuntimeManagerTest, ADamagedVoiceFallsBackUntilRepairedAndRescanned)
{
    // Catalogued by its identity, but no voice database in it.
    voices.write ("aria/v.qlv", identityContainer (identity ("Aria", "1")));
    scan();
    // A failed load still yields a runtime, which carries the problem text and creates no engine.
    // Callers must therefore check more than null.
    const auto damaged = get ("Aria", "-2");
    ASSERT_NE (damaged, nullptr);
    EXPECT_FALSE (damaged->isValid());
    EXPECT_TRUE (damaged->getProblem().isNotEmpty());
    EXPECT_EQ (damaged->createEngine(), nullptr);

    // Repaired: nothing changes without a rescan, then the voice sings.
    voices.write ("aria/v.qlv", singingStandardVoice (identity ("Aria", "1")));
    // The failed runtime is cached like any other, so the repaired file is not noticed yet.
    EXPECT_EQ (get ("Aria", "-2"), damaged);
    DatabaseManager::getInstance()->rescan();
    const auto repaired = get ("Aria", "-2");
    ASSERT_NE (repaired, nullptr);
    ASSERT_TRUE (repaired->isValid()) << repaired->getProblem();
    auto engine = repaired->createEngine();
    ASSERT_NE (engine, nullptr);
    // Rendering a phrase to its end shows that the repaired voice really sings, which isValid()
    // alone would not.
    EXPECT_TRUE (renderPhrase (*engine, standardPhrase(), 16).complete);
    EXPECT_EQ (get ("Aria", "1"), repaired);
}

// A voice file that is a pipe: its load blocks in the open until the test writes to it, so the
// test knows exactly when a load is in progress.
TEST_F (DatabaseRuntimeManagerTest, LoadingOneVoiceBlocksNeitherOtherVoicesNorLoadsTwice)
{
    voices.write ("fast/v.qlv", singingStandardVoice (identity ("Fast", "1")));
    const auto slow = voices.write ("slow/v.qlv", identityContainer (identity ("Slow", "1")));
    // Scan while the slow voice is still a regular file, since its identity is read from there;
    // the pipe replaces it only afterwards.
    scan();
    // Loads the fast voice in advance, so the later request for it needs only the cache.
    ASSERT_NE (get ("Fast", "1"), nullptr);
    // mkfifo fails if the path already exists.
    ASSERT_TRUE (slow.deleteFile());
    ASSERT_EQ (::mkfifo (slow.getFullPathName().toRawUTF8(), 0600), 0);

    auto first = std::async (std::launch::async, [] { return get ("Slow", "1"); });
    // Opening a pipe for writing blocks until a reader has it open, so once this returns the first
    // load is under way.
    const int writer = ::open (slow.getFullPathName().toRawUTF8(), O_WRONLY); // waits for the load to open it
    ASSERT_GE (writer, 0);
    auto second = std::async (std::launch::async, [] { return get ("Slow", "1"); });

    auto other = std::async (std::launch::async, [] { return get ("Fast", "1"); });
    // Must be checked before anything is written to the pipe: until then the slow load cannot
    // finish, so a ready result proves the two voices do not wait for each other.
    const auto otherDone = other.wait_for (std::chrono::milliseconds (ql::testing::eventTimeoutMs)) == std::future_status::ready;
    EXPECT_TRUE (otherDone) << "a loaded voice waited for another voice's load";

    ::write (writer, "not a voice", 11);
    ::close (writer);
    ASSERT_EQ (first.wait_for (std::chrono::milliseconds (ql::testing::eventTimeoutMs)), std::future_status::ready);
    // A separate load starting after the writer has closed would block in its own open, and the
    // wait would time out.
    ASSERT_EQ (second.wait_for (std::chrono::milliseconds (ql::testing::eventTimeoutMs)), std::future_status::ready) << "the voice was loaded twice";
    const auto runtime = first.get();
    ASSERT_NE (runtime, nullptr);
    EXPECT_FALSE (runtime->isValid());
    // Both requests get the same runtime, although its load failed on the 11 bytes that are no
    // container.
    EXPECT_EQ (second.get(), runtime);
    if (otherDone)
    {
        EXPECT_NE (other.get(), nullptr);
    }
}
} // namespace

// At shutdown the application deletes the runtimes, then the catalogue: each lets go of what it
// holds there and then, and a later use starts afresh.
TEST_F (DatabaseRuntimeManagerTest, TheRuntimesAndTheCatalogueAreDeletedWhenAsked)
{
    voices.write ("aria/v.qlv", singingStandardVoice (identity ("Aria", "1")));
    scan();
    // Only weak pointers are kept here and below, so the managers alone decide how long the
    // objects live.
    std::weak_ptr<LRS::DatabaseRuntime> runtime = get ("Aria", "1");
    std::weak_ptr<DatabaseVersionCollection> voice = DatabaseManager::getInstance()->getCollection ("Aria");
    ASSERT_FALSE (runtime.expired() || voice.expired());

    DatabaseRuntimeManager::deleteInstance();
    EXPECT_TRUE (runtime.expired());
    // The catalogue still owns the collection; deleting the runtimes releases only their share of
    // it.
    EXPECT_FALSE (voice.expired());
    DatabaseManager::deleteInstance();
    EXPECT_TRUE (voice.expired());

    scan(); // a new catalogue of the default folder, pointed at the voices again
    EXPECT_NE (get ("Aria", "1"), nullptr);
}
