/*
 * Runs a DictionaryManager over a scratch folder and checks what it reads, lists, writes and
 * refuses. A test writes JSON files into subfolders named language-phoneset, or lets the manager
 * create dictionaries. The manager scans in its constructor, so files have to be in place before
 * it is built or be picked up by a later scan(). Edits go through the returned dictionary, mark it
 * modified, and reach the disk through save(), saveAll() or the running message loop. A second
 * manager on the same folder stands for a restart of the studio. Listeners record failed saves and
 * the lyric edits posted to project notes.
 */
#include "formats/tests/HostileJson.h"
#include "lyrics/UserDictionary.h"
#include "lyrics/tests/LyricsTestData.h"
#include "model/Project.h"
#include "model/TopLevelMessageListener.h"
#include "model/tests/NoteGroupTestSupport.h"
#include "tools/testing/InterruptedSave.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/NotRegularFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Splits at whitespace, so "hh ah l ow" gives four phonemes. Quotes have no special meaning here,
// and an empty text gives an empty array, which equals the result of a lookup that finds nothing.
juce::StringArray phonemes (const char* text)
{
    return juce::StringArray::fromTokens (text, false);
}

// GoogleTest builds a new fixture for each test, so no test sees dictionaries another one left
// behind.
struct DictionaryFolder : ::testing::Test
{
    // createDirectory leaves an existing folder as it is, so a test can ask for the same pair
    // folder more than once without losing its files.
    juce::File pairFolder (const juce::String& name) const
    {
        auto folder = scratch.folder.getChildFile (name);
        folder.createDirectory();
        return folder;
    }

    // Paths are relative to the scratch folder and include subfolders. They are sorted because a
    // directory iterator promises no order.
    juce::StringArray filesBelow() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (scratch.folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (scratch.folder));
        names.sort (false);
        return names;
    }

    lyrics_test::ScratchFolder scratch;
};

// Keeps the name from each report and drops the error text. In the tests below it is destroyed
// before the manager, so it has to be unregistered first.
struct SaveFailures : DictionaryManager::Listener
{
    void dictionarySaveFailed (const juce::String& name, const juce::String&) override { failed.add (name); }
    juce::StringArray failed;
};

// Counts the lyric edits one project's notes post.
struct LyricsEditCounter : TopLevelMessageListener
{
    LyricsEditCounter() : TopLevelMessageListener (0) {}
    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        // Other events arrive through the same handler. The cast lets only lyric edits count.
        if (dynamic_cast<const Note::EventLyricsEdit*> (&event) != nullptr)
            paths.add (path.toString());
    }
    juce::StringArray paths;
};
} // namespace

TEST_F (DictionaryFolder, ScanLoadsEveryPairFolderWithTwoNameParts)
{
    // Three of these nine items are dropped: the empty word, the empty pronunciation and the
    // object with neither key. The text also exercises the parser: a single-quoted string, escaped
    // quotes, an escaped slash, and a tab escape that has to separate phonemes as a space does.
    pairFolder ("english-arpabet").getChildFile ("mine.json").replaceWithText (R"({"data": [
        {"w": "hello", "p": "hh ah\tl ow"}, {"w": "", "p": "a"}, {"w": "Hello", "p": "x"}, {"w": "tomato", "p": "t ah"},
        {"w": "tomato", "p": "t ah"}, {"w": "empty", "p": ""}, {"other": 1},
        {"w": 'it\'s "so"', "p": "ih t s"}, {"w": "say \"hi\" \\ \/", "p": "s ey"}]})");
    pairFolder ("english-arpabet-x").getChildFile ("other.json").replaceWithText (R"({"data": []})");
    // A pair name has exactly two parts. One part here and three parts above both yield no
    // dictionary, and neither does the plain file below, although its name would fit.
    pairFolder ("english").getChildFile ("other.json").replaceWithText (R"({"data": []})");
    scratch.folder.getChildFile ("japanese-romaji").replaceWithText ("a file, not a folder");

    const DictionaryManager manager (scratch.folder);
    EXPECT_EQ (manager.getDictionaryNames ("english", "arpabet"), juce::StringArray ("mine"));
    EXPECT_TRUE (manager.getDictionaryNames ("english", "arpabet-x").isEmpty());
    EXPECT_TRUE (manager.getDictionaryNames ("japanese", "romaji").isEmpty());
    EXPECT_EQ (manager.getDictionary ("english", "arpabet", "other"), nullptr);

    const auto dictionary = manager.getDictionary ("english", "arpabet", "mine");
    ASSERT_NE (dictionary, nullptr);
    EXPECT_EQ (dictionary->getNumEntries(), 6); // both tomatoes, no empty word or pronunciation
    EXPECT_EQ (dictionary->lookup ("it's \"so\""), phonemes ("ih t s"));
    EXPECT_EQ (dictionary->lookup ("say \"hi\" \\ /"), phonemes ("s ey"));
    EXPECT_EQ (dictionary->lookup ("hello"), phonemes ("hh ah l ow"));
    EXPECT_EQ (dictionary->lookup ("Hello"), juce::StringArray ("x"));
    // Lookup is case-sensitive: "hello" and "Hello" have separate entries, and neither answers for
    // "HELLO".
    EXPECT_EQ (dictionary->lookup ("HELLO"), juce::StringArray());
    EXPECT_EQ (dictionary->lookup ("tomato"), phonemes ("t ah"));
    EXPECT_EQ (dictionary->lookup ("empty"), juce::StringArray());
    // Dropping items while loading is no edit, so opening a file does not by itself cause it to be
    // written back.
    EXPECT_FALSE (dictionary->isModified());
}

