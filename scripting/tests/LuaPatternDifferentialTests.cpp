// The studio's find, match, gmatch and gsub against Lua's own, kept before the studio's replace
// them in the same state, over patterns from a small grammar (classes, sets, anchors,
// repetitions, captures, back-references, %b, %f, escapes, malformed ends) on subjects with
// zeros and high bytes, and over sets of every form on subjects of the bytes they name: the same
// results and the same errors. Seeded: a failure names its case.

#include "scripting/engines/LuaPatternMatcher.h"
#include "scripting/engines/LuaStringPatterns.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace
{
// Runs one call on both sides: `compare(name, subject, pattern, init, replacement, count)`
// gives the studio's outcome and Lua's, each as one text ("error: message" for an error).
constexpr const char* harness = R"lua(
local own = { find = string.find, match = string.match, gmatch = string.gmatch, gsub = string.gsub }
local function shown(ok, ...)
  local t = table.pack(...)
  if not ok then return 'error: ' .. tostring(t[1]) end
  for i = 1, t.n do t[i] = (math.type(t[i]) or type(t[i])) .. ':' .. tostring(t[i]) end
  return table.concat(t, '|', 1, t.n)
end
local function call(f, name, s, p, init, r, n)
  if name == 'gmatch' then
    local found, it = {}, f.gmatch(s, p, init)
    for _ = 1, #s + 2 do
      local t = table.pack(it())
      if t[1] == nil then break end
      found[#found + 1] = shown(true, table.unpack(t, 1, t.n))
    end
    return table.concat(found, ' / ')
  end
  if name == 'gsub' then return f.gsub(s, p, r, n) end
  return f[name](s, p, init, n)
end
return function(name, s, p, init, r, n)
  local studio = { find = string.find, match = string.match, gmatch = string.gmatch, gsub = string.gsub }
  return shown(pcall(call, studio, name, s, p, init, r, n)), shown(pcall(call, own, name, s, p, init, r, n))
end
)lua";

// Builds the cases from one seed, each drawn from the same small alphabet so that classes,
// ranges, balances and back-references meet their characters.
class CaseMaker
{
public:
    explicit CaseMaker (unsigned seed) : random (seed) {}

    std::string subject()
    {
        std::string s;
        for (int i = below (11); i > 0; --i)
            s += subjectCharacter();
        return s;
    }

    // Half of them built to follow a stretch of the subject, so that they often match.
    std::string pattern (const std::string& subject)
    {
        std::string p = chance (20) ? "^" : "";
        p += chance (50) ? sequence (0) : following (subject);
        if (chance (15))
            p += "$";
        if (chance (5) && ! p.empty()) // cut short: a malformed end
            p.resize ((size_t) below ((int) p.size()));
        else if (chance (3))
            p += pick ({ "%", "[", "(", ")", "%b", "%f", "%fa", "%5" });
        return p;
    }

    // A subject for the sets: short and of every kind of byte a set may hold, or now and then
    // long runs of a few of them, runs longer than the matcher counts between its questions.
    std::string setSubject()
    {
        std::string s;
        if (chance (8))
        {
            const std::string few { setSubjectCharacter(), setSubjectCharacter(), setSubjectCharacter() };
            for (int i = 1000 + below (1000); i > 0; --i)
                s += few[(size_t) (chance (97) ? 0 : below (3))];
            return s;
        }
        for (int i = below (13); i > 0; --i)
            s += setSubjectCharacter();
        return s;
    }

    // Sets of every form, alone or repeated or as frontiers, among a few other items; over a long
    // subject one repeated set and perhaps a character after it, so that the cases stay quick.
    std::string setPattern (const std::string& subject)
    {
        std::string p = chance (15) ? "^" : "";
        if (subject.size() > 100)
            return p + anySet() + pick ({ "*", "+", "-", "*$", "+x", "-$" });
        for (int i = below (4); i >= 0; --i)
        {
            switch (below (10))
            {
                case 0: p += "%f" + anySet(); break;
                case 1: p += single(); break;
                case 2: p += "(" + anySet() + pick ({ "*", "+", "-", "?", "" }) + ")"; break;
                default: p += anySet() + pick ({ "*", "+", "-", "?", "", "" }); break;
            }
        }
        if (chance (10))
            p += "$";
        return p;
    }

    int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); }
    bool chance (int percent) { return below (100) < percent; }
    const char* pick (std::initializer_list<const char*> choices) { return choices.begin()[below ((int) choices.size())]; }

