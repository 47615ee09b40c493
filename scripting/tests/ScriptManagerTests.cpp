// The script manager over a scripts folder of its own: which files become commands, in which
// order, with which key mappings, and what the user is shown when a script fails.

#include "model/Note.h"
#include "model/NoteGroup.h"
#include "scripting/manager/ScriptManager.h"
#include "scripting/tests/ScriptTestHost.h"
#include "scripting/tests/SteppedRunClock.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/NotRegularFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// The host with a command manager and a settings store for key mappings.
class ManagerHost : public ScriptTestHost
{
public:
    juce::ApplicationCommandManager* getCommandManager() override { return &commands; }
    juce::Array<juce::KeyPress> getScriptKeyMapping (const juce::String& name) override { return stored[name]; }
    void setScriptKeyMapping (const juce::String& name, const juce::Array<juce::KeyPress>& keys) override { stored[name] = keys; }

    juce::ApplicationCommandManager commands;
    std::map<juce::String, juce::Array<juce::KeyPress>> stored;
};

class ScriptManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.scriptsFolder = juce::File::createTempFile ("scripts");
        host.fillMainGroup (1);
        host.commands.setFirstCommandTarget (&manager);
    }

    void TearDown() override
    {
        clock.reset();
        manager.clearItems();
        host.commands.setFirstCommandTarget (nullptr);
        host.scriptsFolder.deleteRecursively();
    }

    void write (const juce::String& path, const juce::String& text) { host.scriptsFolder.getChildFile (path).create(), host.scriptsFolder.getChildFile (path).replaceWithText (text); }

    static juce::String jsScript (const juce::String& info, const juce::String& main = "")
    {
        return "function getClientInfo() { return " + info + "; }\nfunction main() {\n" + main + "\n}\n";
    }

    // An endless script in each language, asked about at its 50th check.
    void scanBusyScripts()
    {
        clock = std::make_unique<SteppedRunClock> (50);
        write ("busy.js", jsScript ("{ name: 'Busy JS' }", "for (;;) {}"));
        write ("busy.lua", "function getClientInfo() return { name = 'Busy Lua' } end\nfunction main() while true do end end");
        manager.scanScripts();
    }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (int i = 0; i < manager.getNumItems(); ++i)
            result.add (manager.getItem (ScriptManager::firstCommandId + i)->name);
        return result;
    }

    ManagerHost host;
    ScriptManager manager { host };
    std::unique_ptr<SteppedRunClock> clock;
};

TEST_F (ScriptManagerTest, ScanningKeepsUsableScriptsInNaturalOrderWithTheirCategories)
{
    write ("Script 10.js", jsScript ("{ name: 'Script 10', category: 'Tools' }"));
    write ("deep/script 2.lua", "function getClientInfo() return { name = 'script 2', category = 'Tools' } end\nfunction main() end");
    write ("plain.js", jsScript ("{ name: 'Plain', minEditorVersion: 67840 }"));
    write ("newer.js", jsScript ("{ name: 'Newer', minEditorVersion: 67841 }"));
    write ("nameless.js", jsScript ("{ category: 'Tools' }"));
    write ("broken.lua", "function getClientInfo( return");
    write ("notes.txt", "not a script");

    manager.scanScripts();
    EXPECT_EQ (names(), juce::StringArray ("Plain", "script 2", "Script 10"));
    EXPECT_EQ (manager.getCategories(), juce::StringArray ("", "Tools"));
    EXPECT_EQ (manager.getCommandsInCategory ("Tools"), juce::Array<juce::CommandID> (ScriptManager::firstCommandId + 1, ScriptManager::firstCommandId + 2));
    EXPECT_EQ (host.commands.getNameOfCommand (ScriptManager::firstCommandId + 2), "Script 10");
    EXPECT_EQ (manager.getItem (ScriptManager::firstCommandId)->author, "unknown");

    ASSERT_EQ (host.dialogs.shown.size(), 2);
    EXPECT_TRUE (host.dialogs.shown.contains ("warning: Load Script | Script 'newer.js' failed to load because it requires the latest Quillora Studio to run."));
    EXPECT_TRUE (host.dialogs.shown[0].startsWith ("warning: Scripting Error | An error occurred in script 'broken.lua':")
                 || host.dialogs.shown[1].startsWith ("warning: Scripting Error | An error occurred in script 'broken.lua':"));
}

