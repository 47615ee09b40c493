// The library functions scripts get in place of Lua's own (the pattern functions on the
// studio's matcher; moves, inserts and removes in slices; sorts, concats and unpacks that ask
// while they work; coroutine functions and xpcall that keep a stopped run stopped, and those
// that tell where a coroutine begins; loaders that compile in pieces; setmetatable): the same
// results and errors as Lua's for a table of everyday and corner cases, each run in a plain Lua
// state beside; and a match that backtracks without end asks the stop question.

#include "scripting/engines/LuaPatternMatcher.h"
#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/LuaTestRun.h"
#include "scripting/tests/ScriptTestHost.h"
#include "scripting/tests/SteppedRunClock.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

namespace
{
// The chunk every case runs in: its results as one text, an error as "error: message".
std::string chunkFor (const char* expressions)
{
    return std::string ("local t = table.pack(pcall(function() return ") + expressions
           + " end))\n"
             "if not t[1] then return 'error: ' .. tostring(t[2]) end\n"
             "for i = 2, t.n do t[i] = math.type(t[i]) == 'float' and string.format('%g', t[i]) or tostring(t[i]) end\n"
             "return table.concat(t, '|', 2, t.n)";
}

std::string resultOfTheLibrary (const char* expressions)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs (L);
    const auto chunk = chunkFor (expressions);
    // Named as the engine names a script's text, so that messages give the same place.
    const bool ran = luaL_loadbufferx (L, chunk.data(), chunk.size(), "=script", "t") == LUA_OK && lua_pcall (L, 0, 1, 0) == LUA_OK;
    std::string result = ran ? lua_tostring (L, -1) : std::string ("failed: ") + lua_tostring (L, -1);
    lua_close (L);
    return result;
}

// Builds a text of `lines` lines like "[tag12] key12=value12 k=v" for the loops over long texts.
constexpr const char* longText = "(function(lines) local t = {} for i = 1, lines do t[i] = string.format('[tag%d] key%d=value%d k=v', i, i, i) end "
                                 "return table.concat(t, '\\n') .. '\\n' end)(4000)";

std::string loop (const char* body) { return std::string ("(function() local text = ") + longText + " local n, pos = 0, 1 " + body + " return n end)()"; }