private:
    char subjectCharacter()
    {
        static constexpr char characters[] = { 'a', 'b', 'c', 'a', 'b', 'A', '1', ' ', '(', ')', '-', '%', '.', ']', '^', '\0', '\x80', '\xff' };
        return characters[below ((int) sizeof (characters))];
    }

    // A character that stands for itself inside a set.
    char setCharacter()
    {
        const char c = subjectCharacter();
        return c == '%' || c == ']' ? 'a' : c;
    }

    // A character as it stands in a pattern: specials escaped.
    static std::string literal (char c) { return std::string (std::string_view ("^$*+?.([%-]").find (c) != std::string_view::npos ? "%" : "") + c; }
    std::string literal() { return literal (subjectCharacter()); }
    static std::string inSet (char c) { return std::string (std::ispunct ((unsigned char) c) ? "%" : "") + c; }

    // An item that matches `c`: itself, any character, a class or a complemented class that
    // holds it, a range or a set that holds it, a complemented set that does not hold it.
    std::string holding (char c)
    {
        const auto u = (unsigned char) c;
        const std::pair<char, bool> classes[] = { { 'a', std::isalpha (u) }, { 'd', std::isdigit (u) }, { 'l', std::islower (u) },
                                                   { 's', std::isspace (u) }, { 'u', std::isupper (u) }, { 'w', std::isalnum (u) },
                                                   { 'x', std::isxdigit (u) }, { 'p', std::ispunct (u) }, { 'c', std::iscntrl (u) },
                                                   { 'g', std::isgraph (u) }, { 'z', u == 0 } };
        const char other = subjectCharacter();
        switch (below (6))
        {
            case 0: return literal (c);
            case 1: return ".";
            case 2:
            {
                const auto& [letter, holds] = classes[below ((int) std::size (classes))];
                return std::string ("%") + (char) (holds ? letter : std::toupper (letter));
            }
            case 3:
            {
                // The range may end at the character itself, on either side.
                const char low = chance (50) ? c : std::min (c, other, [] (char a, char b) { return (unsigned char) a < (unsigned char) b; });
                const char high = chance (50) ? c : std::max (c, subjectCharacter(), [] (char a, char b) { return (unsigned char) a < (unsigned char) b; });
                if (std::string_view ("%]^").find (low) != std::string_view::npos || std::string_view ("%]").find (high) != std::string_view::npos)
                    return "[" + inSet (c) + "]";
                return std::string ("[") + low + "-" + high + "]";
            }
            case 4: return "[" + inSet (other) + inSet (c) + "]";
            default: return other == c ? "." : "[^" + inSet (other) + "]";
        }
    }

    // Items that match a stretch of the subject, one per character (or a balance from there),
    // some repeated, some captured, with other items of the grammar between them.
    std::string following (const std::string& subject)
    {
        std::string p;
        int open = 0;
        for (size_t at = (size_t) below ((int) subject.size() + 1), left = (size_t) below (7); at < subject.size() && left > 0; ++at, --left)
        {
            if (open < 2 && chance (15))
                p += "(", ++open;
            if (chance (10)) // a balance that opens here, often closed by the same character
                p += std::string ("%b") + subject[at] + (chance (50) ? subject[at] : subjectCharacter());
            else
                p += holding (subject[at]) + (chance (25) ? pick ({ "*", "+", "-", "?" }) : "");
            if (open > 0 && chance (30))
                p += ")", --open;
            if (chance (15))
                p += item (2);
        }
        return p + std::string ((size_t) open, ')');
    }

    char setSubjectCharacter()
    {
        static constexpr char characters[] = { 'a', 'b', 'z', 'A', 'Z', '0', '9', '_', ' ', '\n', '-', ']', '[', '^', '%', '.',
                                               '(', '\0', '\x7f', '\x80', '\xc0', '\xff' };
        return characters[below ((int) sizeof (characters))];
    }

    // One byte inside a set, standing for itself or, for a '%', taking the next as a class or
    // an escape (a ']' after it continues the set).
    std::string setByte()
    {
        const char c = setSubjectCharacter();
        return c == '%' ? std::string ("%") + pick ({ "a", "W", "]", "-", "%", "^", "[", "z" }) : std::string (1, c);
    }

    // What a set holds after its '[' and '^': ranges (reversed, of high bytes and of specials,
    // a class or an escape before a '-'), classes, escapes, single bytes; with a ']', a '-' or a
    // '^' first, a '-' last. Now and then never closed (Lua's "missing ']'").
    std::string anySet()
    {
        std::string s = chance (35) ? "[^" : "[";
        if (chance (15))
            s += pick ({ "]", "-", "^", "]-", "-]" });
        for (int i = below (4); i >= 0; --i)
        {
            switch (below (4))
            {
                case 0: s += setByte() + "-" + setByte(); break;
                case 1: s += std::string ("%") + pick ({ "a", "c", "d", "g", "l", "p", "s", "u", "w", "x", "z", "A", "C", "D", "G", "L", "P", "S", "U", "W", "X", "Z" }); break;
                default: s += setByte(); break;
            }
        }
        if (chance (12))
            s += "-";
        return chance (4) ? s : s + "]";
    }

    std::string set()
    {
        std::string s = "[";
        if (chance (30))
            s += "^";
        if (chance (8))
            s += "]";
        for (int i = 1 + below (3); i > 0; --i)
        {
            if (chance (35))
                s += std::string (1, setCharacter()) + "-" + pick ({ "a", "b", "c", "1", "A", "\xff" });
            else if (chance (40))
                s += std::string ("%") + pick ({ "a", "d", "l", "s", "u", "w", "x", "p", "c", "g", "z", "A", "W", "Z", "%", "]", "-" });
            else
                s += setCharacter();
        }
        if (chance (8))
            s += "-";
        return s + "]";
    }

    std::string single()
    {
        switch (below (4))
        {
            case 0: return literal();
            case 1: return ".";
            case 2: return std::string ("%") + pick ({ "a", "d", "l", "s", "u", "w", "x", "p", "c", "g", "z", "A", "D", "S", "W", "Z", "P" });
            default: return set();
        }
    }

    std::string item (int depth)
    {
        const int kind = below (100);
        if (kind < 60)
            return single() + (chance (40) ? pick ({ "*", "+", "-", "?" }) : "");
        if (kind < 68 && depth < 2)
            return "(" + sequence (depth + 1) + ")";
        if (kind < 72)
            return "()";
        if (kind < 78)
            return std::string ("%") + pick ({ "1", "1", "2", "3" });
        if (kind < 86)
        {
            const char open = subjectCharacter();
            return std::string ("%b") + open + (chance (25) ? open : subjectCharacter());
        }
        if (kind < 95)
            return "%f" + set();
        return pick ({ "$", "^", "-", "*" }); // not where they mean anything
    }

    std::string sequence (int depth)
    {
        std::string s;
        for (int i = below (depth == 0 ? 6 : 3); i >= 0; --i)
            s += item (depth);
        return s;
    }

    std::mt19937 random;
};

