// Compiles Lua text in small pieces, asking the stop question between them: the parser's work
// can grow with the square of a text (a chain of thousands of `and`), and no hook runs while it
// works. Every way to compile goes through here: the script's own text, load, loadfile, dofile
// and require. Text only: a precompiled chunk is refused in every mode. Message thread only.
#pragma once

#include "scripting/engines/LuaStopQuestion.h"

#include <string_view>

struct lua_State;

namespace LuaChunkReader
{
// lua_load of `text` under `chunkName`; when `shouldStop` says stop between two pieces, the load
// fails with the stopped message. The compiled chunk or the error message is left on top. Text
// loads where `mode` allows it (Lua's own refusal names the mode); a precompiled chunk never.
int load (lua_State* L, std::string_view text, const char* chunkName, const LuaStopQuestion::Question& shouldStop, const char* mode = "t");

// The same with a file, read piece by piece as Lua's own loader reads it (a UTF-8 mark and a
// first line starting with '#' skipped, the line still counted); the chunk is named "@path".
int loadFile (lua_State* L, const char* path, const LuaStopQuestion::Question& shouldStop, const char* mode = "t");

// Replaces load (of a string or of a reader function) and loadfile (which needs a file name:
// without one Lua would read the standard input). `shouldStop` must outlive the state.
void install (lua_State* L, LuaStopQuestion::Question& shouldStop);
} // namespace LuaChunkReader