TEST (LuaLibraryParity, PatternFunctionsGiveTheLibrarysResultsAndErrors)
{
    const std::string cases[] = {
        // find: init from either end, beyond the end, plain texts
        "('hello world'):find('o w')", "('hello world'):find('o', 6)", "('hello world'):find('o', -3)", "('hello'):find('l', 10)",
        "('hello'):find('', 10)", "('hello'):find('', 6)", "('hello'):find('l', -100)", "('x'):find('x', 0)", "('abc'):find('b', 2^53)",
        "('abc'):find('b', math.mininteger)", "('a+b'):find('+', 1, true)", "('a.b'):find('.', 1, true)", "('one;two;;three'):find(';;', 1, true)",
        "('aaab'):find('aab', 2, true)", "string.find(12345, '23')", "('hello'):find('()ll()')", "('hello'):find('l+')",
        // anchors, classes, sets
        "('key = value'):match('^(%w+)%s*=%s*(%w+)$')", "('  trim me  '):match('^%s*(.-)%s*$')", "('hello'):find('o$')",
        "('a$b'):find('$b')", "('x^y'):find('x^')", "('hello'):match('^(h)(e)$')", "('2024-01-15'):match('(%d+)-(%d+)-(%d+)')",
        "('[x]'):match('[%]]')", "('a-b'):match('[a%-]+')", "('abc-'):match('[^%a]')", "('x]y'):match('[]x]+')", "('x^'):match('[x^]+')",
        "('AbC'):gsub('%u', '_')", "('a1 b2!'):gsub('%W', '')", "('tab\\there'):find('%c')", "('x_y'):match('[%w_]+')", "('0xFF'):match('%x+$')",
        "('a\\0b'):find('%z')", "('aaa'):find('%Z+')", "('abz'):find('[%z]')", "('p.q'):find('%p')", "('Az'):match('[A-Z]+')", "('b-'):match('[a-]+')",
        "('é'):find('[\\128-\\255]+')",
        // repetition, captures, balance, frontier, back references
        "('hello'):match('.-(l+)(.*)$')", "(string.rep('a', 50) .. 'b'):match('a-b')", "('ab12cd'):match('%a*(%d*)%a*')",
        "('THE (quick) fox'):find('%((%a+)%)')", "('f(a(b)c)d'):match('%b()')", "('((x)'):match('%b()')", "('[a] [b]'):find('%[(.-)%]', 4)",
        "('THE (quick) fox'):gsub('%f[%a]%a+', string.lower)", "('hello'):match('()ll()')", "('colour color'):gsub('colou?r', 'C')",
        "([[x = \"a\" y = 'b']]):gsub([[([\"'])(.-)%1]], '<%2>')", "('a=1, b=2'):match('(%w+)=(%w+)')",
        // gsub: every kind of replacement, limits, empty matches
        "('hello'):gsub('', '-')", "('abc d'):gsub('%w*', '-')", "('hello world'):gsub('o', {o = '0'})", "('hello world'):gsub('(o)', '[%1%0%%]')",
        "('hello world'):gsub('l', 'L', 2)", "('abc'):gsub('%w', '%0%0', -1)", "('xxhello'):gsub('^x', '')", "('a,b,,c'):gsub(',', ';')",
        "('$name is $age'):gsub('%$(%w+)', {name = 'Ann', age = 3})", "('abc'):gsub('%w', function(c) if c == 'b' then return false end return c:upper() end)",
        "('abc'):gsub('()', '%1')", "('abc'):gsub('b', 7)", "('a.b.c'):gsub('%.', '/')", "('x'):gsub('x', {x = 1.5})",
        "string.gsub('', '', true, 2.5)", "string.gsub('x', 'x', nil, 'n')",
        // what replaces nothing gives the subject itself; captures go in as they are
        "(function() local s = string.rep('ab', 30) local same = function(r) return string.format('%p', s) == string.format('%p', r) end "
        "return same((s:gsub('x', 'y'))), same((s:gsub('a', {}))), same((s:gsub('a', function() end))), same((s:gsub('a', 'a'))), "
        "same((s:gsub('a', 'b', 0))) end)()",
        "(function() getmetatable('').__tostring = function() return 'X' end "
        "local r = table.pack(('abc'):gsub('(b)', '%1'), ('abc'):gsub('()b', '<%1>')) getmetatable('').__tostring = nil "
        "return table.unpack(r, 1, r.n) end)()",
        // gmatch: pairs, init, '^' as a character, empty matches, positions
        "(function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end return table.concat(t, ',') end)()",
        "(function() local t = {} for w in ('one two three'):gmatch('%a+', 5) do t[#t + 1] = w end return table.concat(t, ',') end)()",
        "(function() local t = {} for w in ('one two'):gmatch('%a+', -3) do t[#t + 1] = w end return table.concat(t, ',') end)()",
        "(function() local n = 0 for w in ('^a^b'):gmatch('^%a') do n = n + 1 end return n end)()",
        "(function() local t = {} for w in ('abc'):gmatch('%a*') do t[#t + 1] = '<' .. w .. '>' end return table.concat(t) end)()",
        "(function() local t = {} for p in ('abc'):gmatch('()') do t[#t + 1] = p end return table.concat(t, ',') end)()",
        "(function() local t = {} for p in ('abc'):gmatch('.', 10) do t[#t + 1] = p end return #t end)()",
        // malformed patterns and misused captures
        "('x'):find('%')", "('x'):find('[a')", "('q'):match('[]')", "('x'):find('(x')", "('x'):match('(x')", "('x'):find('x)')", "('x'):find('%1')",
        "('xx'):find('(x)%2')", "('x'):gsub('x', '%2')", "('x'):gsub('x', '%y')", "('x'):gsub('x', '%')", "('x'):gsub('x', true)", "('x'):find('%f')",
        "('x'):find('%fx')", "('x'):find('%b(')", "string.rep('a', 300):find(string.rep('a?', 300))", "('x'):find(string.rep('()', 33))",
        "('x'):gsub('x', {x = {}})", "('x'):gsub('x', function() return {} end)", "string.find(nil, 'x')", "string.gmatch('x')",
        // the everyday loops over a long text
        loop ("for line in text:gmatch('(.-)\\n') do n = n + #line end"),
        loop ("while true do local s, e = text:find('%[(.-)%]', pos) if not s then break end n = n + 1 pos = e + 1 end"),
        loop ("while true do local s, e, k, v = text:find('(%w+)=(%w+)', pos) if not s then break end n = n + #k + #v pos = e + 1 end"),
        loop ("while true do local s, e = text:find('k.-=', pos) if not s then break end n = n + e - s pos = e + 1 end"),
        loop ("n = select(2, text:gsub('value(%d+)', '%1'))"),
    };
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    RecordingErrorHandler errors;
    engine.setErrorHandler (&errors);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        const auto expected = resultOfTheLibrary (c.c_str());
        EXPECT_EQ (engine.evaluate (chunkFor (c.c_str())).toString().toStdString(), expected);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        errors.errors.clear();
    }
    EXPECT_TRUE (host.dialogs.askedToStop.isEmpty());
}