// Text for a failure message: bytes outside the printable range as escapes.
std::string escaped (const std::string& text)
{
    std::string shown;
    for (const unsigned char c : text)
        shown += (c >= 32 && c < 127) ? std::string (1, (char) c) : "\\x" + std::string (1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    return shown;
}

// A long subject (of long runs) as its start and its length.
std::string shortened (const std::string& text)
{
    constexpr size_t shown = 100;
    return text.size() <= shown ? escaped (text) : escaped (text.substr (0, shown)) + "... (" + std::to_string (text.size()) + " bytes)";
}

// Runs `caseCount` calls drawn from `seed`, each on the studio's functions and on Lua's own,
// the subject and pattern made by `subjectAndPattern`, and fails on the first ten that differ.
void expectAgreementOverCases (unsigned seed, int caseCount, const std::function<std::pair<std::string, std::string> (CaseMaker&)>& subjectAndPattern)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs (L);
    LuaStopQuestion::Question neverStop = [] (std::size_t) { return false; };
    ASSERT_EQ (luaL_dostring (L, harness), LUA_OK) << lua_tostring (L, -1);
    LuaStringPatterns::install (L, neverStop); // the harness has kept Lua's own already
    const int compare = lua_gettop (L);
    ASSERT_EQ (luaL_dostring (L, "return function(...) local t = table.pack(...) return (t[1] or '') .. '/' .. select('#', ...) end, "
                                 "{ a = 'T', b = false, ['('] = 1, [''] = 'E' }"),
               LUA_OK);
    const int replacingFunction = compare + 1, replacingTable = compare + 2;

    CaseMaker make (seed);
    int failures = 0;
    for (int index = 0; index < caseCount && failures < 10; ++index)
    {
        const char* name = make.pick ({ "find", "match", "gmatch", "gsub" });
        const auto [subject, pattern] = subjectAndPattern (make);
        lua_pushvalue (L, compare);
        lua_pushstring (L, name);
        lua_pushlstring (L, subject.data(), subject.size());
        lua_pushlstring (L, pattern.data(), pattern.size());
        std::string init = "nil", replacement = "nil", count = "nil";
        if (make.chance (60))
        {
            const lua_Integer position = make.chance (90) ? make.below ((int) subject.size() * 2 + 7) - (int) subject.size() - 3 : (make.chance (50) ? LUA_MININTEGER : (lua_Integer) 1 << 40);
            lua_pushinteger (L, position);
            init = std::to_string (position);
        }
        else
            lua_pushnil (L);
        switch (make.below (10))
        {
            case 0: lua_pushvalue (L, replacingFunction), replacement = "function"; break;
            case 1: lua_pushvalue (L, replacingTable), replacement = "table"; break;
            case 2: lua_pushinteger (L, 7), replacement = "7"; break;
            default:
            {
                std::string text;
                for (int i = make.below (4); i >= 0; --i)
                    text += make.pick ({ "x", "%0", "%1", "%2", "%%", "-", "\xff", make.chance (10) ? "%y" : "%1" });
                lua_pushlstring (L, text.data(), text.size());
                replacement = "'" + escaped (text) + "'";
            }
        }
        // find's fourth argument is its plain flag, gsub's its count of replacements.
        if (make.chance (25))
        {
            const int most = make.below (4) - 1;
            lua_pushinteger (L, most);
            count = std::to_string (most);
        }
        else
            lua_pushnil (L);

        ASSERT_EQ (lua_pcall (L, 6, 2, 0), LUA_OK) << lua_tostring (L, -1);
        size_t studioLength = 0, luaLength = 0;
        const char* studio = lua_tolstring (L, -2, &studioLength);
        const char* own = lua_tolstring (L, -1, &luaLength);
        const std::string studioResult (studio, studioLength), luaResult (own, luaLength);
        lua_pop (L, 2);
        if (studioResult == luaResult)
            continue;
        ++failures;
        // The call as a script would write it.
        const bool replacing = name == std::string_view ("gsub"), finding = name == std::string_view ("find");
        const std::string rest = replacing ? replacement + ", " + count : init + (finding ? ", " + count : "");
        ADD_FAILURE() << "case " << index << " of seed " << seed << ": string." << name << "('" << shortened (subject) << "', '" << escaped (pattern)
                      << "', " << rest << ")\n  studio: " << escaped (studioResult) << "\n  Lua:    " << escaped (luaResult);
    }
    lua_close (L);
}