// A save the studio did not live to finish left half a dictionary beside the whole one: the scan
// lists the whole one alone, and a file the user keeps hidden there still counts.
TEST_F (DictionaryFolder, WhatAnUnfinishedSaveLeftIsNoDictionary)
{
    const auto folder = pairFolder ("english-arpabet");
    {
        // The inner scope ends the first manager before the second one scans, so what is read
        // below can only come from the disk.
        DictionaryManager manager (scratch.folder);
        auto dictionary = manager.createDictionary ("english", "arpabet", "mine");
        ASSERT_NE (dictionary, nullptr);
        dictionary->setEntry ("hello", phonemes ("hh ah l ow"));
        ASSERT_TRUE (dictionary->save().wasOk());
        // The leftover has to be on disk, or the scan below would have nothing to pass over.
        ASSERT_TRUE (ql::testing::leaveInterruptedSave (dictionary->getFile(), dictionary->getFile().loadFileAsString()).existsAsFile());
    }
    // Because this file must be listed, the scan cannot simply skip names that start with a dot.
    ASSERT_TRUE (folder.getChildFile (".kept.json").replaceWithText (R"({"data": []})"));

    const DictionaryManager restarted (scratch.folder);
    auto names = restarted.getDictionaryNames ("english", "arpabet");
    // Sorting keeps the check independent of the order in which the manager lists names.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray (".kept", "mine"));
    const auto dictionary = restarted.getDictionary ("english", "arpabet", "mine");
    ASSERT_NE (dictionary, nullptr);
    EXPECT_EQ (dictionary->lookup ("hello"), phonemes ("hh ah l ow"));
}

// Loading sorts once: inserting each entry in its place would move the entries after it, and this
// file, in reverse order, would take many minutes.
TEST_F (DictionaryFolder, ALargeDictionaryInReverseOrderLoadsSortedWithTwinsInFileOrder)
{
    constexpr int numWords = 400000;
    juce::MemoryOutputStream text;
    text << "{\"data\": [";
    // Counts down from 399999 to 0, the worst order for inserting in place. Padding to six digits
    // makes text order equal to number order: w000007 sorts before w000010.
    for (int i = numWords; --i >= 0;)
        text << "{\"w\": \"w" << juce::String (i).paddedLeft ('0', 6) << "\", \"p\": \"p" << i << "\"},";
    // The twin is the last item in the file, so a stable sort has to put it right after the first
    // w000007.
    text << R"({"w": "w000007", "p": "twin"}]})";
    pairFolder ("english-arpabet").getChildFile ("large.json").replaceWithText (text.toString());

    const DictionaryManager manager (scratch.folder);
    const auto dictionary = manager.getDictionary ("english", "arpabet", "large");
    ASSERT_NE (dictionary, nullptr);
    ASSERT_EQ (dictionary->getNumEntries(), numWords + 1);
    // Samples every 997th entry, which covers the whole range without 400001 checks.
    for (int index = 0; index < numWords + 1; index += 997)
    {
        // The twin sits at index 8 and moves later words up by one. Index 7 holds w000007, while
        // index 997 holds w000996.
        const auto i = index <= 7 ? index : index - 1;
        EXPECT_EQ (dictionary->getEntry (index).word, "w" + juce::String (i).paddedLeft ('0', 6));
    }
    EXPECT_EQ (dictionary->getEntry (7).pronunciation, "p7");
    EXPECT_EQ (dictionary->getEntry (8).pronunciation, "twin");
    EXPECT_EQ (dictionary->lookup ("w123456"), juce::StringArray ("p123456"));
}

