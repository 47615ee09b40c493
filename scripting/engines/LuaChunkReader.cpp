#include "scripting/engines/LuaChunkReader.h"

#include "scripting/engines/LuaStopQuestion.h"

#include <lua.hpp>

#include <utility>

namespace
{
// Small enough that the pieces of the costliest text take a fraction of a second each, even
// near the end of the largest script a user may keep.
constexpr size_t pieceBytes = 256;

struct Pieces
{
    std::string_view left;
    const std::function<bool()>& shouldStop;
    bool started = false;
};

const char* nextPiece (lua_State* L, void* data, size_t* size)
{
    auto& pieces = *static_cast<Pieces*> (data);
    if (pieces.left.empty())
        return *size = 0, nullptr;
    if (std::exchange (pieces.started, true) && pieces.shouldStop())
        luaL_error (L, "%s", LuaStopQuestion::stoppedMessage);
    const auto piece = pieces.left.substr (0, pieceBytes);
    pieces.left.remove_prefix (piece.size());
    *size = piece.size();
    return piece.data();
}

// load (the original is upvalue 1, the question upvalue 2) of a string, as Lua's own loads it:
// named after the text unless a name is given, the environment as its first upvalue.
int loadInPieces (lua_State* L)
{
    size_t length = 0;
    const char* text = lua_type (L, 1) == LUA_TSTRING || lua_type (L, 1) == LUA_TNUMBER ? lua_tolstring (L, 1, &length) : nullptr;
    if (text == nullptr)
    {
        lua_pushvalue (L, lua_upvalueindex (1));
        lua_insert (L, 1);
        lua_call (L, lua_gettop (L) - 1, LUA_MULTRET);
        return lua_gettop (L);
    }
    const char* name = luaL_optstring (L, 2, text);
    luaL_optstring (L, 3, "t"); // whatever the mode asked for, only text loads
    const int environment = lua_isnone (L, 4) ? 0 : 4;
    if (LuaChunkReader::load (L, { text, length }, name, LuaStopQuestion::at (L, 2)) != LUA_OK)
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
} // namespace

int LuaChunkReader::load (lua_State* L, std::string_view text, const char* chunkName, const std::function<bool()>& shouldStop)
{
    Pieces pieces { text, shouldStop };
    return lua_load (L, nextPiece, &pieces, chunkName, "t");
}

void LuaChunkReader::install (lua_State* L, std::function<bool()>& shouldStop)
{
    lua_getglobal (L, "load");
    LuaStopQuestion::push (L, shouldStop);
    lua_pushcclosure (L, loadInPieces, 2);
    lua_setglobal (L, "load");
}