TEST_F (ScriptManagerTest, AScriptEndlessAtItsTopLevelIsStoppedByTheQuestionAndNamedInTheReport)
{
    clock = std::make_unique<SteppedRunClock> (50);
    write ("a endless.lua", "function getClientInfo() return { name = 'Endless' } end\ndebug.sethook()\nwhile true do end");
    write ("b endless.lua", "function getClientInfo() return { name = 'Endless too' } end\nwhile true do end");
    write ("c endless.js", "function getClientInfo() { return { name: 'Endless JS' }; }\nfor (;;) {}");
    // Inside one library call each, where no instruction is counted.
    write ("d move.lua", "function getClientInfo() return { name = 'Move' } end\ntable.move({}, 1, 2^50, 2)");
    write ("e pattern.lua", "function getClientInfo() return { name = 'Pattern' } end\nstring.find(string.rep('a', 3000), '%Z*%Z*%Z*%Z*x')");
    write ("f info.lua", "function getClientInfo() while true do end end");
    // Compiling, whose cost grows with the square of these texts.
    write ("g chain.lua", "function getClientInfo() return { name = 'Chain' } end\nlocal x = x" + juce::String::repeatedString (" and x", 5000));
    write ("h chain.js", "function getClientInfo() { return { name: 'Chain JS' }; }\nvar x = 'a'" + juce::String::repeatedString (" + 'a'", 20000) + ";");
    write ("plain.js", jsScript ("{ name: 'Plain' }"));
    manager.scanScripts();
    clock.reset();

    EXPECT_EQ (names(), juce::StringArray ("Plain"));
    auto asked = host.dialogs.askedToStop;
    asked.sort (false);
    EXPECT_EQ (asked, juce::StringArray ("b endless.lua", "c endless.js", "d move.lua", "e pattern.lua", "f info.lua", "g chain.lua", "h chain.js"));
    ASSERT_EQ (host.dialogs.shown.size(), 2); // the user's stop is no error, but the scripts are missing
    EXPECT_EQ (host.dialogs.shown[1], "warning: Load Script | These scripts were stopped while loading and are not in the Scripts menu:\n"
                                      "b endless.lua\nc endless.js\nd move.lua\ne pattern.lua\nf info.lua\ng chain.lua\nh chain.js");
    EXPECT_TRUE (host.dialogs.shown[0].startsWith ("warning: Scripting Error | An error occurred in script 'a endless.lua':\n\n"
                                                  "line 2: debug.sethook is not available to scripts"))
        << host.dialogs.shown[0];
}

// The session ends (a close or a quit) while the scan's first script holds the message thread at
// its question: the scan loads no further script, and the stopped load is neither listed nor
// reported as stopped by the user.
TEST_F (ScriptManagerTest, AScanStoppedByTheSessionsEndLoadsNoFurtherScriptAndListsOrReportsNothing)
{
    clock = std::make_unique<SteppedRunClock> (50);
    write ("a busy.lua", "function getClientInfo() return { name = 'Busy Lua' } end\nwhile true do end");
    write ("b busy.js", "function getClientInfo() { return { name: 'Busy JS' }; }\nfor (;;) {}");
    host.dialogs.stopBusyScript = [this] {
        manager.stopScriptCode();
        return true;
    };
    manager.scanScripts();
    clock.reset();

    EXPECT_EQ (host.dialogs.askedToStop.size(), 1) << "the second script's text ran: " << host.dialogs.askedToStop.joinIntoString (", ");
    EXPECT_TRUE (names().isEmpty()) << names().joinIntoString (", ");
    EXPECT_TRUE (host.dialogs.shown.isEmpty()) << host.dialogs.shown.joinIntoString ("\n");
    EXPECT_FALSE (manager.isRunningScriptCode());
}