// A file beyond what a user writes, or something that is no file, is not read at all: reading it
// would hold the studio's start.
TEST_F (DictionaryFolder, AFileLongerThanTheBoundOrNoFileIsRefusedUnread)
{
    const auto folder = pairFolder ("english-arpabet");
    const auto huge = folder.getChildFile ("huge.json"), fifo = folder.getChildFile ("fifo.json"), endless = folder.getChildFile ("endless.json");
    huge.create();
    // 32 << 20 is 33554432 bytes, so the file is refused for being a single byte too long.
    // Resizing sets that length without the test having to write the content.
    constexpr std::uintmax_t bound = 32 << 20;
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), bound + 1);
    ASSERT_TRUE (ql::testing::makeFifo (fifo));
    ASSERT_TRUE (ql::testing::makeEndlessFile (endless));

    // Set up before the manager, because the constructor scans: opening a FIFO to read waits until
    // a writer comes. released() tells at the end whether the scan got stuck there.
    const ql::testing::FifoRelease release ({ fifo });
    const DictionaryManager manager (scratch.folder);
    struct Case
    {
        const char* name;
        juce::File file;
        juce::String why;
    };
    const Case cases[] = {
        { "huge", huge, "it exceeds the studio's bound of 32 MB for a file of its kind" },
        { "fifo", fifo, "it is no regular file" },
        { "endless", endless, "it is no regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dictionary = manager.getDictionary ("english", "arpabet", c.name);
        // A refused file is still listed as a dictionary, so the user can be told why it is empty
        // instead of finding it gone.
        ASSERT_NE (dictionary, nullptr);
        EXPECT_TRUE (dictionary->failedToLoad());
        EXPECT_EQ (dictionary->getLoadProblem(), "\"" + c.file.getFullPathName() + "\" could not be read: " + c.why + ".");
    }
    EXPECT_FALSE (release.released()) << "the scan waited on the FIFO";
}

