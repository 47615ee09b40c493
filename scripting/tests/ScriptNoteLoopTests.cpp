// A script's pass over a group by index, as the README shows it, on notes that compare equal
// (a paste made twice at one spot, a doubled track): each note is met once, and undone whole.
#include "scripting/tests/LuaTestRun.h"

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