TEST (LuaLibraryParity, MovesAndRepeatsGiveTheLibrarysResultsAndErrors)
{
    // A table 1..n moved within itself or into another, as a sum that shows every element's place.
    const auto moved = [] (const char* move)
    {
        return std::string ("(function() local t = {} for i = 1, 10000 do t[i] = i end local u = ") + move
               + " local s = 0 for i = 1, #u do s = s + i * (u[i] % 9973) end return s, #u, #t end)()";
    };
    // The first element a move reads and the first it writes, where that write fails.
    const auto firstMoved = [] (const char* range)
    {
        return std::string ("(function() local read, written local a = setmetatable({}, { __index = function(_, k) read = k end, "
                            "__newindex = function(_, k) written = k error() end }) local ok, m = pcall(table.move, a, ")
               + range + ") return ok, m, read, written end)()";
    };
    const std::string cases[] = {
        moved ("table.move(t, 1, 10000, 3)"), moved ("table.move(t, 3, 10000, 1)"), moved ("table.move(t, 1, 9000, 5, {})"),
        moved ("table.move(t, 1, 4096, 2)"), moved ("table.move(t, 1, 4097, 2)"), moved ("table.move(t, 2, 8194, 1)"),
        moved ("table.move(t, 5000, 10000, 4000)"), moved ("table.move(t, 10, 9000, 9000)"), moved ("table.move(t, 1, 10000, 1)"),
        moved ("table.move(t, 1, 10000, 20000)"), moved ("table.move(t, 1, 10000, -5000)"), moved ("table.move(t, 10000, 1, 2)"),
        "(function() local src = setmetatable({}, { __index = function(_, k) return k * 2 end }) "
        "local dst = setmetatable({}, { __newindex = function(t, k, v) rawset(t, k, v + 1) end }) "
        "table.move(src, 1, 5000, 1, dst) return dst[1], dst[5000], #dst end)()",
        "table.move({}, -1, math.maxinteger, 1)", "table.move({}, 1, math.maxinteger, 2)", "table.move({}, 1, 10000, math.maxinteger)",
        // the first element read and written (the first write fails) of moves too long to finish
        firstMoved ("1, math.maxinteger, 0"), firstMoved ("0, math.maxinteger - 1, 1"), firstMoved ("math.mininteger, -2, -5"),
        firstMoved ("math.mininteger + 1, -1, -2"), firstMoved ("math.mininteger, -2, 0"), firstMoved ("math.mininteger + 1, -1, 1"),
        "table.move({}, 1, 2)", "table.move(1, 1, 10000, 3)", "table.move({}, 1, 10000, 3, 7)", "#table.move({}, 1, 10000, 3, setmetatable({}, {}))",
        // insert and remove shift through the same moves
        moved ("(function() table.insert(t, 1, 0) return t end)()"), moved ("(function() table.insert(t, 5000, 0) return t end)()"),
        moved ("(function() table.insert(t, 10001, 0) return t end)()"), moved ("(function() table.insert(t, 7) return t end)()"),
        moved ("(function() return {table.remove(t, 1), table.remove(t), table.remove(t, 5000), table.remove(t, #t + 1)} end)()"),
        moved ("(function() for i = 1, 3 do table.remove(t, 4095) end return t end)()"),
        "table.insert({}, 3, 1)", "table.insert({}, 2, 1)", "(function() local t = {1, 2} table.insert(t, 4, 'x') return #t, t[4] end)()",
        "table.insert({}, 0, 1)", "table.insert({}, 1, 2, 3)", "table.insert({})", "table.insert(1, 2)",
        "table.remove({}, 3)", "table.remove({1, 2}, -1)", "table.remove({}), table.remove({}, 0), table.remove({}, 1)", "table.remove('x')",
        "(function() local log = {} local p = setmetatable({}, { __len = function() return 5000 end, __index = function(_, k) return k end, "
        "__newindex = function(_, k, v) log[#log + 1] = k .. '=' .. tostring(v) end }) table.insert(p, 2, 'x') local r = table.remove(p, 4998) "
        "return #log, log[1], log[4999], log[5000], log[#log], r end)()",
        "string.rep('ab', 3, ',')", "string.rep('', 5)", "string.rep('', 0, '')", "string.rep('x', -1)", "string.rep('', 3, ',')",
        "string.rep('', 'x')", "string.rep(nil, 2)",
    };
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (engine.evaluate (chunkFor (c.c_str())).toString().toStdString(), resultOfTheLibrary (c.c_str()));
    }
}