TEST_F (ScriptManagerTest, AScriptWithoutAFunctionTheStudioCallsIsToldSoWithoutALine)
{
    struct Case
    {
        const char* file;
        const char* text;
        const char* label; // as the report names the script
        const char* error;
    };
    const Case cases[] = {
        { "no info.lua", "-- lists nothing\nfunction main() end", "no info.lua", "the script defines no getClientInfo()" },
        { "no info.js", "// lists nothing\nfunction main() {}", "no info.js", "the script defines no getClientInfo()" },
        { "no main.lua", "function getClientInfo() return { name = 'No Main Lua' } end", "No Main Lua", "the script defines no main()" },
        { "no main.js", "function getClientInfo() { return { name: 'No Main JS' }; }", "No Main JS", "the script defines no main()" },
    };
    for (const auto& c : cases)
        write (c.file, c.text);
    manager.scanScripts();
    EXPECT_EQ (names(), juce::StringArray ("No Main JS", "No Main Lua"));
    for (int i = 0; i < manager.getNumItems(); ++i)
        EXPECT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId + i, false));
    for (const auto& c : cases)
        EXPECT_TRUE (host.dialogs.shown.contains (juce::String ("warning: Scripting Error | An error occurred in script '") + c.label + "':\n\n" + c.error + "\n"))
            << c.file << " among:\n" << host.dialogs.shown.joinIntoString ("\n");
}

// The studio finds the functions it calls, and reads what they give, without running script
// code outside a run, where an error would end the program: a Lua script whose globals raise
// at any unknown name, or whose description raises at any missing field, is listed and runs;
// an ECMAScript getter that throws, in place of a function or of a description's name, is
// reported.
TEST_F (ScriptManagerTest, FindingAScriptsFunctionsAndReadingTheirValuesRunsNoneOfItsCodeOutsideARun)
{
    write ("meta.lua", "function getClientInfo() return setmetatable({ name = 'Meta' }, { __index = function() error('no field') end }) end\n"
                       "function main() QL:finish() end");
    write ("strict.lua", "setmetatable(_G, { __index = function(_, name) error('no global ' .. name) end })\n"
                         "function getClientInfo() return { name = 'Strict' } end\nfunction main() QL:finish() end");
    write ("getter.js", "Object.defineProperty(Object.prototype, 'getTranslations', { get: function() { throw new Error('no'); } });\n"
                        "function getClientInfo() { return { name: 'Getter' }; }\nfunction main() {}");
    write ("getter name.js", "function getClientInfo() {\n  return { get name() { throw new Error('no name'); } };\n}");
    manager.scanScripts();
    EXPECT_EQ (names(), juce::StringArray ("Meta", "Strict"));
    for (int i = 0; i < manager.getNumItems(); ++i)
        EXPECT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId + i, false));
    auto shown = host.dialogs.shown;
    shown.sort (false);
    EXPECT_EQ (shown, juce::StringArray ("warning: Scripting Error | An error occurred in script 'getter name.js':\n\nline 2: Error: no name\n",
                                         "warning: Scripting Error | An error occurred in script 'getter.js':\n\nline 1: Error: no\n"));
}

// Read at every start: something in the folder that is no file is named and not listed.
TEST_F (ScriptManagerTest, AFifoOrADeviceNamedAsAScriptIsNamedWithoutWaitingOnIt)
{
    write ("plain.js", jsScript ("{ name: 'Plain' }"));
    const auto fifo = host.scriptsFolder.getChildFile ("fifo.js"), endless = host.scriptsFolder.getChildFile ("endless.lua");
    ASSERT_TRUE (ql::testing::makeFifo (fifo));
    ASSERT_TRUE (ql::testing::makeEndlessFile (endless));
    const ql::testing::FifoRelease release ({ fifo });
    manager.scanScripts();
    EXPECT_FALSE (release.released()) << "the scan waited on the FIFO";

    EXPECT_EQ (names(), juce::StringArray ("Plain"));
    for (const auto& script : { fifo, endless })
        EXPECT_TRUE (host.dialogs.shown.contains ("warning: Scripting Error | An error occurred in script '" + script.getFileName() + "':\n\n\""
                                                  + script.getFullPathName() + "\" could not be read: it is no regular file."))
            << host.dialogs.shown.joinIntoString ("\n");
}

