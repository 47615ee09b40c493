#include "scripting/engines/LuaLongCalls.h"

#include "scripting/engines/LuaPacedQuestion.h"
#include "scripting/engines/LuaStopQuestion.h"
#include "scripting/engines/LuaTableSort.h"

#include <lua.hpp>

#include <climits>
#include <initializer_list>

namespace
{
// The elements a move takes between two stop questions.
constexpr lua_Integer slice = 4096;

// string.rep (the original is upvalue 1) of nothing is nothing, however many times: Lua
// would loop the count through without a question.
int repeatText (lua_State* L)
{
    size_t length = 0, separatorLength = 0;
    luaL_checklstring (L, 1, &length);
    const lua_Integer count = luaL_checkinteger (L, 2);
    luaL_optlstring (L, 3, "", &separatorLength);
    if (length == 0 && separatorLength == 0)
    {
        lua_pushliteral (L, "");
        return 1;
    }
    // Lua's own bound, checked here so that the message has the script's line.
    constexpr size_t largest = sizeof (size_t) < sizeof (int) ? ~size_t (0) : (size_t) INT_MAX;
    if (count > 0 && (length + separatorLength < length || length + separatorLength > largest / (size_t) count))
        return luaL_error (L, "resulting string too large");
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_insert (L, 1);
    lua_call (L, lua_gettop (L) - 1, 1);
    return 1;
}


// Lua's own move of the elements first..last of the table at `source` to target.. of the table
// at `destination`, element by element in the order Lua's takes (into the same table further
// on, the last element first), with the stop question every slice of elements.
void moveInSlices (lua_State* L, LuaStopQuestion::Question& shouldStop, int source, lua_Integer first, lua_Integer last, lua_Integer target,
                   int destination)
{
    if (last < first)
        return;
    luaL_argcheck (L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
    const lua_Integer count = last - first; // one less than the elements moved
    luaL_argcheck (L, target <= LUA_MAXINTEGER - count, 4, "destination wrap around");

    const bool backwards = target > first && target <= last && (source == destination || lua_compare (L, source, destination, LUA_OPEQ));
    for (lua_Integer done = 0;; ++done)
    {
        const lua_Integer offset = backwards ? count - done : done;
        lua_geti (L, source, first + offset);
        lua_seti (L, destination, target + offset);
        if (done == count)
            return;
        if ((done + 1) % slice == 0 && shouldStop (0))
            luaL_error (L, "%s", LuaStopQuestion::stoppedMessage);
    }
}

// table.move (the stop question is upvalue 1).
int move (lua_State* L)
{
    const lua_Integer first = luaL_checkinteger (L, 2), last = luaL_checkinteger (L, 3), target = luaL_checkinteger (L, 4);
    const int destination = lua_isnoneornil (L, 5) ? 1 : 5;
    LuaLongCalls::checkTableLike (L, 1, { "__index" });
    LuaLongCalls::checkTableLike (L, destination, { "__newindex" });
    moveInSlices (L, LuaStopQuestion::at (L, 1), 1, first, last, target, destination);
    lua_pushvalue (L, destination);
    return 1;
}

// The length of the table argument (its __len may answer anything), as insert and remove read it.
lua_Integer lengthOf (lua_State* L)
{
    LuaLongCalls::checkTableLike (L, 1, { "__index", "__newindex", "__len" });
    return luaL_len (L, 1);
}

// table.insert (the stop question is upvalue 1): the elements from the position on move up one place.
int insert (lua_State* L)
{
    const lua_Integer end = (lua_Integer) ((lua_Unsigned) lengthOf (L) + 1u); // the first free place
    lua_Integer position = end;
    switch (lua_gettop (L))
    {
        case 2: break;
        case 3:
            position = luaL_checkinteger (L, 2);
            luaL_argcheck (L, (lua_Unsigned) position - 1u < (lua_Unsigned) end, 2, "position out of bounds");
            moveInSlices (L, LuaStopQuestion::at (L, 1), 1, position, end - 1, position + 1, 1);
            break;
        default: return luaL_error (L, "wrong number of arguments to 'insert'");
    }
    lua_seti (L, 1, position);
    return 0;
}

// table.remove (the stop question is upvalue 1): the elements after the position move down one place.
int remove (lua_State* L)
{
    const lua_Integer size = lengthOf (L);
    const lua_Integer position = luaL_optinteger (L, 2, size);
    if (position != size)
        luaL_argcheck (L, (lua_Unsigned) position - 1u <= (lua_Unsigned) size, 1, "position out of bounds"); // Lua blames the table
    lua_geti (L, 1, position);
    lua_Integer emptied = position;
    if (position < size)
    {
        moveInSlices (L, LuaStopQuestion::at (L, 1), 1, position + 1, size, position, 1);
        emptied = size;
    }
    lua_pushnil (L);
    lua_seti (L, 1, emptied);
    return 1;
}

// table.concat as Lua's own (the stop question is upvalue 1), asked about as it reads elements.
int concat (lua_State* L)
{
    LuaLongCalls::checkTableLike (L, 1, { "__index", "__len" });
    lua_Integer last = luaL_len (L, 1);
    size_t separatorLength = 0;
    const char* separator = luaL_optlstring (L, 2, "", &separatorLength);
    lua_Integer i = luaL_optinteger (L, 3, 1);
    last = luaL_optinteger (L, 4, last);
    luaL_Buffer buffer;
    luaL_buffinit (L, &buffer);
    PacedQuestion question (L);
    const auto addElement = [&] {
        question.pushElement (i);
        if (! lua_isstring (L, -1))
            luaL_error (L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename (L, -1), (LUAI_UACINT) i);
        luaL_addvalue (&buffer);
    };
    for (; i < last; ++i)
    {
        addElement();
        luaL_addlstring (&buffer, separator, separatorLength);
    }
    if (i == last)
        addElement();
    luaL_pushresult (&buffer);
    return 1;
}

// table.unpack as Lua's own (the stop question is upvalue 1), asked about as it reads elements.
int unpack (lua_State* L)
{
    lua_Integer i = luaL_optinteger (L, 2, 1);
    const lua_Integer last = lua_isnoneornil (L, 3) ? luaL_len (L, 1) : luaL_checkinteger (L, 3);
    if (i > last)
        return 0;
    lua_Unsigned count = (lua_Unsigned) last - (lua_Unsigned) i; // one less than the results
    if (count >= (unsigned int) INT_MAX || ! lua_checkstack (L, (int) ++count))
        return luaL_error (L, "too many results to unpack");
    PacedQuestion question (L);
    for (; i < last; ++i)
        question.pushElement (i);
    question.pushElement (last);
    return (int) count;
}
} // namespace

// A table, or a value whose metatable has all the `fields` (the accesses a call makes), as the
// table library takes it; checked here because the original, called from C, would not know its
// own name in the message.
void LuaLongCalls::checkTableLike (lua_State* L, int argument, std::initializer_list<const char*> fields)
{
    if (lua_type (L, argument) == LUA_TTABLE)
        return;
    bool served = lua_getmetatable (L, argument) != 0;
    if (served)
    {
        for (auto* field : fields)
        {
            lua_pushstring (L, field);
            served = served && lua_rawget (L, -2) != LUA_TNIL;
            lua_pop (L, 1);
        }
        lua_pop (L, 1);
    }
    if (! served)
        luaL_checktype (L, argument, LUA_TTABLE);
}

void LuaLongCalls::install (lua_State* L, LuaStopQuestion::Question& shouldStop)
{
    lua_getglobal (L, "string");
    lua_getfield (L, -1, "rep");
    lua_pushcclosure (L, repeatText, 1);
    lua_setfield (L, -2, "rep");
    lua_pop (L, 1);

    lua_getglobal (L, "table");
    for (auto [name, function] : { std::pair<const char*, lua_CFunction> { "move", move },
                                   { "insert", insert },
                                   { "remove", remove },
                                   { "sort", LuaTableSort::sort },
                                   { "concat", concat },
                                   { "unpack", unpack } })
    {
        LuaStopQuestion::push (L, shouldStop);
        lua_pushcclosure (L, function, 1);
        lua_setfield (L, -2, name);
    }
    lua_pop (L, 1);
}
