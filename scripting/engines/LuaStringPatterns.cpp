#include "scripting/engines/LuaStringPatterns.h"

#include "scripting/engines/LuaPatternMatcher.h"
#include "scripting/engines/LuaStopQuestion.h"

#include <lua.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace
{
// A position the script gives, counting from the end when negative, as a 0-based offset
// (beyond the subject when it starts past its end).
size_t startOffset (lua_Integer position, size_t length)
{
    if (position > 0)
        return (size_t) position - 1;
    if (position == 0 || position < -(lua_Integer) length)
        return 0;
    return length + (size_t) position;
}

// The arguments of a call, read as the library's checks read them (a number is taken as its text,
// a nil as no argument) but without their second call where the argument is what it should be: a
// loop of short finds spends much of its time reading them. A wrong argument raises the
// library's own error.
const char* stringArgument (lua_State* L, int arg, size_t& length)
{
    if (const char* text = lua_tolstring (L, arg, &length))
        return text;
    return luaL_checklstring (L, arg, &length);
}

// `arguments` is the number the call was given.
lua_Integer optionalInteger (lua_State* L, int arguments, int arg, lua_Integer otherwise)
{
    if (arg > arguments)
        return otherwise;
    int isInteger = 0;
    if (const lua_Integer value = lua_tointegerx (L, arg, &isInteger); isInteger != 0)
        return value;
    return luaL_optinteger (L, arg, otherwise);
}

// The stop question of upvalue `upvalue`, as the matcher asks it (its steps stand for the work).
std::function<bool()> questionAt (lua_State* L, int upvalue)
{
    return [&question = LuaStopQuestion::at (L, upvalue)] { return question (0); };
}

// Runs a function's matching (its results pushed, their count returned) with the matcher's
// refusals turned into the script's errors.
template <typename Matching>
int matching (lua_State* L, Matching&& work)
{
    std::string failure;
    try
    {
        return work();
    }
    catch (const LuaPatternMatcher::Error& error)
    {
        failure = error.what();
    }
    catch (const LuaPatternMatcher::Stopped&)
    {
        failure = LuaStopQuestion::stoppedMessage;
    }
    return luaL_error (L, "%s", failure.c_str());
}

// Capture `index` of a match from `start` to `end` (capture 0 of a pattern without captures
// is the whole match): its text, or none for a position capture, whose position is given.
std::string_view captureText (lua_State* L, const LuaPatternMatcher& matcher, int index, const char* start, const char* end, lua_Integer& position)
{
    if (index >= matcher.captureCount())
    {
        if (index != 0)
            luaL_error (L, "invalid capture index %%%d", index + 1);
        return { start, (size_t) (end - start) };
    }
    const auto& capture = matcher.capture (index);
    if (capture.length == LuaPatternMatcher::unfinishedCapture)
        luaL_error (L, "unfinished capture");
    if (capture.length == LuaPatternMatcher::positionCapture)
    {
        position = (lua_Integer) (capture.start - matcher.subjectBegin()) + 1;
        return {};
    }
    return { capture.start, (size_t) capture.length };
}

void pushCapture (lua_State* L, const LuaPatternMatcher& matcher, int index, const char* start, const char* end)
{
    lua_Integer position = 0;
    const auto text = captureText (L, matcher, index, start, end, position);
    if (text.data() == nullptr)
        lua_pushinteger (L, position);
    else
        lua_pushlstring (L, text.data(), text.size());
}

// The captures of a match (the whole match when there are none and `start` is given).
int pushCaptures (lua_State* L, const LuaPatternMatcher& matcher, const char* start, const char* end)
{
    const int count = (matcher.captureCount() == 0 && start != nullptr) ? 1 : matcher.captureCount();
    luaL_checkstack (L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture (L, matcher, i, start, end);
    return count;
}

const char* afterAnchor (const char* pattern, size_t length, bool& anchored)
{
    anchored = length > 0 && *pattern == '^';
    return anchored ? pattern + 1 : pattern;
}

int findOrMatch (lua_State* L, bool find)
{
    size_t subjectLength = 0, patternLength = 0;
    const int arguments = lua_gettop (L);
    const char* subject = stringArgument (L, 1, subjectLength);
    const char* pattern = stringArgument (L, 2, patternLength);
    const size_t offset = startOffset (optionalInteger (L, arguments, 3, 1), subjectLength);
    if (offset > subjectLength)
    {
        luaL_pushfail (L);
        return 1;
    }
    if (find && ((arguments >= 4 && lua_toboolean (L, 4)) || LuaPatternMatcher::isPlain ({ pattern, patternLength })))
    {
        const char* found = LuaPatternMatcher::findPlain ({ subject + offset, subjectLength - offset }, { pattern, patternLength });
        // A short search costs less than the question; a loop of them is asked between calls.
        constexpr size_t questionWorthyBytes = 4096;
        if (const auto scanned = (size_t) ((found != nullptr ? found : subject + subjectLength) - (subject + offset)); scanned >= questionWorthyBytes)
            LuaStopQuestion::ask (L, 1, scanned);
        if (found != nullptr)
        {
            lua_pushinteger (L, (lua_Integer) (found - subject) + 1);
            lua_pushinteger (L, (lua_Integer) (found - subject + patternLength));
            return 2;
        }
        luaL_pushfail (L);
        return 1;
    }

    LuaPatternMatcher matcher ({ subject, subjectLength }, { pattern, patternLength }, questionAt (L, 1));
    bool anchored = false;
    const char* body = afterAnchor (pattern, patternLength, anchored);
    return matching (L, [&]
    {
        const char* start = subject + offset;
        do
        {
            if (const char* end = matcher.matchAt (start, body))
            {
                if (! find)
                    return pushCaptures (L, matcher, start, end);
                lua_pushinteger (L, (lua_Integer) (start - subject) + 1);
                lua_pushinteger (L, (lua_Integer) (end - subject));
                return pushCaptures (L, matcher, nullptr, nullptr) + 2;
            }
        } while (start++ < subject + subjectLength && ! anchored);
        luaL_pushfail (L);
        return 1;
    });
}

int find (lua_State* L) { return findOrMatch (L, true); }
int match (lua_State* L) { return findOrMatch (L, false); }

// The iterator of gmatch: upvalues are the subject, the pattern, the state (the offset where
// the next search starts, and where the last match ended) and the stop question. Every other
// pattern function keeps the stop question as its only upvalue.
struct GmatchState
{
    size_t next = 0;
    const char* lastMatch = nullptr;
};

int gmatchStep (lua_State* L)
{
    size_t subjectLength = 0, patternLength = 0;
    const char* subject = lua_tolstring (L, lua_upvalueindex (1), &subjectLength);
    const char* pattern = lua_tolstring (L, lua_upvalueindex (2), &patternLength);
    auto* state = static_cast<GmatchState*> (lua_touserdata (L, lua_upvalueindex (3)));
    LuaPatternMatcher matcher ({ subject, subjectLength }, { pattern, patternLength }, questionAt (L, 4));
    return matching (L, [&]
    {
        for (const char* start = subject + state->next; start <= subject + subjectLength; ++start)
        {
            const char* end = matcher.matchAt (start, pattern);
            if (end != nullptr && end != state->lastMatch)
            {
                state->next = (size_t) (end - subject);
                state->lastMatch = end;
                return pushCaptures (L, matcher, start, end);
            }
        }
        state->next = subjectLength + 1;
        return 0;
    });
}

// A leading '^' is no anchor here: it would stop the iteration after one match.
int gmatch (lua_State* L)
{
    size_t subjectLength = 0;
    luaL_checklstring (L, 1, &subjectLength);
    luaL_checkstring (L, 2);
    const size_t offset = startOffset (luaL_optinteger (L, 3, 1), subjectLength);
    lua_settop (L, 2);
    auto* state = static_cast<GmatchState*> (lua_newuserdatauv (L, sizeof (GmatchState), 0));
    *state = { offset > subjectLength ? subjectLength + 1 : offset, nullptr };
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_pushcclosure (L, gmatchStep, 4);
    return 1;
}

// A "%1"-style replacement text, with the match from `start` to `end`. Captures are copied in
// as they are (a position as its number), never through __tostring. The stop question hears of
// the text read and the bytes copied: a long replacement of empty matches does the work.
void addReplacementText (lua_State* L, luaL_Buffer& buffer, const LuaPatternMatcher& matcher, const char* start, const char* end)
{
    size_t length = 0;
    const char* text = lua_tolstring (L, 3, &length);
    const char* textEnd = text + length;
    size_t copied = 0;
    for (const char* p = text;;)
    {
        const auto* mark = static_cast<const char*> (std::memchr (p, '%', (size_t) (textEnd - p)));
        if (mark == nullptr)
        {
            luaL_addlstring (&buffer, p, (size_t) (textEnd - p));
            LuaStopQuestion::ask (L, 1, length + copied);
            return;
        }
        luaL_addlstring (&buffer, p, (size_t) (mark - p));
        p = mark + 1;
        if (p < textEnd && *p == '%')
            luaL_addchar (&buffer, '%');
        else if (p < textEnd && *p >= '0' && *p <= '9')
        {
            lua_Integer position = 0;
            const auto capture = *p == '0' ? std::string_view (start, (size_t) (end - start)) : captureText (L, matcher, *p - '1', start, end, position);
            if (capture.data() == nullptr)
            {
                lua_pushinteger (L, position);
                luaL_addvalue (&buffer);
            }
            else
                luaL_addlstring (&buffer, capture.data(), capture.size());
            copied += capture.size();
        }
        else
            luaL_error (L, "invalid use of '%%' in replacement string");
        ++p;
    }
}

// Adds the replacement of the match from `start` to `end`; false when the match stays as it is.
bool addReplacement (lua_State* L, luaL_Buffer& buffer, const LuaPatternMatcher& matcher, const char* start, const char* end)
{
    switch (lua_type (L, 3))
    {
        case LUA_TFUNCTION:
        {
            lua_pushvalue (L, 3);
            const int count = pushCaptures (L, matcher, start, end);
            lua_call (L, count, 1);
            break;
        }
        case LUA_TTABLE:
            pushCapture (L, matcher, 0, start, end);
            lua_gettable (L, 3);
            break;
        default: addReplacementText (L, buffer, matcher, start, end); return true;
    }
    if (! lua_toboolean (L, -1))
    {
        lua_pop (L, 1);
        luaL_addlstring (&buffer, start, (size_t) (end - start));
        return false;
    }
    if (! lua_isstring (L, -1))
        luaL_error (L, "invalid replacement value (a %s)", luaL_typename (L, -1));
    luaL_addvalue (&buffer);
    return true;
}

int gsub (lua_State* L)
{
    size_t subjectLength = 0, patternLength = 0;
    const char* subject = luaL_checklstring (L, 1, &subjectLength);
    const char* pattern = luaL_checklstring (L, 2, &patternLength);
    const int replacementType = lua_type (L, 3);
    // The count is checked before the replacement, in Lua's order.
    const lua_Integer mostReplacements = luaL_optinteger (L, 4, (lua_Integer) subjectLength + 1);
    luaL_argexpected (L,
                      replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING || replacementType == LUA_TFUNCTION
                          || replacementType == LUA_TTABLE,
                      3, "string/function/table");

    LuaPatternMatcher matcher ({ subject, subjectLength }, { pattern, patternLength }, questionAt (L, 1));
    bool anchored = false;
    const char* body = afterAnchor (pattern, patternLength, anchored);
    const char* subjectEnd = subject + subjectLength;
    const char* at = subject;
    const char* lastMatch = nullptr;
    lua_Integer replaced = 0;
    bool changed = false;
    luaL_Buffer buffer;
    luaL_buffinit (L, &buffer);
    return matching (L, [&]
    {
        while (replaced < mostReplacements)
        {
            const char* end = matcher.matchAt (at, body);
            if (end != nullptr && end != lastMatch)
            {
                ++replaced;
                changed = addReplacement (L, buffer, matcher, at, end) || changed;
                at = lastMatch = end;
            }
            else if (at < subjectEnd)
                luaL_addchar (&buffer, *at++);
            else
                break;
            if (anchored)
                break;
        }
        // Nothing replaced: the subject itself, as Lua gives it, not a copy.
        if (! changed)
            lua_pushvalue (L, 1);
        else
        {
            luaL_addlstring (&buffer, at, (size_t) (subjectEnd - at));
            luaL_pushresult (&buffer);
        }
        lua_pushinteger (L, replaced);
        return 2;
    });
}
} // namespace

void LuaStringPatterns::install (lua_State* L, LuaStopQuestion::Question& shouldStop)
{
    lua_getglobal (L, "string");
    for (auto [name, function] : { std::pair<const char*, lua_CFunction> { "find", find }, { "match", match }, { "gmatch", gmatch }, { "gsub", gsub } })
    {
        LuaStopQuestion::push (L, shouldStop);
        lua_pushcclosure (L, function, 1);
        lua_setfield (L, -2, name);
    }
    lua_pop (L, 1);
}
