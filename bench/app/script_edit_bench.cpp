// A script's loop of edits over every note of one legato phrase in the studio window, with every
// listener of the real window attached, run as the user runs it: from its command in the Scripts
// menu. Lua and ECMAScript, each setting every lyric (the README's loop), every pitch and every
// onset (which moves the notes and reports overlaps). Each iteration is one run plus the messages
// it posted. 1,000 / 2,000 / 10,000 notes; "overlayNotes" and "instantNotes" are the notes the
// overlay walked and instant mode asked to regenerate per run. Needs a display (run it under
// xvfb-run).
#include "bench/app/phrase_studio.h"
#include "scripting/engines/SuspendableScriptEngine.h"
#include "scripting/manager/ScriptManager.h"

namespace
{
using namespace phrase_studio;

struct Script
{
    const char* fileName;
    const char* text;
};

// The loops change every note by the same rule on each run, so that every run edits every note.
constexpr Script luaLyrics { "lyrics.lua", R"(
function getClientInfo() return { name = "Lyrics" } end
function main()
  local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()
  for i = 1, group:getNumNotes() do
    local note = group:getNote(i)
    note:setLyrics(note:getLyrics() == "la" and "li" or "la")
  end
  QL:finish()
end
)" };

constexpr Script luaPitch { "pitch.lua", R"(
function getClientInfo() return { name = "Pitch" } end
function main()
  local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()
  for i = 1, group:getNumNotes() do
    local note = group:getNote(i)
    note:setPitch(note:getPitch() < 72 and note:getPitch() + 12 or note:getPitch() - 12)
  end
  QL:finish()
end
)" };

constexpr Script luaOnset { "onset.lua", R"(
function getClientInfo() return { name = "Onset" } end
function main()
  local group = QL:getProject():getTrack(1):getGroupReference(1):getTarget()
  for i = group:getNumNotes(), 1, -1 do
    local note = group:getNote(i)
    note:setOnset(note:getOnset() + 1)
  end
  QL:finish()
end
)" };

constexpr Script jsLyrics { "lyrics.js", R"(
function getClientInfo() { return { name: "Lyrics" }; }
function main() {
  var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();
  for (var i = 0; i < group.getNumNotes(); ++i) {
    var note = group.getNote(i);
    note.setLyrics(note.getLyrics() == "la" ? "li" : "la");
  }
  QL.finish();
}
)" };

constexpr Script jsPitch { "pitch.js", R"(
function getClientInfo() { return { name: "Pitch" }; }
function main() {
  var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();
  for (var i = 0; i < group.getNumNotes(); ++i) {
    var note = group.getNote(i);
    note.setPitch(note.getPitch() < 72 ? note.getPitch() + 12 : note.getPitch() - 12);
  }
  QL.finish();
}
)" };

constexpr Script jsOnset { "onset.js", R"(
function getClientInfo() { return { name: "Onset" }; }
function main() {
  var group = QL.getProject().getTrack(0).getGroupReference(0).getTarget();
  for (var i = group.getNumNotes() - 1; i >= 0; --i) {
    var note = group.getNote(i);
    note.setOnset(note.getOnset() + 1);
  }
  QL.finish();
}
)" };

void RunScript (benchmark::State& state, const Script& script)
{
    // The run is never asked about, however long it takes.
    const auto previousClock = SuspendableScriptEngine::setRunClock ([] { return 0u; });
    {
        PhraseStudio studio ((int) state.range (0));
        const auto file = ApplicationPaths::getScriptsFolder().getChildFile (script.fileName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (script.text);
        auto& scripts = studio.model->getScriptManager();
        scripts.scanScripts();
        if (scripts.getNumItems() != 1)
            state.SkipWithError ("the script was not listed");
        studio.model->getUndoManager().clearUndoHistory();
        WorkCounters work { studio };
        for (auto _ : state)
            studio.invoke (ScriptManager::firstCommandId);
        work.report (state);
    }
    SuspendableScriptEngine::setRunClock (previousClock);
}
} // namespace

BENCHMARK_CAPTURE (RunScript, LuaLyrics, luaLyrics)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (RunScript, LuaPitch, luaPitch)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (RunScript, LuaOnset, luaOnset)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (RunScript, JsLyrics, jsLyrics)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (RunScript, JsPitch, jsPitch)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (RunScript, JsOnset, jsOnset)->Arg (1000)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
