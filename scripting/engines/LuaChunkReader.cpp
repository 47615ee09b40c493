#include "scripting/engines/LuaChunkReader.h"

#include "scripting/engines/LuaStopQuestion.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace
{
// Small enough that the pieces of the costliest text take a fraction of a second each, even
// near the end of the largest script a user may keep.
constexpr size_t pieceBytes = 256;

// Where the next piece comes from: the text left, refilled by `refill` when it is used up.
struct Pieces
{
    std::string_view left;
    const LuaStopQuestion::Question& shouldStop;
    std::function<std::string_view (lua_State*)> refill = [] (lua_State*) { return std::string_view(); };
    bool started = false;
};

const char* nextPiece (lua_State* L, void* data, size_t* size)
{
    auto& pieces = *static_cast<Pieces*> (data);
    if (pieces.left.empty())
        pieces.left = pieces.refill (L);
    if (pieces.left.empty())
        return *size = 0, nullptr;
    if (! std::exchange (pieces.started, true))
    {
        // Whatever mode the script asks for: the compiler trusts a precompiled chunk blindly.
        if (pieces.left.front() == LUA_SIGNATURE[0])
        {
            lua_pushliteral (L, "attempt to load a binary chunk (mode is 't')");
            lua_error (L);
        }
    }
    else if (pieces.shouldStop (pieceBytes))
        luaL_error (L, "%s", LuaStopQuestion::stoppedMessage);
    const auto piece = pieces.left.substr (0, pieceBytes);
    pieces.left.remove_prefix (piece.size());
    *size = piece.size();
    return piece.data();
}

// What load and loadfile return: the chunk, with `environment` (a stack index, 0 for none) as its
// first upvalue; or fail and the message.
int loaded (lua_State* L, int status, int environment)
{
    if (status != LUA_OK)
    {
        luaL_pushfail (L);
        lua_insert (L, -2);
        return 2;
    }
    if (environment != 0)
    {
        lua_pushvalue (L, environment);
        if (lua_setupvalue (L, -2, 1) == nullptr)
            lua_pop (L, 1);
    }
    return 1;
}

// load (the question is upvalue 1) as Lua's own: a string named after itself unless a name is
// given, or a function called for the pieces until it gives nothing; text loads where the mode
// allows it, a precompiled chunk never.
int loadInPieces (lua_State* L)
{
    constexpr int anchor = 5; // keeps the reader function's latest piece alive
    size_t length = 0;
    const char* text = lua_tolstring (L, 1, &length);
    const char* name = luaL_optstring (L, 2, text != nullptr ? text : "=(load)");
    const char* mode = luaL_optstring (L, 3, "bt");
    const int environment = lua_isnone (L, 4) ? 0 : 4;
    if (text != nullptr)
        return loaded (L, LuaChunkReader::load (L, { text, length }, name, LuaStopQuestion::at (L, 1), mode), environment);

    luaL_checktype (L, 1, LUA_TFUNCTION);
    lua_settop (L, anchor);
    Pieces pieces { {}, LuaStopQuestion::at (L, 1) };
    pieces.refill = [] (lua_State* state)
    {
        luaL_checkstack (state, 2, "too many nested functions");
        lua_pushvalue (state, 1);
        lua_call (state, 0, 1);
        if (lua_isnil (state, -1))
        {
            lua_pop (state, 1);
            return std::string_view();
        }
        if (! lua_isstring (state, -1))
            luaL_error (state, "reader function must return a string");
        lua_replace (state, anchor);
        size_t size = 0;
        const char* piece = lua_tolstring (state, anchor, &size);
        return std::string_view (piece, size);
    };
    return loaded (L, lua_load (L, nextPiece, &pieces, name, mode), environment);
}

// loadfile (the question is upvalue 1) of a named file only.
int loadFileInPieces (lua_State* L)
{
    const char* path = luaL_checkstring (L, 1);
    const char* mode = luaL_optstring (L, 2, "bt");
    const int environment = lua_isnone (L, 3) ? 0 : 3;
    return loaded (L, LuaChunkReader::loadFile (L, path, LuaStopQuestion::at (L, 1), mode), environment);
}

// "cannot open path: why" in place of the chunk name at `nameIndex`.
int fileError (lua_State* L, const char* what, int nameIndex, int error)
{
    lua_pushfstring (L, "cannot %s %s: %s", what, lua_tostring (L, nameIndex) + 1, std::strerror (error));
    lua_remove (L, nameIndex);
    return LUA_ERRFILE;
}
} // namespace

int LuaChunkReader::load (lua_State* L, std::string_view text, const char* chunkName, const LuaStopQuestion::Question& shouldStop,
                          const char* mode)
{
    Pieces pieces { text, shouldStop };
    return lua_load (L, nextPiece, &pieces, chunkName, mode);
}

int LuaChunkReader::loadFile (lua_State* L, const char* path, const LuaStopQuestion::Question& shouldStop, const char* mode)
{
    const int nameIndex = lua_gettop (L) + 1;
    lua_pushfstring (L, "@%s", path);
    const std::unique_ptr<FILE, int (*) (FILE*)> file (std::fopen (path, "r"), std::fclose);
    if (file == nullptr)
        return fileError (L, "open", nameIndex, errno);

    // The start as Lua's own loader reads it: a UTF-8 mark skipped, a first line starting with
    // '#' (a Unix script's) skipped but its end kept, so that the lines are counted as the file's.
    char start[2] = {};
    size_t startBytes = 0;
    int c = std::getc (file.get());
    if (c == 0xef && std::getc (file.get()) == 0xbb && std::getc (file.get()) == 0xbf)
        c = std::getc (file.get());
    if (c == '#')
    {
        while (c != EOF && c != '\n')
            c = std::getc (file.get());
        start[startBytes++] = '\n';
        c = std::getc (file.get());
    }
    if (c != EOF)
        start[startBytes++] = (char) c;

    char buffer[pieceBytes];
    Pieces pieces { { start, startBytes }, shouldStop };
    pieces.refill = [&] (lua_State*) { return std::string_view (buffer, std::fread (buffer, 1, sizeof (buffer), file.get())); };
    const int status = lua_load (L, nextPiece, &pieces, lua_tostring (L, nameIndex), mode);
    if (std::ferror (file.get()) != 0)
    {
        const int error = errno;
        lua_settop (L, nameIndex);
        return fileError (L, "read", nameIndex, error);
    }
    lua_remove (L, nameIndex);
    return status;
}

void LuaChunkReader::install (lua_State* L, LuaStopQuestion::Question& shouldStop)
{
    LuaStopQuestion::push (L, shouldStop);
    lua_pushcclosure (L, loadInPieces, 1);
    lua_setglobal (L, "load");
    LuaStopQuestion::push (L, shouldStop);
    lua_pushcclosure (L, loadFileInPieces, 1);
    lua_setglobal (L, "loadfile");
}