TEST (LuaPatternFunctions, AgreeWithLuasOwnOverGeneratedPatterns)
{
    expectAgreementOverCases (20240611, 4000, [] (CaseMaker& make) {
        auto subject = make.subject();
        auto pattern = make.pattern (subject);
        return std::pair { std::move (subject), std::move (pattern) };
    });
}

TEST (LuaPatternFunctions, AgreeWithLuasOwnOverGeneratedSets)
{
    // Sets are read once into a table of bytes and long runs of one are counted in a tight loop:
    // every form of set Lua reads, under every repetition and in frontiers, over subjects of the
    // bytes they name and over long runs.
    expectAgreementOverCases (20261228, 4000, [] (CaseMaker& make) {
        auto subject = make.setSubject();
        auto pattern = make.setPattern (subject);
        return std::pair { std::move (subject), std::move (pattern) };
    });
}
} // namespace

namespace
{
TEST (LuaPatternFunctions, ReadTheirArgumentsAsLuasOwnDo)
{
    // Every form an argument may take, and arguments left out or given as nil: the same results
    // and the same errors, names and positions included.
    const char* const calls[] = {
        "S.find('a.c', '.')", "S.find('a.c', '.', 2)", "S.find('a.c', '.', 2.0)", "S.find('a.c', '.', '2')", "S.find('a.c', '.', ' 0x2 ')",
        "S.find('a.c', '.', 2.5)", "S.find('a.c', '.', '2.5')", "S.find('a.c', '.', 'x')", "S.find('a.c', '.', {})", "S.find('a.c', '.', nil, true)",
        "S.find('a.c', '.', 1, false)", "S.find('a.c', '.', 1, nil)", "S.find('a.c', '.', 1, 0)", "S.find('a.c', '.', 1, '')", "S.find('a.c', '.', -1, true)",
        "S.find(12.5, '.', 1, true)", "S.find(12.5, 2)", "S.find(125, 2.0)", "S.find('abc')", "S.find()", "S.find(nil, 'a')", "S.find('abc', {})",
        "S.find(true, 'a')", "S.find('abc', 'b', math.huge)", "S.find('abc', 'b', -math.huge)", "S.find('abc', 'b', 1 << 62, true)",
        "S.match('a.c', '.', '2')", "S.match('a.c', '%.', 2.0)", "S.match('a.c', '.', 2.5)", "S.match(12.5, '%.')", "S.match('abc')",
        "S.match('abc', 'b', nil)", "S.match('abc', 'b', false)",
    };
    lua_State* L = luaL_newstate();
    luaL_openlibs (L);
    ASSERT_EQ (luaL_dostring (L, "own = { find = string.find, match = string.match }"), LUA_OK);
    LuaStopQuestion::Question neverStop = [] (std::size_t) { return false; };
    LuaStringPatterns::install (L, neverStop);
    for (const auto* call : calls)
    {
        SCOPED_TRACE (call);
        const std::string chunk = std::string ("local function shown(ok, ...) local t = table.pack(...) if not ok then return 'error: ' .. tostring(t[1]) end "
                                               "for i = 1, t.n do t[i] = tostring(t[i]) end return table.concat(t, '|') end\n"
                                               "local function run(S) return shown(pcall(function() return ")
                                  + call + " end)) end\nreturn run(string), run(own)";
        ASSERT_EQ (luaL_dostring (L, chunk.c_str()), LUA_OK) << lua_tostring (L, -1);
        EXPECT_STREQ (lua_tostring (L, -2), lua_tostring (L, -1));
        lua_pop (L, 2);
    }
    lua_close (L);
}

TEST (LuaPatternFunctions, APlainFindFindsWhereASimpleSearchDoes)
{
    // The plain search looks for the first byte and compares the rest, until those comparisons
    // have cost more than the bytes passed, and then searches on another way: over subjects of
    // few letters, where the first byte stands nearly everywhere, both ways and the switch
    // between them are met. Seeded: a failure names its case.
    constexpr unsigned seed = 20261219;
    std::mt19937 random (seed);
    const auto below = [&random] (int bound) { return (int) (random() % (unsigned) bound); };
    for (int index = 0; index < 20000; ++index)
    {
        const std::string letters = below (2) == 0 ? std::string ("ab") : std::string ("aab\0", 4);
        std::string subject, text;
        for (int i = below (300); i > 0; --i)
            subject += letters[(size_t) below ((int) letters.size())];
        if (! subject.empty() && below (3) != 0)
        {
            const int start = below ((int) subject.size());
            text = subject.substr ((size_t) start, (size_t) below (16) + 1);
        }
        for (int i = below (3); i > 0; --i)
            text += letters[(size_t) below ((int) letters.size())];
        const auto* found = LuaPatternMatcher::findPlain (subject, text);
        const auto expected = std::string_view (subject).find (text);
        const auto at = found == nullptr ? std::string_view::npos : (size_t) (found - subject.data());
        ASSERT_EQ (at, expected) << "case " << index << " of seed " << seed << ": '" << escaped (subject) << "' find '" << escaped (text) << "'";
    }
}
} // namespace

