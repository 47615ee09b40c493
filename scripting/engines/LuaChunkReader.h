// Compiles a text as a Lua chunk in small pieces, asking the stop question between them: the
// parser's work can grow with the square of a text (a chain of thousands of `and`), and no hook
// runs while it works. Text only, never a precompiled chunk. Message thread only.
#pragma once

#include <functional>
#include <string_view>

struct lua_State;

namespace LuaChunkReader
{
// lua_load of `text` under `chunkName`; when `shouldStop` says stop between two pieces, the load
// fails with the stopped message. The compiled chunk or the error message is left on top.
int load (lua_State* L, std::string_view text, const char* chunkName, const std::function<bool()>& shouldStop);

// The script's `load` of a string compiles it the same way (a function as the source is script
// code, which the hook reaches). `shouldStop` must outlive the state.
void install (lua_State* L, std::function<bool()>& shouldStop);
} // namespace LuaChunkReader