// Names from projects and voices never reach outside the dictionaries folder.
TEST_F (DictionaryFolder, NamesThatWouldLeaveTheFolderAreRefused)
{
    // Lies beside the scratch folder, where a name with ".." could lead. It must survive the calls
    // below.
    const auto outside = scratch.folder.getSiblingFile (scratch.folder.getFileName() + "-outside.json");
    outside.replaceWithText ("{}");
    DictionaryManager manager (scratch.folder);
    // Covers the empty name, the dot names, both kinds of separator, home-folder shorthand and an
    // absolute path. Each is tried as dictionary name, language and phoneset.
    for (auto* name : { "", ".", "..", "../x", "a/b", "a\\b", "~", "~root", "/etc/passwd" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (manager.createDictionary ("english", "arpabet", name), nullptr);
        EXPECT_EQ (manager.createDictionary (name, "arpabet", "d"), nullptr);
        EXPECT_EQ (manager.createDictionary ("english", name, "d"), nullptr);
        EXPECT_FALSE (manager.deleteDictionary ("english", "arpabet", name));
        EXPECT_FALSE (manager.deleteDictionary ("..", "..", name));
    }
    EXPECT_TRUE (outside.existsAsFile());
    // This file is outside the scratch folder, so the test removes it itself.
    outside.deleteFile();
    // The test has not called pairFolder yet, so the manager made this one folder. The refused
    // languages and phonesets left no folder of their own.
    EXPECT_EQ (filesBelow(), juce::StringArray ("english-arpabet")) << filesBelow().joinIntoString (", "); // only the pair folder

    // Files on disk whose names a path would misread are not listed either.
    ASSERT_TRUE (DictionaryManager::childOf (pairFolder ("english-arpabet"), "~evil.json").replaceWithText (R"({"data": []})"));
    // The file was written after the constructor's scan, so it takes a new one to meet it. JUCE
    // reads a leading ~ as the start of an absolute path on Unix-like systems, which is why
    // childOf and not getChildFile places the file.
    manager.scan();
    EXPECT_TRUE (manager.getDictionaryNames ("english", "arpabet").isEmpty());
}

TEST_F (DictionaryFolder, DeletingADictionaryDeletesOnlyItsOwnFile)
{
    const auto folder = pairFolder ("english-arpabet");
    folder.getChildFile ("a.json").replaceWithText (R"({"data": []})");
    folder.getChildFile ("b.json").replaceWithText (R"({"data": []})");
    DictionaryManager manager (scratch.folder);
    EXPECT_TRUE (manager.deleteDictionary ("english", "arpabet", "a"));
    // The name is gone from the manager after the first call, so a second deletion reports failure
    // and leaves b.json alone.
    EXPECT_FALSE (manager.deleteDictionary ("english", "arpabet", "a"));
    EXPECT_FALSE (folder.getChildFile ("a.json").exists());
    EXPECT_TRUE (folder.getChildFile ("b.json").existsAsFile());
    EXPECT_EQ (manager.getDictionaryNames ("english", "arpabet"), juce::StringArray ("b"));
}

// A removed dictionary comes back as it was: its entries, and its file byte for byte even when
// this reader could not understand it.
TEST_F (DictionaryFolder, ARemovedDictionaryIsRestoredWithItsEntriesAndItsFile)
{
    const auto folder = pairFolder ("english-arpabet");
    const juce::String unreadable = "not a dictionary this reader knows";
    folder.getChildFile ("odd.json").replaceWithText (unreadable);
    folder.getChildFile ("mine.json").replaceWithText (R"({"data": [{"w": "hello", "p": "hh ah l ow"}]})");
    DictionaryManager manager (scratch.folder);
    // The edit is still pending when the dictionary is removed below. Restoring has to bring it
    // back along with what the file held.
    manager.getDictionary ("english", "arpabet", "mine")->setEntry ("zebra", phonemes ("z iy b r ah")); // not saved yet

    // The returned value holds what restoreDictionary needs. For odd.json that includes the
    // original text, which could not be rebuilt from its entries.
    auto mine = manager.removeDictionary ("english", "arpabet", "mine");
    auto odd = manager.removeDictionary ("english", "arpabet", "odd");
    ASSERT_NE (mine.dictionary, nullptr);
    EXPECT_EQ (manager.removeDictionary ("english", "arpabet", "mine").dictionary, nullptr);
    EXPECT_FALSE (folder.getChildFile ("mine.json").exists());
    EXPECT_TRUE (manager.getDictionaryNames ("english", "arpabet").isEmpty());

    EXPECT_TRUE (manager.restoreDictionary (mine));
    EXPECT_TRUE (manager.restoreDictionary (odd));
    EXPECT_FALSE (manager.restoreDictionary (mine)) << "one of that name is there";
    const auto back = manager.getDictionary ("english", "arpabet", "mine");
    // The same object comes back, not a copy read from the file, so a pointer taken before the
    // removal refers to the restored dictionary.
    ASSERT_EQ (back, mine.dictionary);
    EXPECT_EQ (back->lookup ("hello"), phonemes ("hh ah l ow"));
    EXPECT_EQ (back->lookup ("zebra"), phonemes ("z iy b r ah"));
    // Restoring has to lead to a save of the pending edit without a further edit to trigger it.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! back->isModified(); }));
    EXPECT_TRUE (folder.getChildFile ("mine.json").loadFileAsString().contains ("zebra")) << "the unsaved edit is written";
    EXPECT_EQ (folder.getChildFile ("odd.json").loadFileAsString(), unreadable);
}

// Edits are written once per batch, through a temporary file, and read back after a restart.
TEST_F (DictionaryFolder, EditsAreSavedAfterEachBatchAndSurviveARestart)
{
    {
        DictionaryManager manager (scratch.folder);
        auto dictionary = manager.createDictionary ("english", "arpabet", "mine");
        ASSERT_NE (dictionary, nullptr);
        // A name can be used once per pair: the second "mine" is refused here, while the one under
        // another pair on the next line is created.
        EXPECT_EQ (manager.createDictionary ("english", "arpabet", "mine"), nullptr);
        EXPECT_NE (manager.createDictionary ("japanese", "romaji", "mine"), nullptr);
        EXPECT_FALSE (dictionary->getFile().exists()); // nothing to write yet

        dictionary->setEntry ("zebra", phonemes ("z iy b r ah"));
        dictionary->setEntry ("hello", phonemes ("hh ah l ow"));
        // Added and removed within one batch, so the word must not reach the file.
        dictionary->setEntry ("gone", phonemes ("g ao n"));
        dictionary->removeEntry ("gone");
        // Saving waits for the message loop, so the edits above are written together. The modified
        // flag clears once they are on disk.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! dictionary->isModified(); }));

        const auto text = dictionary->getFile().loadFileAsString();
        // Entries are written in sorted order, not in the order of the edits: "hello" was set
        // after "zebra" but comes first.
        EXPECT_LT (text.indexOf ("hello"), text.indexOf ("zebra"));
        EXPECT_TRUE (text.contains ("\r\n"));
        // With the CRLF pairs taken out no line feed may remain, so a mix of line endings would
        // fail here. The next check rules out a UTF-8 byte order mark.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
        EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
        EXPECT_FALSE (text.contains ("gone"));
        EXPECT_EQ (dictionary->getFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary left
    }
    DictionaryManager restarted (scratch.folder);
    const auto dictionary = restarted.getDictionary ("english", "arpabet", "mine");
    ASSERT_NE (dictionary, nullptr);
    EXPECT_EQ (dictionary->lookup ("hello"), phonemes ("hh ah l ow"));
    EXPECT_EQ (dictionary->lookup ("zebra"), phonemes ("z iy b r ah"));
    EXPECT_EQ (restarted.getDictionaryNames ("japanese", "romaji"), juce::StringArray()); // never edited, never written
}

// Saving over a file that could not be read would destroy content the user may still recover. Such
// a dictionary accepts edits in memory, but saving reports a failure and leaves the file's text
// untouched.
TEST_F (DictionaryFolder, ADamagedFileIsListedEmptyAndNeverOverwritten)
{
    struct Case
    {
        const char* what;
        juce::String text;
        const char* problem; // after the file's quoted path
    };
    std::vector<Case> cases = {
        { "data is no list", R"({"data": {"w": "hello", "p": "hh ah l ow"}, "note": "written by a newer version"})", " holds no dictionary." },
        // Deep enough to overflow the stack of a parser that recurses per level.
        { "nested 20,000 deep", R"({"data": [)" + juce::String::repeatedString ("[", 20000) + juce::String::repeatedString ("]", 20000) + "]}",
          " could not be read: it exceeds the studio's bound of 256 levels of nesting" },
    };
    for (const auto& c : hostile_json::deeplyNestedDocuments())
        cases.push_back ({ c.what, c.text, " could not be read: it exceeds the studio's bound of 256 levels of nesting" });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One fixture serves the whole loop, so the folder is emptied by hand to keep a case from
        // seeing the file before it.
        scratch.folder.deleteRecursively();
        const auto file = pairFolder ("english-arpabet").getChildFile ("mine.json");
        const auto& damaged = c.text;
        file.replaceWithText (damaged);
        DictionaryManager manager (scratch.folder);
        SaveFailures failures;
        manager.addListener (&failures);

        const auto dictionary = manager.getDictionary ("english", "arpabet", "mine");
        ASSERT_NE (dictionary, nullptr);
        EXPECT_TRUE (dictionary->failedToLoad());
        // Only the start of the message is compared, so a case can leave open what follows its
        // text.
        EXPECT_TRUE (dictionary->getLoadProblem().startsWith ("\"" + file.getFullPathName() + "\"" + c.problem)) << dictionary->getLoadProblem();
        EXPECT_EQ (dictionary->getNumEntries(), 0);

        dictionary->setEntry ("hello", phonemes ("hh eh l ow"));
        // saveAll tells the listener before it returns, so the failure can be checked without
        // running the message loop.
        EXPECT_FALSE (manager.saveAll());
        EXPECT_EQ (failures.failed, juce::StringArray ("mine"));
        EXPECT_TRUE (dictionary->isModified());
        EXPECT_EQ (file.loadFileAsString(), damaged);
        // The listener is destroyed before the manager at the end of the loop body. Left
        // registered, it would be a dangling pointer in the manager.
        manager.removeListener (&failures);
    }
}

TEST_F (DictionaryFolder, AFailedSaveIsReportedAndKeepsTheEdits)
{
    DictionaryManager manager (scratch.folder);
    SaveFailures failures;
    manager.addListener (&failures);
    auto dictionary = manager.createDictionary ("english", "arpabet", "mine");
    // create() also makes the missing parents, so mine.json becomes a folder with something in it,
    // which a file cannot replace.
    dictionary->getFile().getChildFile ("keep").create(); // the file's place is taken by a folder

    dictionary->setEntry ("hello", phonemes ("hh ah l ow"));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! failures.failed.isEmpty(); }));
    EXPECT_TRUE (dictionary->isModified());

    // Clears the obstacle and then the pair folder as well, so the save below has to build its
    // path again.
    dictionary->getFile().deleteRecursively();
    dictionary->getFile().getParentDirectory().deleteRecursively(); // saveAll recreates the pair folder
    // No new edit is made here. The dictionary stayed modified after the failure, and that alone
    // makes saveAll write it.
    EXPECT_TRUE (manager.saveAll());
    EXPECT_TRUE (dictionary->getFile().existsAsFile());
    EXPECT_TRUE (dictionary->getFile().isAChildOf (scratch.folder));
    manager.removeListener (&failures);
}