TEST (LuaLibraryParity, SortsConcatsUnpacksCoroutinesAndXpcallGiveTheLibrarysResultsAndErrors)
{
    const std::string cases[] = {
        // sort, with and without a comparison; long strings and elements behind __index asked about
        "(function() local t = {5, 3, 9, 1} table.sort(t) return table.concat(t, ',') end)()",
        "(function() local t = {5, 3, 9, 1} table.sort(t, function(a, b) return a > b end) return table.concat(t, ',') end)()",
        "(function() local a, b = ('b'):rep(5000), ('a'):rep(5000) .. 'c' local t = {a, b, 'z', a} table.sort(t) return #t[1], t[4] end)()",
        "(function() local base = {4, 2, 8, 6} local p = setmetatable({}, {__index = base, __len = function() return 4 end}) table.sort(p) "
        "return rawget(p, 1), rawget(p, 4), base[1] end)()",
        // numbers of either subtype, strings with zero bytes, and tables too long for the stack
        "(function() local t = {3, 1.5, 2, 2^53, math.tointeger(2^53) + 1, -1, 0.5, math.maxinteger, math.mininteger, -math.huge, math.huge} "
        "table.sort(t) for i = 1, #t do t[i] = string.format('%s', t[i]) end return table.concat(t, ' ') end)()",
        "(function() local t = {'a\\0b', 'a\\0a', 'a', 'a\\0', '', 'b', 'A'} table.sort(t) return (table.concat(t, '|'):gsub('%z', '0')) end)()",
        "(function() local t = {} for i = 1, 40000 do t[i] = (i * 7919) % 40009 end table.sort(t) local s = 0 for i = 1, #t do s = s + i * t[i] end return s end)()",
        "(function() local t = {} for i = 1, 40000 do t[i] = (i * 7919) % 40009 + 0.5 end table.sort(t, function(a, b) return a > b end) "
        "local s = 0 for i = 1, #t do s = s + i * t[i] end return s end)()",
        "(function() local t = {} for i = 1, 40000 do t[i] = tostring((i * 7919) % 40009) end table.sort(t) return t[1], t[20000], t[40000] end)()",
        "(function() local t = {} for i = 1, 40000 do t[i] = (i * 7919) % 40009 * 0.25 end t[777] = 7 table.sort(t) return t[1], t[20000], t[40000] end)()",
        // a write that fails leaves what Lua's own sort leaves: every element but the one a broken swap lost
        "(function() local left = {} for failing = 1, 4 do local base, writes = {4, 3, 2, 1}, 0 "
        "local p = setmetatable({}, {__index = base, __len = function() return 4 end, "
        "__newindex = function(_, k, v) writes = writes + 1 if writes == failing then error('refused') end base[k] = v end}) "
        "pcall(table.sort, p) left[failing] = table.concat(base, ',') end return table.concat(left, ' ') end)()",
        "table.sort({1, 'x'})", "table.sort({('a'):rep(5000), 1})", "table.sort({}, 5)", "table.sort({1, 2}, 5)", "table.sort(nil)", "table.sort({3, 1, 2}, nil)",
        // concat and unpack, element by element
        "table.concat({1, 2, 'x'}, ', ')", "table.concat({1, 2, 3}, '-', 2)", "table.concat({1, 2, 3}, '-', 3, 2)", "table.concat({1, {}, 3})",
        "table.concat({}, 'x', 1, 0)", "table.concat({'a'}, nil, 1, 1)", "table.concat(5)", "table.concat({1, 2}, {})",
        "table.concat(setmetatable({}, {__index = function(_, k) return k end, __len = function() return 4 end}), ',')",
        "table.unpack({1, 2, 3})", "table.unpack({1, 2, 3}, 2)", "table.unpack({1, 2, 3}, 2, 5)", "table.unpack({}, 1, 1e8)",
        "table.unpack({}, math.mininteger, math.maxinteger)", "select('#', table.unpack({}, 3, 1))", "table.unpack(nil)",
        "table.unpack(setmetatable({}, {__index = function(_, k) return k * 3 end}), 1, 3)",
        // coroutines resumed, wrapped and closed
        "coroutine.resume(coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2 end), 1, 2)",
        "(function() local co = coroutine.create(function(a) local b = coroutine.yield(a) return b end) local r = table.pack(coroutine.resume(co, 1)) "
        "local s = table.pack(coroutine.resume(co, 5)) local u = table.pack(coroutine.resume(co)) return r[2], s[2], u[1], u[2], coroutine.status(co) end)()",
        "coroutine.resume(coroutine.create(function() error('boom') end))", "coroutine.resume(5)", "coroutine.resume(coroutine.running())",
        "(function() local f = coroutine.wrap(function(a) local b = coroutine.yield(a * 2) return b + 1 end) return f(3), f(4) end)()",
        "(function() local f = coroutine.wrap(function() error('inside') end) return f() end)()",
        "(function() local f = coroutine.wrap(function() return 1 end) f() return f() end)()", "coroutine.wrap(5)",
        "(function() local log = {} local f = coroutine.wrap(function() local x <close> = setmetatable({}, {__close = function() log[#log + 1] = 'closed' end}) "
        "error('e') end) local ok, m = pcall(f) return ok, m, log[1] end)()",
        "(function() local co = coroutine.create(function() local x <close> = setmetatable({}, {__close = function() error('c') end}) coroutine.yield() end) "
        "coroutine.resume(co) return coroutine.close(co) end)()",
        "coroutine.close(coroutine.running())", "coroutine.close(coroutine.create(print))", "coroutine.close(5)",
        // the top of a run is outside every coroutine, however the studio runs it
        "coroutine.yield(1)", "pcall(coroutine.yield, 1)", "table.sort({1, 2, 3}, function(a, b) coroutine.yield() end)",
        "coroutine.isyieldable()", "coroutine.isyieldable(coroutine.running())", "select(2, coroutine.running())", "coroutine.isyieldable(5)",
        "coroutine.wrap(function() return coroutine.isyieldable(), select(2, coroutine.running()), coroutine.yield(4) end)()",
        "(function() local co = coroutine.running() return coroutine.wrap(function() return coroutine.isyieldable(co), coroutine.status(co) end)() end)()",
        "(function() local main = coroutine.running() return coroutine.wrap(function() return coroutine.resume(main) end)() end)()",
        "(function() local main = coroutine.running() return coroutine.wrap(function() return coroutine.close(main) end)() end)()",
        "(function() local co co = coroutine.create(function() return coroutine.close(co) end) return coroutine.resume(co) end)()",
        "(function() local outer outer = coroutine.create(function() local inner = coroutine.create(function() return coroutine.close(outer) end) "
        "return coroutine.resume(inner) end) return coroutine.resume(outer) end)()",
        // xpcall with handlers of Lua and of C, yielding across it
        "xpcall(function(a) return a * 2 end, print, 21)", "xpcall(error, function(m) return 'handled ' .. tostring(m) end, 'x')",
        "xpcall(function() error('deep') end, function(m) return m:upper() end)", "xpcall(1)", "xpcall(print, 5)",
        "select('#', xpcall(function() return 1, 2, 3 end, print))",
        "(function() local co = coroutine.wrap(function() return xpcall(function() local v = coroutine.yield(1) return v end, print) end) co() return co(7) end)()",
    };
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (engine.evaluate (chunkFor (c.c_str())).toString().toStdString(), resultOfTheLibrary (c.c_str()));
    }
}

