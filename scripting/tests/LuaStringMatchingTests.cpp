// The stoppable pattern functions against Lua's own, on one table of calls: every result and
// every error message must be the same.

#include "scripting/engines/LuaStringMatching.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Passed to install as the hook and does nothing when called, so it ends no match early: a
// difference between the two states comes from the matching itself.
void neverStop (lua_State*, lua_Debug*) {}

using State = std::unique_ptr<lua_State, decltype (&lua_close)>;

// The returned pointer owns the state and closes it with lua_close when it goes out of scope.
State makeState (bool stoppable)
{
    State L (luaL_newstate(), &lua_close);
    luaL_openlibs (L.get());
    // The libraries must be open before this: opening them afterwards would set up a fresh string
    // table holding Lua's own functions, and the test would then compare Lua with itself.
    if (stoppable)
        LuaStringMatching::install (L.get(), neverStop);
    return L;
}

// Every value the expression gives (or its error), as text.
std::string run (lua_State* L, const std::string& expression)
{
    // The pcall turns an error into ordinary results, false and the message, so errors are
    // compared like values. table.pack records the count in n, which keeps nils: ('hello
    // world'):find('o w') gives "true, 5, 7" and a find without a match gives "true, nil". Both
    // states get the same chunk text, so the position Lua puts before a message is the same too.
    const auto chunk = "local function collect(iterator) local all = {} "
                       "  for a, b in iterator do all[#all + 1] = tostring(a) .. '/' .. tostring(b) end "
                       "  return table.concat(all, ' ') end "
                       "local results = table.pack(pcall(function() return "
                       + expression
                       + " end)) "
                         "for i = 1, results.n do results[i] = tostring(results[i]) end "
                         "return table.concat(results, ', ')";
    // Errors of the expression itself are caught inside the chunk; this branch is for a chunk that
    // doesn't compile, such as one with a mistyped expression, or that fails outside its pcall.
    if (luaL_dostring (L, chunk.c_str()) != LUA_OK)
        return "chunk failed: " + std::string (lua_tostring (L, -1));
    // Copied before the stack is cleared, since Lua keeps the characters valid only while the
    // string is still referenced.
    std::string text = lua_tostring (L, -1);
    lua_settop (L, 0);
    return text;
}
} // namespace

TEST (LuaStringMatching, GivesLuasOwnResultsAndErrors)
{
    // Each entry must be a Lua expression that can follow return. Its results should not be tables
    // or functions, whose tostring holds an address that differs between states. Backslashes are
    // doubled so that Lua, not C++, reads the escape.
    const char* calls[] = {
        // find: plain, positions, anchors, captures
        "('hello world'):find('o w')", "('hello world'):find('o', 6)", "('hello world'):find('l', -3)",
        "('hello'):find('', 10)", "('hello'):find('', 6)", "('a.b'):find('.', 1, true)", "('a+b'):find('+', 1, true)",
        "('hello'):find('^h(.)l')", "('hello'):find('^e')", "('hello'):find('l+$')", "('x$y'):find('$y')",
        "('key = value'):find('(%w+)%s*=%s*(%w+)')", "('abc'):find('()b()')", "('a\\0b'):find('\\0')",
        "('a\\0b'):find('%z', 1)", "('aaa'):find('a-', 2)", "('abc'):find('b', -100)",
        // match: classes, sets, quantifiers, balances, frontiers, back-references
        "('  trim  '):match('^%s*(.-)%s*$')", "('2024-05-06'):match('(%d+)-(%d+)-(%d+)')",
        "('ABCdef'):match('%u+')", "('x=1,y=2'):match('[^,]+$')", "('a]b'):match('[%]]')", "('a-z'):match('[a%-z]+')",
        "('f(a(b)c)d'):match('%b()')", "('THE (quick) fox'):match('%f[%a]%a+', 5)", "('hello'):match('(h)(e)(l)(l)(o)')",
        "('say \"hi\" now'):match('([\"\\'])(.-)%1')", "('aXb'):match('%W')", "('abc'):match('a?b?c?d?')",
        "('cat'):match('^(c)(a?)(t)$')", "('tab\\tx'):match('%c')", "('x'):match('()')", "('hello'):match('.-l', 2)",
        // gmatch, with a start and with empty matches
        "collect(('one two three'):gmatch('%a+'))", "collect(('k1=v1, k2=v2'):gmatch('(%w+)=(%w+)'))",
        "collect(('abc'):gmatch(''))", "collect(('hello world'):gmatch('%a+', 3))", "collect(('^a^b'):gmatch('^%a'))",
        "collect(('abc'):gmatch('%a*', 10))",
        // gsub: text, table and function replacements, limits, empty matches
        "('hello world'):gsub('o', '0')", "('hello world'):gsub('(%w+)', '<%1>')", "('hello'):gsub('', '-')",
        "('abc'):gsub('%w*', '[%0]')", "('hello world'):gsub('o', '0', 1)", "('hello'):gsub('l', '%%')",
        "('$name is $age'):gsub('%$(%w+)', {name = 'Ana', age = 7})", "('$name $x'):gsub('%$(%w+)', {name = false})",
        "('1 2 3'):gsub('%d', function(d) return d * 2 end)", "('a b'):gsub('%a', function() end)",
        "('hello'):gsub('^h', 'H')", "('abc'):gsub('()', '%1')", "('abc'):gsub('b', 5)", "('abc'):gsub('x', 'y')",
        "('hello'):gsub('l', 'L', -1)", "('hello'):gsub('l+', 'L', 0)",
        // errors
        "('a'):find('%')", "('a'):find('[a')", "('a'):find('(a')", "('a'):find('a)')", "('a'):find('%b')",
        "('a'):find('%fa')", "('aa'):find('(a)%2')", "('a'):find('%1')", "('a'):match(string.rep('(', 40) .. 'a' .. string.rep(')', 40))",
        "('a'):match(string.rep('a?', 300))", "('a'):gsub('a', '%2')", "('a'):gsub('a', '%x')", "('a'):gsub('a', true)",
        "('a'):gsub('a', function() return {} end)", "('a'):gsub('(a', 'b')", "string.find()", "string.gsub('a', 'b')",
        "string.find('a', {})", "('a'):find('a', 'x')",
    };
    // Both states serve the whole table, so an entry that changed a global or a library would
    // affect the entries after it.
    const auto reference = makeState (false);
    const auto stoppable = makeState (true);
    for (const auto* call : calls)
    {
        SCOPED_TRACE (call);
        const auto expected = run (reference.get(), call);
        EXPECT_EQ (run (stoppable.get(), call), expected);
        // An entry that doesn't compile fails alike in both states and would pass the comparison
        // above. With position 0, rfind tests only whether the text starts with the prefix.
        EXPECT_EQ (expected.rfind ("chunk failed", 0), std::string::npos) << expected;
    }
}
