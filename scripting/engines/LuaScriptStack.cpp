#include "scripting/engines/LuaScriptStack.h"

#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
std::atomic<lua_CFunction> hiddenFunction { nullptr };
// The hidden frames running on each Lua thread of this thread's engines (only Lua threads with
// one are listed).
thread_local std::unordered_map<lua_State*, int> hiddenFrames;

// lua_getstack walks from the top, so a walk costs the square of its depth: hidden frames are
// looked for this deep only. Below a recursion this deep inside a handler, levels count them.
constexpr int deepestHiddenFrameSought = 1000;

// The stack levels of thread L's hidden frames, from the top.
std::vector<int> hiddenLevels (lua_State* L)
{
    std::vector<int> levels;
    const auto found = hiddenFrames.find (L);
    if (found == hiddenFrames.end())
        return levels;
    lua_Debug frame {};
    if (! lua_checkstack (L, 1))
        return levels;
    for (int level = 0; (int) levels.size() < found->second && level < deepestHiddenFrameSought && lua_getstack (L, level, &frame) != 0; ++level)
    {
        lua_getinfo (L, "f", &frame);
        if (lua_tocfunction (L, -1) == hiddenFunction)
            levels.push_back (level);
        lua_pop (L, 1);
    }
    return levels;
}

int stackLevelOf (const std::vector<int>& hidden, int level)
{
    for (const int at : hidden)
        if (at <= level)
            ++level;
    return level;
}

// The deepest level of thread L's stack that the script sees (Lua's own search).
int lastLevel (lua_State* L, const std::vector<int>& hidden)
{
    lua_Debug frame {};
    int known = 1, beyond = 1;
    while (lua_getstack (L, beyond, &frame) != 0)
    {
        known = beyond;
        beyond *= 2;
    }
    while (known < beyond)
    {
        const int middle = (known + beyond) / 2;
        if (lua_getstack (L, middle, &frame) != 0)
            known = middle + 1;
        else
            beyond = middle;
    }
    return beyond - 1 - (int) hidden.size();
}

// Finds the value at `object` in the table on top, two tables deep, leaving its name on top.
bool findField (lua_State* L, int object, int depth)
{
    if (depth == 0 || ! lua_istable (L, -1))
        return false;
    lua_pushnil (L);
    while (lua_next (L, -2) != 0)
    {
        if (lua_type (L, -2) == LUA_TSTRING)
        {
            if (lua_rawequal (L, object, -1))
            {
                lua_pop (L, 1);
                return true;
            }
            if (findField (L, object, depth - 1))
            {
                lua_pushliteral (L, ".");
                lua_replace (L, -3);
                lua_concat (L, 3);
                return true;
            }
        }
        lua_pop (L, 1);
    }
    return false;
}

// The name of the frame's function among the loaded modules, as Lua finds it.
bool pushGlobalName (lua_State* L, lua_Debug& frame)
{
    const int top = lua_gettop (L);
    lua_getinfo (L, "f", &frame);
    lua_getfield (L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    luaL_checkstack (L, 6, "not enough stack");
    if (findField (L, top + 1, 2))
    {
        const char* name = lua_tostring (L, -1);
        if (std::strncmp (name, LUA_GNAME ".", 3) == 0)
        {
            lua_pushstring (L, name + 3);
            lua_remove (L, -2);
        }
        lua_copy (L, -1, top + 1);
        lua_settop (L, top + 1);
        return true;
    }
    lua_settop (L, top);
    return false;
}

void pushFunctionName (lua_State* L, lua_Debug& frame)
{
    if (pushGlobalName (L, frame))
    {
        lua_pushfstring (L, "function '%s'", lua_tostring (L, -1));
        lua_remove (L, -2);
    }
    else if (*frame.namewhat != '\0')
        lua_pushfstring (L, "%s '%s'", frame.namewhat, frame.name);
    else if (*frame.what == 'm')
        lua_pushliteral (L, "main chunk");
    else if (*frame.what != 'C')
        lua_pushfstring (L, "function <%s:%d>", frame.short_src, frame.linedefined);
    else
        lua_pushliteral (L, "?");
}

// Lua's traceback of thread L1 from the script's level `level`, pushed on L.
void pushTraceback (lua_State* L, lua_State* L1, const char* message, int level)
{
    constexpr int firstLevelsShown = 10, lastLevelsShown = 11;
    const auto hidden = hiddenLevels (L1);
    const int last = lastLevel (L1, hidden);
    int shownBeforeSkip = last - level > firstLevelsShown + lastLevelsShown ? firstLevelsShown : -1;
    luaL_Buffer text;
    luaL_buffinit (L, &text);
    if (message != nullptr)
    {
        luaL_addstring (&text, message);
        luaL_addchar (&text, '\n');
    }
    luaL_addstring (&text, "stack traceback:");
    lua_Debug frame {};
    while (lua_getstack (L1, stackLevelOf (hidden, level++), &frame) != 0)
    {
        if (shownBeforeSkip-- == 0)
        {
            const int skipped = last - level - lastLevelsShown + 1;
            lua_pushfstring (L, "\n\t...\t(skipping %d levels)", skipped);
            luaL_addvalue (&text);
            level += skipped;
            continue;
        }
        lua_getinfo (L1, "Slnt", &frame);
        if (frame.currentline <= 0)
            lua_pushfstring (L, "\n\t%s: in ", frame.short_src);
        else
            lua_pushfstring (L, "\n\t%s:%d: in ", frame.short_src, frame.currentline);
        luaL_addvalue (&text);
        pushFunctionName (L, frame);
        luaL_addvalue (&text);
        if (frame.istailcall)
            luaL_addstring (&text, "\n\t(...tail calls...)");
    }
    luaL_pushresult (&text);
}
} // namespace

void LuaScriptStack::hideFramesOf (lua_CFunction function) { hiddenFunction = function; }

LuaScriptStack::ScopedHandlerFrame::ScopedHandlerFrame (lua_State* L) : thread (L) { ++hiddenFrames[thread]; }

LuaScriptStack::ScopedHandlerFrame::~ScopedHandlerFrame()
{
    if (--hiddenFrames[thread] == 0)
        hiddenFrames.erase (thread);
}

int LuaScriptStack::stackLevel (lua_State* L, int level) { return stackLevelOf (hiddenLevels (L), level); }

int LuaScriptStack::traceback (lua_State* L)
{
    const int first = lua_isthread (L, 1) ? 1 : 0; // the thread argument, if any
    lua_State* L1 = first == 1 ? lua_tothread (L, 1) : L;
    const char* message = lua_tostring (L, first + 1);
    if (message == nullptr && ! lua_isnoneornil (L, first + 1))
    {
        lua_pushvalue (L, first + 1); // returned as it is
        return 1;
    }
    const int level = (int) luaL_optinteger (L, first + 2, L == L1 ? 1 : 0);
    pushTraceback (L, L1, message, level);
    return 1;
}
