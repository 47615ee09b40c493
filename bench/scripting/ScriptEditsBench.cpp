// A script that reads and sets the lyric and the pitch of every note of a group of 10,000 to
// 100,000 notes, in ECMAScript and in Lua, beside the same edits made in C++ through the same edit
// brackets, with a listener hearing every event as the application model would.

#include "bench/support/counting_listener.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

#include <benchmark/benchmark.h>

namespace
{
struct Fixture
{
    explicit Fixture (int noteCount) { host.fillMainGroup (noteCount); }
    ScriptTestHost host;
    CountingListener listener;
};

constexpr auto jsEdits = R"(
var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();
var n = group.getNumNotes();
for (var i = 0; i < n; ++i) {
    var note = group.getNote(i);
    note.setLyrics(note.getLyrics() + "a");
    note.setPitch(note.getPitch() % 127 + 1);
}
)";

constexpr auto luaEdits = R"(
local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()
for i = 1, group:getNumNotes() do
    local note = group:getNote(i)
    note:setLyrics(note:getLyrics() .. "a")
    note:setPitch(note:getPitch() % 127 + 1)
end
)";

void editInCpp (NoteGroup& group)
{
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        auto* note = group.getNote (i);
        const auto lyrics = note->lyrics;
        group.beginNoteEdit (i);
        note->lyrics = lyrics + "a";
        note->sendLyricsEditEvent();
        group.finishNoteEdit (i, -1, true);

        const auto pitch = note->getOriginalPitch();
        group.beginNoteEdit (i);
        note->pitch = pitch % 127 + 1;
        note->sendRepositionEvent();
        group.finishNoteEdit (i, -1, true);
    }
}

void BM_EditsInCpp (benchmark::State& state)
{
    Fixture f ((int) state.range (0));
    for (auto _ : state)
    {
        f.host.undo.beginNewTransaction();
        editInCpp (f.host.mainGroup());
    }
    state.counters["events"] = (double) f.listener.events / (double) state.iterations();
}

template <typename Engine>
void BM_EditsInScript (benchmark::State& state, const char* code)
{
    Fixture f ((int) state.range (0));
    RecordingErrorHandler errors;
    // A long run is never asked about (the test host's answer would stop it).
    const auto systemClock = SuspendableScriptEngine::setRunClock ([] { return 0u; });
    for (auto _ : state)
    {
        f.host.undo.beginNewTransaction();
        Engine engine (&f.host);
        engine.setErrorHandler (&errors);
        engine.execute (code);
    }
    SuspendableScriptEngine::setRunClock (systemClock);
    if (! errors.errors.isEmpty())
        state.SkipWithError (errors.errors.joinIntoString ("; ").toRawUTF8());
    state.counters["events"] = (double) f.listener.events / (double) state.iterations();
}

void BM_EditsInJavascript (benchmark::State& state) { BM_EditsInScript<DuktapeScriptEngine> (state, jsEdits); }
void BM_EditsInLua (benchmark::State& state) { BM_EditsInScript<LuaScriptEngine> (state, luaEdits); }

BENCHMARK (BM_EditsInCpp)->Arg (10000)->Arg (25000)->Arg (50000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditsInJavascript)->Arg (10000)->Arg (25000)->Arg (50000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditsInLua)->Arg (10000)->Arg (25000)->Arg (50000)->Arg (100000)->Unit (benchmark::kMillisecond);
} // namespace