// An edit makes the library notes with that lyric, and the main-group notes of tracks using
// the dictionary, convert again; an edit that changes nothing posts nothing.
TEST_F (DictionaryFolder, EditsNotifyTheNotesThatSingTheWord)
{
    DictionaryManager manager (scratch.folder);
    auto dictionary = manager.createDictionary ("english", "arpabet", "mine");
    auto other = manager.createDictionary ("english", "arpabet", "other");

    auto project = Project::createEmpty();
    auto& library = *project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false));
    library.addNote (note_group_test::makeNote (0, 480, "hello"), -1, false);
    library.addNote (note_group_test::makeNote (480, 480, "world"), -1, false);
    // The two tracks differ only in their dictionary, so an edit of one must leave the other's
    // main group alone.
    for (auto* name : { "mine", "other" })
    {
        auto track = std::make_unique<Track>();
        track->mainRef.database.language = "english";
        track->mainRef.database.phoneset = "arpabet";
        track->mainRef.dictionary = name;
        track->mainGroup.addNote (note_group_test::makeNote (0, 480, "hello"), -1, false);
        project->addTrack (std::move (track), -1, false);
    }
    // The manager has to know the project before the first edit, or it would have no notes to
    // notify.
    manager.addProject (project.get());
    LyricsEditCounter counter;

    dictionary->setEntry ("hello", phonemes ("hh ah l ow"));
    // One post is for the library's "hello" and one for the main group of the track using "mine".
    // The track using "other" sings the word too but gets none.
    EXPECT_EQ (counter.paths.size(), 2) << counter.paths.joinIntoString (" ; ");
    counter.paths.clear();
    dictionary->setEntry ("hello", phonemes ("hh ah l ow"));
    EXPECT_TRUE (counter.paths.isEmpty());
    dictionary->removeEntry ("absent");
    EXPECT_TRUE (counter.paths.isEmpty());
    other->setEntry ("world", phonemes ("w er l d"));
    // "world" is sung only in the library, so this edit posts once.
    EXPECT_EQ (counter.paths.size(), 1);

    manager.clearProjects();
    dictionary->removeEntry ("hello");
    // The count is still the one from "world": after clearProjects an edit that does change an
    // entry reaches no notes.
    EXPECT_EQ (counter.paths.size(), 1);
}