// A script names itself after the bytes its string literal holds: how its file reached the engine.
TEST_F (ScriptManagerTest, AScriptFilesBytesReachLuaAsTheyAreAndECMAScriptAsText)
{
    const auto utf16 = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeText (text, true, true, nullptr);
        return out.getMemoryBlock();
    };
    const auto bytes = [] (const std::string& text) { return juce::MemoryBlock (text.data(), text.size()); };
    const std::string luaInfo = "function getClientInfo()\n  local s = '\xe9t\xe9 \xff'\n  return { name = 'lua ' .. #s .. ':' .. table.concat({ s:byte(1, -1) }, ',') }\nend";
    struct Case
    {
        const char* file;
        juce::MemoryBlock contents;
        const char* expected; // the script's name, or else the start of its error report
    };
    const Case cases[] = {
        // Latin-1, after a UTF-8 mark too: the bytes themselves.
        { "latin1.lua", bytes (luaInfo), "lua 5:233,116,233,32,255" },
        { "marked.lua", bytes ("\xef\xbb\xbf-- marked\n" + luaInfo), "lua 5:233,116,233,32,255" },
        { "marked utf8.lua", bytes ("\xef\xbb\xbf" "function getClientInfo() return { name = 'marked ' .. #'\xc3\xa9' } end"), "marked 2" },
        // What crosses to the studio as text reads as the file shows it, as before.
        { "named.lua", bytes ("function getClientInfo() return { name = 'caf\xe9' } end"), "caf\xc3\xa9" },
        { "utf8.lua", bytes ("function getClientInfo() return { name = 'lua ' .. #'\xc3\xa9' } end"), "lua 2" },
        { "utf16.lua", utf16 (juce::CharPointer_UTF8 ("function getClientInfo() return { name = 'lua ' .. #'\xc3\xa9' } end")), "lua 2" },
        // An error still names its line, and its Latin-1 text reads as the file shows it.
        { "failing.lua", bytes ("function getClientInfo()\n\n  error('caf\xe9')\nend"), "An error occurred in script 'failing.lua':\n\nline 3: caf\xc3\xa9\n" },
        // ECMAScript is text: a Latin-1 byte is the character it shows.
        { "latin1.js", bytes ("function getClientInfo() { var s = '\xe9t'; return { name: 'js ' + s.length + ':' + s.charCodeAt(0) }; }"), "js 2:233" },
    };
    for (const auto& c : cases)
    {
        const auto script = host.scriptsFolder.getChildFile (c.file);
        ASSERT_TRUE (script.create() && script.replaceWithData (c.contents.getData(), c.contents.getSize()));
    }
    manager.scanScripts();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto expected = juce::String::fromUTF8 (c.expected);
        const bool named = names().contains (expected);
        const bool reported = std::any_of (host.dialogs.shown.begin(), host.dialogs.shown.end(),
                                           [&] (const juce::String& line) { return line.startsWith ("warning: Scripting Error | " + expected); });
        EXPECT_TRUE (named || reported) << names().joinIntoString (", ") << "\n" << host.dialogs.shown.joinIntoString ("\n");
    }
}

TEST_F (ScriptManagerTest, AKeyMappingFollowsItsScriptByNameAcrossRescans)
{
    write ("b.js", jsScript ("{ name: 'B' }"));
    manager.scanScripts();
    const juce::KeyPress key ('k', juce::ModifierKeys::commandModifier, 0);
    host.commands.getKeyMappings()->addKeyPress (ScriptManager::firstCommandId, key);

    write ("a.js", jsScript ("{ name: 'A' }")); // B moves to the second command
    manager.scanScripts();
    EXPECT_EQ (host.commands.getKeyMappings()->findCommandForKeyPress (key), ScriptManager::firstCommandId + 1);
    EXPECT_EQ (host.stored["B"], juce::Array<juce::KeyPress> (key));
}

TEST_F (ScriptManagerTest, ARunIsOneUndoStepAndErrorsAreShownWithTheirPlace)
{
    write ("rename.js", jsScript ("{ name: 'Rename', author: 'Ann' }",
                                  "var n = QL.getProject().getTrack(0).getGroupReference(0).getTarget().getNote(0);\n"
                                  "n.setLyrics('la'); n.setPitch(64);\nQL.finish();"));
    write ("faulty.lua", "function getClientInfo() return { name = 'Faulty' } end\n"
                         "function main()\n  QL:getProject():getTrack(3)\nend");
    manager.scanScripts();
    auto& note = *host.mainGroup().getNote (0);

    host.mainGroup().setName ("edited by the user", true); // the run opens its own step after this
    ASSERT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId + 1, false));
    EXPECT_EQ (note.lyrics, "la");
    EXPECT_EQ (note.pitch, 64);
    EXPECT_TRUE (manager.getRunningScriptCommands().isEmpty()); // finished
    host.undo.undo();
    EXPECT_EQ (note.lyrics, "n0");
    EXPECT_EQ (note.pitch, 60);
    EXPECT_EQ (host.mainGroup().getName(), "edited by the user");

    ASSERT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId, false));
    ASSERT_EQ (host.dialogs.shown.size(), 1);
    EXPECT_EQ (host.dialogs.shown[0], "warning: Scripting Error | An error occurred in script 'Faulty':\n\n"
                                      "In function 'main', line 3,\ngetTrack: out-of-bound access (index = 3, size = 1).\n");
    auto* item = manager.getItem (ScriptManager::firstCommandId);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([item] { return item->getEngine() == nullptr; })); // deleted later, not inside its call
}

