// A script's pass over a group by index, as the README shows it: on notes that compare equal (a
// paste made twice at one spot, a doubled track) each note is met once, and undone whole; a note
// the pass removed is gone at once for the script.
#include "scripting/tests/LuaTestRun.h"
#include "scripting/tests/ScriptTestHost.h"

#include <gtest/gtest.h>

TEST (ScriptNoteLoop, TheReadmeLoopChangesEveryStackedNoteOnce)
{
    for (const int height : { 2, 50 })
    {
        SCOPED_TRACE (height);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        auto& group = host.mainGroup();
        for (int i = 0; i < height; ++i)
        {
            auto note = std::make_unique<Note>();
            note->onset = 705600000;
            note->duration = 705600000;
            note->lyrics = "la" + juce::String (i);
            group.addNote (std::move (note), -1, false);
        }
        host.undo.clearUndoHistory();
        host.undo.beginNewTransaction();

        engine.execute ("local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()\n"
                        "for i = 1, group:getNumNotes() do\n"
                        "  local note = group:getNote(i)\n"
                        "  note:setLyrics(note:getLyrics():upper() .. '!')\n"
                        "end\n");
        ASSERT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");

        ASSERT_EQ (group.getNumNotes(), height);
        for (int i = 0; i < height; ++i)
            EXPECT_EQ (group.getNote (i)->lyrics, "LA" + juce::String (i) + "!") << i;

        host.undo.undo();
        for (int i = 0; i < height; ++i)
        {
            EXPECT_EQ (group.getNote (i)->lyrics, "la" + juce::String (i)) << i;
            EXPECT_EQ (group.getChildIndex (group.getNote (i)), i);
        }
    }
}

// A run's edits reach listeners as one change, but a note the run removed is gone at once: its
// handle fails at the line that uses it, in both languages, and the run undoes whole.
TEST (ScriptNoteLoop, ARemovedNoteFailsAtTheLineThatUsesItAfterALoopOfEdits)
{
    for (const auto& kind : scriptEngineKinds())
    {
        SCOPED_TRACE (kind.name);
        ScriptTestHost host;
        auto& group = host.fillMainGroup (6);
        host.undo.beginNewTransaction();
        RecordingErrorHandler errors;
        auto engine = kind.make (&host);
        engine->setErrorHandler (&errors);
        engine->execute (kind.isLua ? "local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()\n"
                                      "for i = 1, group:getNumNotes() do group:getNote(i):setLyrics('x') end\n"
                                      "local removed = group:getNote(2)\n"
                                      "group:removeNote(2)\n"
                                      "removed:setLyrics('gone')\n"
                                      "group:getNote(1):setLyrics('not reached')\n"
                                    : "var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();\n"
                                      "for (var i = 0; i < group.getNumNotes(); ++i) group.getNote(i).setLyrics('x');\n"
                                      "var removed = group.getNote(1);\n"
                                      "group.removeNote(1);\n"
                                      "removed.setLyrics('gone');\n"
                                      "group.getNote(0).setLyrics('not reached');\n");
        EXPECT_EQ (errors.errors.joinIntoString ("\n"), "invocation: setLyrics: failed to access a deleted 'Note' object (argument -1).");
        EXPECT_EQ (errors.lastLine, 5);
        ASSERT_EQ (group.getNumNotes(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (group.getNote (i)->lyrics, "x") << i;

        host.undo.undo();
        ASSERT_EQ (group.getNumNotes(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (group.getNote (i)->lyrics, "n" + juce::String (i)) << i;
    }
}

// Script objects of one kind share their methods, yet a script may still replace a method on one
// note, and that changes no other note.
TEST (ScriptNoteLoop, AMethodAScriptReplacesOnOneNoteStaysOnThatNote)
{
    for (const auto& kind : scriptEngineKinds())
    {
        SCOPED_TRACE (kind.name);
        ScriptTestHost host;
        host.fillMainGroup (2);
        RecordingErrorHandler errors;
        auto engine = kind.make (&host);
        engine->setErrorHandler (&errors);
        const auto answer = engine->evaluate (kind.isLua ? "local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()\n"
                                                           "local first = group:getNote(1)\n"
                                                           "first.getLyrics = function() return 'forged' end\n"
                                                           "return group:getNote(2):getLyrics() .. first:getLyrics()\n"
                                                         : "var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();\n"
                                                           "var first = group.getNote(0);\n"
                                                           "first.getLyrics = function() { return 'forged'; };\n"
                                                           "group.getNote(1).getLyrics() + first.getLyrics();\n");
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_EQ (answer.toString(), "n1forged");
    }
}