namespace
{
TEST (LuaPatternFunctions, ClassesHoldTheCharactersLuasOwnDoEveryByte)
{
    // Every byte against every class, alone, in a set and in a negated set: what a generated
    // pattern meets only now and then.
    lua_State* L = luaL_newstate();
    luaL_openlibs (L);
    LuaStopQuestion::Question neverStop = [] (std::size_t) { return false; };
    ASSERT_EQ (luaL_dostring (L, "ownFind = string.find"), LUA_OK);
    LuaStringPatterns::install (L, neverStop);
    ASSERT_EQ (luaL_dostring (L, R"lua(
local differ = {}
for c = 0, 255 do
  local ch = string.char(c)
  for cls in ('acdglpsuwxzACDGLPSUWXZ.%'):gmatch('.') do
    for _, p in ipairs({ '%' .. cls, '[%' .. cls .. ']', '[^%' .. cls .. ']' }) do
      if (ownFind(ch, p) ~= nil) ~= (string.find(ch, p) ~= nil) then differ[#differ + 1] = c .. ' ' .. p end
    end
  end
end
return table.concat(differ, ', '))lua"),
               LUA_OK)
        << lua_tostring (L, -1);
    EXPECT_STREQ (lua_tostring (L, -1), "");
    lua_close (L);
}
} // namespace