TEST_F (ScriptManagerTest, ACommandPerformedAgainWhileItsScriptIsAskedAboutSaysItIsRunning)
{
    scanBusyScripts();
    for (int i = 0; i < 2; ++i)
    {
        const auto id = ScriptManager::firstCommandId + i;
        SCOPED_TRACE (manager.getItem (id)->name);
        host.dialogs.shown.clear();
        bool performedAgain = false;
        host.dialogs.stopBusyScript = [&] {
            performedAgain = host.commands.invokeDirectly (id, false);
            return true;
        };
        ASSERT_TRUE (host.commands.invokeDirectly (id, false));
        EXPECT_TRUE (performedAgain);
        EXPECT_TRUE (host.dialogs.askedToStop.size() > 0);
        EXPECT_EQ (host.dialogs.shown, juce::StringArray ("warning: Run Script | Script '" + manager.getItem (id)->name
                                                          + "' is still running; it can run again once it has ended."));
        EXPECT_TRUE (manager.getRunningScriptCommands().isEmpty()); // stopped by the user's answer
    }
}

TEST_F (ScriptManagerTest, AbortAllWhileAScriptIsAskedAboutStopsItAndDeletesItsEngineAfterwards)
{
    scanBusyScripts();
    for (int i = 0; i < 2; ++i)
    {
        auto* item = manager.getItem (ScriptManager::firstCommandId + i);
        SCOPED_TRACE (item->name);
        host.dialogs.stopBusyScript = [&] {
            manager.abortAllRunningScripts();
            return false; // the user would let it run, but it was aborted meanwhile
        };
        ASSERT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId + i, false));
        EXPECT_TRUE (manager.getRunningScriptCommands().isEmpty());
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([item] { return item->getEngine() == nullptr; }));
    }
}

TEST_F (ScriptManagerTest, AbortAllEndsAScriptWaitingForItsDialog)
{
    write ("ask.lua", "function getClientInfo() return { name = 'Ask' } end\n"
                      "function main() local text = QL:showInputBox('Lyric', 'Text:') QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1):setLyrics(text) end");
    manager.scanScripts();
    EXPECT_TRUE (manager.getRunningScriptCommands().isEmpty());
    ASSERT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId, false));
    EXPECT_EQ (manager.getRunningScriptCommands(), juce::Array<juce::CommandID> (ScriptManager::firstCommandId));

    manager.abortAllRunningScripts();
    EXPECT_TRUE (manager.getRunningScriptCommands().isEmpty());
    host.dialogs.close ("too late");
    EXPECT_EQ (host.mainGroup().getNote (0)->lyrics, "n0");
}

// A run whose text opened a box goes on with main() in a later message once the box is
// answered; what happens before that message is delivered must not run main() twice, or run
// it on an item that is gone.
class ScriptBoxAnsweredTest : public ScriptManagerTest
{
protected:
    void SetUp() override
    {
        ScriptManagerTest::SetUp();
        write ("greets.lua", "QL:showMessageBox('Hello', 'run')\n"
                             "function getClientInfo() return { name = 'Greets' } end\n"
                             "function main()\n"
                             "  local note = QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1)\n"
                             "  note:setLyrics(note:getLyrics() .. '+')\n"
                             "end\n");
        manager.scanScripts();
        answer(); // the box of the scan
        ASSERT_EQ (names().joinIntoString (", "), "Greets");
    }

    void answer()
    {
        host.dialogs.close (0);
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    }