TEST (LuaLibraryParity, AMessageHandlerSeesTheStackAsInLua)
{
    // A traceback ends where the chunk was called: from C in the plain state, not in the engine.
    const auto trimmed = [] (const std::string& traceback) { return "(" + traceback + "):gsub('\\n\\t%[C%]: in %?$', '')"; };
    const std::string cases[] = {
        // the handler's caller, the function that failed, and where it failed
        "xpcall(function() error('x') end, function(m) return " + trimmed ("debug.traceback(m, 2)") + " end)",
        "xpcall(function() local t = nil return t.x end, function(m) return " + trimmed ("debug.traceback(m, 2)") + " end)",
        "xpcall(function() error('x') end, function(m) local i = debug.getinfo(3, 'Sl') return i.short_src .. ':' .. i.currentline end)",
        "xpcall(function()\n  local t = nil\n  return t.x\nend, function(m) local i = debug.getinfo(2, 'Sl') return i.what .. ':' .. i.currentline end)",
        "xpcall(error, function(m) return debug.getinfo(2, 'S').what, debug.getinfo(3, 'S').what end, 'x')",
        "(function() local ok, t = xpcall(function() error('x') end, debug.traceback) return " + trimmed ("t") + " end)()",
        // a handler of a handler, and outside any handler
        "xpcall(function() error('x') end, function(m) return select(2, xpcall(function() error('y') end, function(n) return "
            + trimmed ("debug.traceback(n, 2)") + " end)) end)",
        trimmed ("debug.traceback('m')"), trimmed ("debug.traceback('m', 1)"), trimmed ("debug.traceback(12, 0)"), "type(debug.traceback({}))",
        "(function() local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) return debug.traceback(co, 'co'), "
        "debug.traceback(co, nil, 1) end)()",
        "(function() local function f(n) if n == 0 then return " + trimmed ("debug.traceback('deep')") + " end return (f(n - 1)) end return f(40) end)()",
    };
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    RecordingErrorHandler errors;
    engine.setErrorHandler (&errors);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (engine.evaluate (chunkFor (c.c_str())).toString().toStdString(), resultOfTheLibrary (c.c_str()));
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        errors.errors.clear();
    }
}

// Where Lua leaves the outcome open, the studio's sort keeps equal elements in their order, and an
// order function that contradicts itself leaves every element in the table, without an error.
TEST (LuaLibraryParity, SortKeepsEqualElementsInOrderAndEveryElementWhateverTheOrderFunction)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        { "(function() local t = {} for i = 1, 20 do t[i] = (i * 7) % 20 end "
          "table.sort(t, function(a, b) return a % 3 < b % 3 end) return table.concat(t, ',') end)()",
          "15,9,3,18,12,6,0,7,1,16,10,4,19,13,14,8,2,17,11,5" },
        { "(function() local t = {} for i = 1, 1000 do t[i] = {k = (i * 7919) % 97, i = i} end table.sort(t, function(a, b) return a.k < b.k end) "
          "for i = 2, #t do local a, b = t[i - 1], t[i] if a.k > b.k or (a.k == b.k and a.i > b.i) then return 'out of order at ' .. i end end "
          "return #t end)()",
          "1000" },
        { "(function() local t = {} for i = 1, 1001 do t[i] = (i * 7919) % 1009 end table.sort(t) "
          "for i = 2, #t do if t[i - 1] > t[i] then return 'out of order at ' .. i end end return #t end)()",
          "1001" },
        { "(function() local t = {} for i = 1, 40000 do t[i] = {k = (i * 7919) % 97, i = i} end table.sort(t, function(a, b) return a.k < b.k end) "
          "for i = 2, #t do local a, b = t[i - 1], t[i] if a.k > b.k or (a.k == b.k and a.i > b.i) then return 'out of order at ' .. i end end "
          "return #t end)()",
          "40000" },
        // Elements behind a table's metamethods, too many for the stack: sorted in a table, in
        // blocks on the stack, or whole in the table where the script has taken nearly all the stack.
        { "(function() local base = {} for i = 1, 40000 do base[i] = {k = (i * 7919) % 97, i = i} end "
          "local p = setmetatable({}, {__index = base, __newindex = base, __len = function() return 40000 end}) "
          "local function sortIt() table.sort(p, function(a, b) return a.k < b.k end) end "
          "local function withStackTaken(...) sortIt() end "
          "for round = 1, 2 do if round == 1 then sortIt() else withStackTaken(table.unpack({}, 1, 980000)) end "
          "for i = 2, #base do local a, b = base[i - 1], base[i] if a.k > b.k or (a.k == b.k and a.i > b.i) then return 'out of order at ' .. i end end "
          "for i = 1, #base do base[i].i = i base[i].k = (i * 7919) % 97 end end return #base end)()",
          "40000" },
        { "(function() local t = {0.0, -0.0, 1.5, -0.0, 0.0, -1} table.sort(t) return table.concat(t, ',') end)()", "-1,0.0,-0.0,-0.0,0.0,1.5" },
        // More zeros than a sort leaves to insertion: a sort that is not stable would mix their signs.
        { "(function() local t, signs = {}, {} for i = 1, 64 do local z = (i * 7) % 5 < 2 and -0.0 or 0.0 t[i], signs[i] = z, 1 / z end "
          "table.insert(t, 20, 1.5) table.insert(t, 40, -1.5) table.sort(t) "
          "for i = 1, 64 do if 1 / t[i + 1] ~= signs[i] then return 'zero out of order at ' .. i end end return t[1], t[66] end)()",
          "-1.5|1.5" },
        { "(function() local a, b = ('x'):rep(100), ('x'):rep(100) local t = {b, a, b, a} table.sort(t) "
          "local p = function(s) return string.format('%p', s) == string.format('%p', a) and 'a' or 'b' end return p(t[1]) .. p(t[2]) .. p(t[3]) .. p(t[4]) end)()",
          "baba" },
        { "(function() local t, seen = {}, {} for i = 1, 50 do t[i] = i end table.sort(t, function(a, b) return true end) "
          "for i = 1, 50 do seen[t[i]] = true end local n = 0 for _ in pairs(seen) do n = n + 1 end return n, #t end)()",
          "50|50" },
        { "(function() local t = {} for i = 1, 50 do t[i] = 51 - i end "
          "table.sort(t, function(a, b) return math.random() < 0.5 end) local sum = 0 for i = 1, #t do sum = sum + t[i] end return sum end)()",
          "1275" },
    };
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        EXPECT_EQ (engine.evaluate (chunkFor (c.code)).toString().toStdString(), c.expected);
    }
}

