// Calls the library function a replacement wraps as if the script had called it: Lua names a
// function in its argument errors, and places its other errors at the script's line, by the
// frame that called it, and the original's caller is the replacement, a C function with no name
// or line. Message thread only.
#pragma once

struct lua_State;

namespace LuaOriginalCall
{
// Calls the function of the running C function's upvalue `upvalue` with all the values on the
// stack; returns the number of its results, all the stack then holds. An error it raises is
// raised again as the replacement's own: "bad argument #n to '?'" names the replacement as the
// script called it, a message without a place gets the script's line. The original must not
// yield, nor run script code (whose errors carry their own place).
int call (lua_State* L, int upvalue);
} // namespace LuaOriginalCall