    void perform() { ASSERT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId, false)); }

    juce::String lyrics() { return host.mainGroup().getNote (0)->lyrics; }
};

TEST_F (ScriptBoxAnsweredTest, TheCommandPerformedAgainBeforeTheAnswerGoesOnRunsMainOnce)
{
    perform();
    host.dialogs.close (0); // the run's box; main() follows in a posted message
    perform();              // before that message: a new run, whose text opens its box again
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (lyrics(), "n0");
    answer();
    EXPECT_EQ (lyrics(), "n0+");
}

TEST_F (ScriptBoxAnsweredTest, ARescanBeforeTheAnswerGoesOnRunsNothing)
{
    perform();
    host.dialogs.close (0);
    manager.scanScripts(); // the run's item goes; the new one's text opens its box
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (lyrics(), "n0");
    answer();
    EXPECT_EQ (names().joinIntoString (", "), "Greets");
    EXPECT_EQ (lyrics(), "n0");
}

// A box a script's text opens holds the script until it is answered: the scan lists the script
// or reports its real error only then, a run calls main() only then, and a script rescanned
// while its old box is open counts once.
TEST_F (ScriptManagerTest, AScriptWhoseTextOpensABoxIsJudgedAndRunOnlyOnceTheBoxIsAnswered)
{
    write ("a greets.lua", "QL:showMessageBox('Hello', 'a')\n"
                           "function getClientInfo() return { name = 'Greets' } end\n"
                           "function main() QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1):setLyrics('ran') end\n");
    write ("b fails.lua", "QL:showMessageBox('Hello', 'b')\nlocal x = nil\n\nx.field = 1\nfunction getClientInfo() return { name = 'Fails' } end\n");
    write ("c greets.js", "QL.showMessageBox('Hello', 'c');\n" + jsScript ("{ name: 'Greets JS' }"));
    manager.scanScripts();
    EXPECT_EQ (names().joinIntoString (", "), "");
    const auto boxes = host.dialogs.shown; // in the order the folder lists the files
    ASSERT_EQ (boxes.size(), 3);

    const auto answerOldest = [this] {
        host.dialogs.close (0);
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    };
    juce::StringArray listed;
    for (const auto& box : boxes)
    {
        SCOPED_TRACE (box);
        answerOldest();
        if (box == "message: Hello | a")
            listed.insert (0, "Greets");
        else if (box == "message: Hello | c")
            listed.add ("Greets JS");
        else
            EXPECT_EQ (host.dialogs.shown[host.dialogs.shown.size() - 1], "warning: Scripting Error | An error occurred in script 'b fails.lua':\n\n"
                                                     "line 4: attempt to index a nil value (local 'x')\n");
        EXPECT_EQ (names().joinIntoString (", "), listed.joinIntoString (", "));
    }
    EXPECT_EQ (host.dialogs.shown.size(), 4);
    EXPECT_EQ (host.commands.getNameOfCommand (ScriptManager::firstCommandId + 1), "Greets JS");

    ASSERT_TRUE (host.commands.invokeDirectly (ScriptManager::firstCommandId, false));
    EXPECT_EQ (host.mainGroup().getNote (0)->lyrics, "n0");
    answerOldest();
    EXPECT_EQ (host.mainGroup().getNote (0)->lyrics, "ran");

    host.scriptsFolder.getChildFile ("b fails.lua").deleteFile();
    host.scriptsFolder.getChildFile ("c greets.js").deleteFile();
    manager.scanScripts();
    manager.scanScripts();
    answerOldest(); // the box of the first scan: its script is gone
    EXPECT_EQ (names().joinIntoString (", "), "");
    answerOldest();
    EXPECT_EQ (names().joinIntoString (", "), "Greets");

    // Its box offers to stop a script that has run for a while: stopped there, it is left out.
    host.dialogs.stopBusyScript = [] { return false; };
    clock = std::make_unique<SteppedRunClock> (1);
    manager.scanScripts();
    ASSERT_TRUE (host.dialogs.offersStop());
    host.dialogs.pressStop();
    EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (names().joinIntoString (", "), "");
    EXPECT_EQ (host.dialogs.shown[host.dialogs.shown.size() - 1],
               "warning: Load Script | These scripts were stopped while loading and are not in the Scripts menu:\na greets.lua");
}
} // namespace
