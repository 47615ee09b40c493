// Files a script opens, loads or requires are regular files, checked without blocking: opening
// or reading a FIFO, a device or the studio's standard input could hold the message thread for
// ever, where no stop question reaches. Message thread only.
#pragma once

#include <string>

struct lua_State;

namespace LuaRegularFiles
{
// Empty when `path` names a regular file or nothing at all (a file to be made); else why the
// path is refused, naming it.
std::string refusal (const char* path);

// io.open, io.lines, io.input, io.output, loadfile and package.searchpath refuse other paths,
// and the standard input is empty; after the loaders were made to load text only.
void install (lua_State* L);

// package.searchpath over regular files only: the file or nil and where it looked.
int searchPath (lua_State* L);
} // namespace LuaRegularFiles