TEST (LuaLibraryParity, LoadersGiveTheLibrarysResultsAndErrors)
{
    // Files as Lua's own loader meets them: a first line for Unix, a UTF-8 mark, a syntax error,
    // a text of many pieces.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lua-loaders", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto write = [&] (const char* name, const std::string& text)
    { return folder.getChildFile (name).replaceWithData (text.data(), text.size()); };
    std::string many = "local n = 0\n";
    for (int i = 0; i < 2000; ++i)
        many += "n = n + " + std::to_string (i) + "\n";
    ASSERT_TRUE (write ("hash.lua", "#!/usr/bin/env lua\nreturn debug.getinfo(1, 'l').currentline, ...")
                 && write ("marked.lua", "\xef\xbb\xbf#!lua\n\nreturn debug.getinfo(1, 'l').currentline") && write ("bad.lua", "return +")
                 && write ("many.lua", many + "return n, debug.getinfo(1, 'l').currentline") && write ("env.lua", "return x"));
    const auto in = [&] (const char* name) { return "[[" + folder.getChildFile (name).getFullPathName().toStdString() + "]]"; };
    const std::string cases[] = {
        "load('return 6 * 7')()", "load('return ...', 'named')(1, 2)", "load('x = ', 'named')", "load('x = ')", "load('return x', '=n', 't', {x = 5})()",
        "load('return 1', nil, nil, nil)()", "load(42)()", "load('error(\\'e\\')', '@f.lua')()", "load(nil)", "load({})", "load('return 1', {})",
        "load(string.rep('x = 1 ', 1000) .. 'return x')()",
        "(function() local parts, i = {'return ', '6 ', '* 7'}, 0 return load(function() i = i + 1 return parts[i] end)() end)()",
        "(function() local i = 0 return load(function() i = i + 1 if i == 1 then return 'return 5' end return '' end)() end)()",
        "load(function() return {} end)", "load(function() error('reader failed') end)", "load(function() return true end)",
        "(function() local i = 0 return load(function() i = i + 1 return i == 1 and 'return y' or nil end, 'r', 't', {y = 3})() end)()",
        // what the mode allows: text where it has a 't', nothing else
        "load('return 1', 'n', 'b')", "load('return 1', 'n', 'x')", "load('return 1', 'n', 'bt')()", "load('', 'n', 'b')",
        "load(function() return nil end, 'n', 'b')",
        "(function() local i = 0 return load(function() i = i + 1 return i == 1 and 'return 1' or nil end, 'n', 'b') end)()",
        "loadfile(" + in ("env.lua") + ", 'b')", "loadfile(" + in ("env.lua") + ", 'bt', {x = 4})()", "loadfile(" + in ("bad.lua") + ", 'b')",
        "loadfile(" + in ("hash.lua") + ")(7)", "loadfile(" + in ("marked.lua") + ")()", "select(2, loadfile(" + in ("bad.lua") + "))",
        "loadfile(" + in ("many.lua") + ")()", "loadfile(" + in ("env.lua") + ", 't', {x = 9})()", "loadfile(" + in ("none.lua") + ")",
        "dofile(" + in ("hash.lua") + ")", "dofile(" + in ("bad.lua") + ")", "dofile(" + in ("none.lua") + ")",
    };
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (engine.evaluate (chunkFor (c.c_str())).toString().toStdString(), resultOfTheLibrary (c.c_str()));
    }
    folder.deleteRecursively();
}

TEST (LuaLibraryParity, ReplacedFunctionsNameThemselvesAndTheScriptsLineInTheirErrors)
{
    const std::string cases[] = {
        "setmetatable(1, {})", "setmetatable({})", "setmetatable({}, 1)", "setmetatable()", "pcall(setmetatable)",
        "(function() local protect = setmetatable return protect(1, {}) end)()",
        "setmetatable(setmetatable({}, {__metatable = 1}), {})", "getmetatable(setmetatable(setmetatable({}, {__metatable = 'kept'}), nil))",
        "setmetatable(setmetatable({}, {__metatable = 1, __gc = function() end}), {__gc = function() end})",
        "(function() local t = setmetatable({}, {__index = {a = 1}}) return t.a, getmetatable(setmetatable(t, nil)) end)()",
        "(function() local mt = {__gc = true} local t = setmetatable({}, mt) return getmetatable(t) == mt, rawget(mt, '__gc') end)()",
        // the files' functions, which check the path before Lua's own open it
        "io.open()", "io.open('x', 'zz')", "(function() local open = io.open return open() end)()", "io.open('/nonexistent/x')",
        "io.lines('/nonexistent/x')", "io.lines('/nonexistent/x', 'x')", "io.input('/nonexistent/x')", "io.output({})",
        "loadfile({})", "package.searchpath()", "package.searchpath('x')",
        // what only Lua's own checks at its end
        "string.rep('x', math.maxinteger)", "string.rep('ab', 2^62, 'c')", "string.rep('x', 2^31)", "string.rep('ab', 2^30, 'c')", "#string.rep('ab', 1000, ',')",
        // debug.getinfo, which counts levels from the script and hands out no function
        "debug.getinfo()", "debug.getinfo('x')", "debug.getinfo(1, '>')", "debug.getinfo(1, 5)", "debug.getinfo(coroutine.running(), 'x')",
        "debug.getinfo(print, '>S')", "debug.getinfo('1', 'S').what", "debug.getinfo(100)", "debug.getinfo(1, {})",
    };
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (engine.evaluate (chunkFor (c.c_str())).toString().toStdString(), resultOfTheLibrary (c.c_str()));
    }
}

// A yield at the top of a run, which the studio runs as a coroutine of its own, fails at its
// line as it does outside any coroutine. A run that fails closes what it opened to be closed,
// with its error, as Lua's protected call of a chunk does; once the user said stop, it does not.
// The studio's own waits, which yield that coroutine, go on as before.
TEST (LuaCoroutines, AYieldAtTheTopOfARunFailsAtItsLineAndClosesWhatTheRunOpened)
{
    struct Case
    {
        const char* failing;
        const char* error;
        const char* closedWith;
    };
    const Case cases[] = {
        { "coroutine.yield(5)", "run: line 3: attempt to yield from outside a coroutine", "attempt to yield from outside a coroutine" },
        { "error('failed')", "run: line 3: failed", "script:3: failed" },
        { "local y <close> = setmetatable({}, {__close = function() error('in close', 0) end}) error('failed')", "run: line 3: in close",
          "in close" },
    };
    for (const auto& c : cases)
        for (const bool asCallback : { false, true })
        {
            SCOPED_TRACE (juce::String (c.failing) + (asCallback ? " in a function run" : " in a text run"));
            const auto body = juce::String ("local x <close> = setmetatable({}, {__close = function(_, e) closedWith = e end})\n") + c.failing
                              + "\nafter = true\n";
            LuaTestRun run;
            if (asCallback)
                run.engine.callFunction (run.engine.evaluate ("return function()\n" + body + "end"), { juce::var(), nullptr, 0 });
            else
                run.engine.execute ("\n" + body);
            ASSERT_EQ (run.errors.errors.size(), 1);
            EXPECT_EQ (run.errors.errors[0], c.error);
            EXPECT_EQ (run.engine.evaluate ("return tostring(closedWith) .. '|' .. tostring(after)").toString(), juce::String (c.closedWith) + "|nil");
        }

    {
        const SteppedRunClock clock (10);
        LuaTestRun run;
        run.engine.execute ("n = 0\nlocal x <close> = setmetatable({}, {__close = function() while n < 3000000 do n = n + 1 end end})\n"
                            "while true do end");
        EXPECT_EQ (run.host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (run.engine.isAborted());
        EXPECT_EQ ((int) run.engine.evaluate ("return n"), 0) << "the script ran on after the stop";
    }

    LuaTestRun run;
    run.engine.execute ("local ok = pcall(coroutine.yield)\nanswer = tostring(ok) .. ' ' .. QL:showInputBox('t', 'm', 'd')");
    EXPECT_TRUE (run.engine.isSuspended());
    run.host.dialogs.close ("typed");
    EXPECT_FALSE (run.engine.isSuspended());
    EXPECT_EQ (run.engine.evaluate ("return answer").toString(), "false typed");
    EXPECT_TRUE (run.errors.errors.isEmpty()) << run.errors.errors.joinIntoString ("\n");
}

// A run waiting for its dialog, kept by the script, is resumed by the engine only: not by a later
// run of the script, once the waiting one was let go.
TEST (LuaCoroutines, AWaitingRunIsNeverResumedByTheScript)
{
    LuaTestRun run;
    run.engine.execute ("waiting = coroutine.running()\nQL:showMessageBox('Title', 'first')\nresumed = true");
    EXPECT_TRUE (run.engine.isSuspended());
    EXPECT_EQ (run.engine.evaluate ("return select(2, coroutine.resume(waiting, 1))").toString(), "cannot resume non-suspended coroutine");
    EXPECT_EQ (run.engine.evaluate ("return select(2, pcall(coroutine.close, waiting))").toString(), "cannot close a normal coroutine");
    EXPECT_EQ (run.engine.evaluate ("return tostring(resumed)").toString(), "nil");
    EXPECT_TRUE (run.errors.errors.isEmpty()) << run.errors.errors.joinIntoString ("\n");
}

// Where the run cannot yield (inside a call of the library that calls the script back, or while
// a failed run closes its variables), a blocking dialog is refused before it shows; a metamethod
// the interpreter calls itself may wait.
TEST (LuaCoroutines, ABlockingDialogWhereTheRunCannotYieldIsRefusedBeforeItShows)
{
    struct Case
    {
        const char* code;
        bool waits;
    };
    const Case cases[] = {
        { "table.sort({1, 2}, function(a, b) QL:showMessageBox('Title', 'sort') return a < b end)", false },
        { "string.gsub('a', 'a', function() QL:showMessageBox('Title', 'gsub') end)", false },
        { "local x <close> = setmetatable({}, {__close = function() QL:showMessageBox('Title', 'close') end})\nerror('failed')", false },
        { "local t = setmetatable({}, {__index = function() QL:showMessageBox('Title', 'index') end})\nlocal v = t.x", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        LuaTestRun run;
        run.engine.execute (c.code);
        EXPECT_EQ (run.engine.isSuspended(), c.waits);
        EXPECT_EQ (run.host.dialogs.shown.size(), c.waits ? 1 : 0) << run.host.dialogs.shown.joinIntoString ("\n");
        if (c.waits)
            continue;
        ASSERT_FALSE (run.errors.errors.isEmpty());
        EXPECT_TRUE (run.errors.errors[0].startsWith ("invocation: showMessageBox: a blocking dialog cannot wait")) << run.errors.errors[0];
    }
}

TEST (LuaPatternMatcher, AsksAsOftenAsItWorksWhateverOneStepCosts)
{
    // Each does hundreds of times 1,024 steps' worth of work, in steps that may cost more than
    // one: back-references to positions (which compare nothing) before a long backtracking, a
    // set of 4 MB read (once, and then looked up at every start), a frontier's likewise, and
    // long runs of a repeated item, counted many bytes at a time.
    const std::string longSet (4 << 20, 'b');
    const int questionsForLongSet = (4 << 20) / (int) LuaPatternMatcher::bytesPerStep / (int) LuaPatternMatcher::stepsBetweenQuestions;
    // From every start of 2,000 bytes, a run to the end: 2,001,000 steps.
    const std::string longRuns (2000, 'a');
    const int questionsForLongRuns = 2001000 / (int) LuaPatternMatcher::stepsBetweenQuestions;
    struct Case
    {
        std::string subject, pattern;
        int fewestQuestions;
        bool matches;
    };
    const Case cases[] = {
        { std::string (64, 'c') + std::string (100, 'a'), "a-a-a-c()%1", 1000, false },
        { std::string (200, 'a'), "[" + longSet + "]x", questionsForLongSet, false },
        { std::string (200, 'a'), "[^" + longSet + "]x", questionsForLongSet, false },
        { std::string (200, 'a'), "%f[" + longSet + "]x", questionsForLongSet, false },
        { longRuns, "[^b]*", questionsForLongRuns, true },
        { longRuns, "%a*", questionsForLongRuns, true },
        { longRuns, ".*", questionsForLongRuns, true },
        { longRuns, "a*", questionsForLongRuns, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pattern.substr (0, 16));
        int questions = 0;
        LuaPatternMatcher matcher (c.subject, c.pattern, [&] { return ++questions < 0; });
        for (const char* at = matcher.subjectBegin(); at <= matcher.subjectEnd(); ++at)
            EXPECT_EQ (matcher.matchAt (at, c.pattern.data()) != nullptr, c.matches);
        EXPECT_GE (questions, c.fewestQuestions);
    }
}

TEST (LuaPatternMatcher, AsksTheStopQuestionWhileItBacktracks)
{
    // From one start, a few million steps: asked many times, yet over in a moment.
    const std::string subject (3000, 'a');
    const std::string_view pattern = ".-.-b";
    int questions = 0;
    LuaPatternMatcher patient (subject, pattern, [&] { return ++questions < 0; });
    EXPECT_EQ (patient.matchAt (subject.data(), pattern.data()), nullptr);
    EXPECT_GT (questions, 1000);

    // Said stop, the match ends at the first question.
    questions = 0;
    LuaPatternMatcher stopped (subject, pattern, [&] { return ++questions > 0; });
    EXPECT_THROW (stopped.matchAt (subject.data(), pattern.data()), LuaPatternMatcher::Stopped);
    EXPECT_EQ (questions, 1);
}
} // namespace
