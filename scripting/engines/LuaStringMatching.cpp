/*
 * A backtracking matcher for Lua patterns that takes the place of find, match, gmatch and gsub in
 * the script's string table, and calls a host check as its work adds up, so that a long search
 * does not run on without one. The Lua-facing functions turn their arguments into a MatchState,
 * then try match at one subject position after another. match walks the pattern and calls itself
 * through the helpers for captures and repetitions, which undo their changes to the state when the
 * rest fails. The captures left in the state after a success become Lua values or replacement
 * text. The state points into Lua's own strings, so both must stay reachable while it is in use.
 */
#include "scripting/engines/LuaStringMatching.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

namespace
{
// The size of the capture array: startCapture raises before a 33rd capture could be written past
// its end.
constexpr int maximumCaptures = 32;
// Bounds the C++ stack taken by nested calls of match: the 201st nested call raises an error
// instead.
constexpr int deepestRecursion = 200;
// Work between two checks: a check reads the clock, a step is a character or two compared.
constexpr long stepsBetweenChecks = 20000;
constexpr char escape = '%';
constexpr const char* specials = "^$*+?.([%-";
// Both marks are negative, so no real capture length, which is zero or more, can be mistaken for
// them.
constexpr ptrdiff_t unfinishedCapture = -1;
constexpr ptrdiff_t positionCapture = -2;

// Goes through unsigned char because the <cctype> functions accept 0 to 255 or EOF: a plain char
// may be negative for bytes from 128 up. It also makes ranges compare bytes as unsigned.
int byteAt (const char* p) { return (unsigned char) *p; }

// What one search shares among the helpers. Whoever starts a new attempt sets level back to 0;
// untilCheck runs on across attempts, so many short failed ones still reach a check.
struct MatchState
{
    const char* subjectStart;
    const char* subjectEnd;
    const char* patternEnd;
    lua_State* L;
    LuaStringMatching::Check check;
    long untilCheck = stepsBetweenChecks;
    int depthLeft = deepestRecursion;
    int level = 0; // captures opened, finished or not
    // An entry counts only below level; length is the capture's byte count or one of the two
    // negative marks.
    struct
    {
        const char* start;
        ptrdiff_t length;
    } capture[maximumCaptures];

    MatchState (lua_State* state, LuaStringMatching::Check c, const char* s, size_t sLength, const char* p, size_t pLength)
        : subjectStart (s), subjectEnd (s + sLength), patternEnd (p + pLength), L (state), check (c)
    {
    }

    void spend (long steps)
    {
        // The count starts afresh before the check is called, and any excess is dropped: with 5
        // steps left, spending 30000 makes one check, and the next comes after another 20000.
        if ((untilCheck -= steps) <= 0)
        {
            untilCheck = stepsBetweenChecks;
            check (L, nullptr);
        }
    }
};

const char* match (MatchState& ms, const char* s, const char* p);

int checkCapture (MatchState& ms, int l)
{
    // Takes the digit as a character: '1' becomes index 0, and '0' becomes -1, which is refused as
    // "%0". A capture still open is refused too, as in "(a%1)", since it has no length yet.
    l -= '1';
    if (l < 0 || l >= ms.level || ms.capture[l].length == unfinishedCapture)
        return luaL_error (ms.L, "invalid capture index %%%d", l + 1);
    // Reached for a finished capture or a position capture; luaL_error does not return.
    return l;
}

int captureToClose (MatchState& ms)
{
    // The innermost open capture is the last one opened: in "((a)b)" the first ')' closes index 1
    // and the second index 0. Position captures carry another mark and are passed over.
    for (int level = ms.level - 1; level >= 0; --level)
        if (ms.capture[level].length == unfinishedCapture)
            return level;
    return luaL_error (ms.L, "invalid pattern capture");
}

// Returns the place just after one pattern item, where a suffix such as '*' may stand: 2 bytes on
// for "%a", 5 for "[a-z]", 1 for a plain character. Malformed items are raised here, so the
// functions that test a character need not look for them.
const char* classEnd (MatchState& ms, const char* p)
{
    switch (*p++)
    {
        case escape:
            if (p == ms.patternEnd)
                luaL_error (ms.L, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[':
            if (*p == '^')
                ++p;
            // The first character is taken before ']' is looked for, so a ']' right after "[" or
            // "[^" belongs to the set: "[]]" is a set holding just ']'.
            do
            {
                if (p == ms.patternEnd)
                    luaL_error (ms.L, "malformed pattern (missing ']')");
                if (*(p++) == escape && p < ms.patternEnd)
                    ++p; // an escaped character, such as "%]"
            } while (*p != ']');
            return p + 1;
        default: return p;
    }
}

// cl is the letter after '%'. The test is chosen by its lower case and turned round for upper
// case: '7' passes 'd' and fails 'D'. Anything that is not a class letter stands for itself, so
// "%." matches a dot.
bool matchClass (int c, int cl)
{
    bool result;
    switch (std::tolower (cl))
    {
        case 'a': result = std::isalpha (c); break;
        case 'c': result = std::iscntrl (c); break;
        case 'd': result = std::isdigit (c); break;
        case 'g': result = std::isgraph (c); break;
        case 'l': result = std::islower (c); break;
        case 'p': result = std::ispunct (c); break;
        case 's': result = std::isspace (c); break;
        case 'u': result = std::isupper (c); break;
        case 'w': result = std::isalnum (c); break;
        case 'x': result = std::isxdigit (c); break;
        case 'z': result = c == 0; break; // kept by Lua for old scripts
        default: return cl == c;
    }
    return std::isupper (cl) ? ! result : result;
}

// p points at the '[' of a set, setEnd at its ']'.
bool matchBracketClass (int c, const char* p, const char* setEnd)
{
    bool inSet = true;
    if (*(p + 1) == '^')
    {
        // inSet is the answer for a character found in the list, so '^' turns both outcomes round.
        inSet = false;
        ++p;
    }
    while (++p < setEnd)
    {
        if (*p == escape)
        {
            ++p;
            if (matchClass (c, byteAt (p)))
                return inSet;
        }
        else if (*(p + 1) == '-' && p + 2 < setEnd)
        {
            // A range needs an end before the ']': in "[a-z]" p moves from 'a' to 'z' and the
            // bounds are read at p - 2 and p. In "[a-]" the '-' comes last, so both characters are
            // taken literally.
            p += 2;
            if (byteAt (p - 2) <= c && c <= byteAt (p))
                return inSet;
        }
        else if (byteAt (p) == c)
            return inSet;
    }
    return ! inSet;
}

bool singleMatch (MatchState& ms, const char* s, const char* p, const char* classEndPointer)
{
    // Must come before the read: at the end of the subject no item matches, not even '.', though a
    // zero byte could be read there.
    if (s >= ms.subjectEnd)
        return false;
    const int c = byteAt (s);
    switch (*p)
    {
        case '.': return true;
        case escape: return matchClass (c, byteAt (p + 1));
        case '[': return matchBracketClass (c, p, classEndPointer - 1);
        default: return byteAt (p) == c;
    }
}

// p points at the two delimiters after "%b". Returns the place after the closing one that brings
// the depth to 0: "(a(b)c)d" with "%b()" ends before 'd'.
const char* matchBalance (MatchState& ms, const char* s, const char* p)
{
    if (p >= ms.patternEnd - 1)
        luaL_error (ms.L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms.subjectEnd || *s != *p)
        return nullptr;
    const char open = *p, close = *(p + 1);
    const char* from = s;
    int depth = 1;
    while (++s < ms.subjectEnd)
    {
        // The closing delimiter is tested first, so when both are the same, as in "%b||", the next
        // one ends the match instead of nesting deeper.
        if (*s == close)
        {
            if (--depth == 0)
            {
                ms.spend (s - from);
                return s + 1;
            }
        }
        else if (*s == open)
            ++depth;
    }
    ms.spend (s - from);
    return nullptr;
}

// Counts the longest run of the item first, then gives characters back one at a time: for "a*ab"
// on "aaab", i goes to 3, the rest fails there, and i = 2 lets "ab" match. Tries i = 0 last.
const char* maxExpand (MatchState& ms, const char* s, const char* p, const char* ep)
{
    ptrdiff_t i = 0;
    while (singleMatch (ms, s + i, p, ep))
        ++i;
    ms.spend (i);
    for (; i >= 0; --i) // the most repetitions that let the rest match
        if (const char* result = match (ms, s + i, ep + 1))
            return result;
    return nullptr;
}

// The opposite order of maxExpand: the rest is tried first and one more character is taken only
// when it fails, which gives the shortest run.
const char* minExpand (MatchState& ms, const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        if (const char* result = match (ms, s, ep + 1))
            return result;
        if (! singleMatch (ms, s, p, ep))
            return nullptr;
        ++s;
    }
}

// Opens a capture and matches the rest of the pattern with it in place. When the rest fails the
// level goes back, so another way tried by a caller doesn't see this capture.
const char* startCapture (MatchState& ms, const char* s, const char* p, ptrdiff_t what)
{
    if (ms.level >= maximumCaptures)
        luaL_error (ms.L, "too many captures");
    ms.capture[ms.level].start = s;
    ms.capture[ms.level].length = what;
    ++ms.level;
    const char* result = match (ms, s, p);
    if (result == nullptr)
        --ms.level;
    return result;
}

// Closes the innermost open capture for the rest of the pattern, and opens it again on failure,
// since a caller backtracking may close it at another place: "(a*)a" on "aa" closes it at length
// 2, then at length 1.
const char* endCapture (MatchState& ms, const char* s, const char* p)
{
    const int l = captureToClose (ms);
    ms.capture[l].length = s - ms.capture[l].start;
    const char* result = match (ms, s, p);
    if (result == nullptr)
        ms.capture[l].length = unfinishedCapture;
    return result;
}

const char* matchCapture (MatchState& ms, const char* s, int l)
{
    l = checkCapture (ms, l);
    const auto length = (size_t) ms.capture[l].length;
    ms.spend ((long) length);
    // The room left is compared before memcmp reads the subject. A position capture's mark turns
    // into a huge size_t here, so a reference back to one finds no match.
    if ((size_t) (ms.subjectEnd - s) >= length && std::memcmp (ms.capture[l].start, s, length) == 0)
        return s + length;
    return nullptr;
}

// The end of the match of pattern p at subject position s, or null.
const char* match (MatchState& ms, const char* s, const char* p)
{
    if (ms.depthLeft-- == 0)
        luaL_error (ms.L, "pattern too complex");
    // Counting each call covers backtracking, where the same few characters are tried again many
    // times over.
    ms.spend (1);
    for (;;) // each `continue` goes on with the rest of the pattern, as a tail call would
    {
        if (p == ms.patternEnd)
            break;
        switch (*p)
        {
            case '(':
                // "()" records a place and takes no text, so it is stored finished and its ')' is
                // skipped with it. The helper matches the whole rest of the pattern, so its result
                // is final here.
                s = *(p + 1) == ')' ? startCapture (ms, s, p + 2, positionCapture) : startCapture (ms, s, p + 1, unfinishedCapture);
                break;
            case ')': s = endCapture (ms, s, p + 1); break;
            case '$':
                // '$' is an anchor only as the last character of the pattern; elsewhere it is
                // matched as itself.
                if (p + 1 != ms.patternEnd)
                    goto patternClass;
                s = s == ms.subjectEnd ? s : nullptr;
                break;
            case escape:
                switch (*(p + 1))
                {
                    case 'b':
                        s = matchBalance (ms, s, p + 2);
                        if (s != nullptr)
                        {
                            // Skips "%b" and its two delimiters.
                            p += 4;
                            continue;
                        }
                        break;
                    case 'f':
                    {
                        p += 2;
                        if (*p != '[')
                            luaL_error (ms.L, "missing '[' after '%%f' in pattern");
                        const char* ep = classEnd (ms, p);
                        const char previous = s == ms.subjectStart ? '\0' : *(s - 1);
                        // Matches the empty place between a character outside the set and one
                        // inside it. Both ends of the subject count as a zero byte: at the start
                        // by the choice above, at the end by the zero Lua keeps after a string. So
                        // "%f[%W]" matches at the end of "ab".
                        if (! matchBracketClass ((unsigned char) previous, p, ep - 1) && matchBracketClass (byteAt (s), p, ep - 1))
                        {
                            p = ep;
                            continue;
                        }
                        s = nullptr;
                        break;
                    }
                    case '0': case '1': case '2': case '3': case '4':
                    case '5': case '6': case '7': case '8': case '9':
                        s = matchCapture (ms, s, byteAt (p + 1));
                        if (s != nullptr)
                        {
                            p += 2;
                            continue;
                        }
                        break;
                    default: goto patternClass;
                }
                break;
            default:
            patternClass:
            {
                // ep may be the end of the pattern; the zero byte Lua keeps there then reads as no
                // suffix.
                const char* ep = classEnd (ms, p); // its suffix, if any
                if (! singleMatch (ms, s, p, ep))
                {
                    // '+' is not in this list: it needs one match at least, so the item's failure
                    // is the failure of the whole.
                    if (*ep == '*' || *ep == '?' || *ep == '-')
                    {
                        p = ep + 1; // none is enough
                        continue;
                    }
                    s = nullptr;
                    break;
                }
                switch (*ep)
                {
                    case '?':
                        // Tries with the character taken first, then goes on without it, so '?'
                        // prefers the longer match.
                        if (const char* result = match (ms, s + 1, ep + 1))
                        {
                            s = result;
                            break;
                        }
                        p = ep + 1;
                        continue;
                    // The first character is matched already, so '+' is '*' from the next one on.
                    case '+': s = maxExpand (ms, s + 1, p, ep); break;
                    case '*': s = maxExpand (ms, s, p, ep); break;
                    case '-': s = minExpand (ms, s, p, ep); break;
                    default:
                        // An item without a suffix moves on in the same call, so a long literal
                        // pattern uses up no depth.
                        ++s;
                        p = ep;
                        continue;
                }
                break;
            }
        }
        break;
    }
    // Gives the level back on return, so the limit is on nesting and not on the number of calls.
    ++ms.depthLeft;
    return s;
}

// A plain search, counted like the matcher: a long needle met often costs as much as a pattern.
const char* findPlain (MatchState& ms, const char* s, size_t sLength, const char* needle, size_t needleLength)
{
    // An empty needle is found at once, which also keeps the decrement below from wrapping round.
    if (needleLength == 0)
        return s;
    if (needleLength > sLength)
        return nullptr;
    --needleLength; // its first byte is found by memchr
    // Now the number of places where the needle could start: 10 bytes and a needle of 3 leave 8.
    // memchr thus never offers a candidate whose comparison would run past the subject.
    sLength -= needleLength;
    while (sLength > 0)
    {
        const auto* candidate = static_cast<const char*> (std::memchr (s, *needle, sLength));
        if (candidate == nullptr)
            return nullptr;
        ms.spend ((long) needleLength + 1);
        if (std::memcmp (candidate + 1, needle + 1, needleLength) == 0)
            return candidate;
        sLength -= (size_t) (candidate + 1 - s);
        s = candidate + 1;
    }
    return nullptr;
}

// Gives capture i's text through `captured` and its length. Without captures, index 0 means the
// whole match from s to e. A position capture pushes its place, counted from 1, and returns the
// mark as a size_t, so callers must compare the length with positionCapture before using it.
size_t getOneCapture (MatchState& ms, int i, const char* s, const char* e, const char** captured)
{
    if (i >= ms.level)
    {
        if (i != 0)
            luaL_error (ms.L, "invalid capture index %%%d", i + 1);
        *captured = s;
        return (size_t) (e - s);
    }
    const auto length = ms.capture[i].length;
    *captured = ms.capture[i].start;
    if (length == unfinishedCapture)
        luaL_error (ms.L, "unfinished capture");
    else if (length == positionCapture)
        lua_pushinteger (ms.L, (ms.capture[i].start - ms.subjectStart) + 1);
    return (size_t) length;
}

void pushOneCapture (MatchState& ms, int i, const char* s, const char* e)
{
    const char* captured = nullptr;
    const auto length = getOneCapture (ms, i, s, e, &captured);
    if ((ptrdiff_t) length != positionCapture)
        lua_pushlstring (ms.L, captured, length); // a position is pushed already
}

int pushCaptures (MatchState& ms, const char* s, const char* e)
{
    // A null s asks for explicit captures alone: find passes it, as it has returned the bounds of
    // the match already, while the others want the whole match when the pattern has no captures.
    const int count = (ms.level == 0 && s != nullptr) ? 1 : ms.level;
    luaL_checkstack (ms.L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushOneCapture (ms, i, s, e);
    return count;
}

bool hasNoSpecials (const char* p, size_t length)
{
    size_t upTo = 0;
    do
    {
        // strpbrk stops at a zero byte, so each stretch between zeros is searched in turn.
        if (std::strpbrk (p + upTo, specials) != nullptr)
            return false;
        upTo += std::strlen (p + upTo) + 1; // a pattern may hold zero bytes
    } while (upTo <= length);
    return true;
}

// A position given to a function, counted from 1 or, when negative, from the end.
size_t startOffset (lua_Integer position, size_t length)
{
    if (position > 0)
        return (size_t) position - 1;
    if (position == 0 || position < -(lua_Integer) length)
        return 0;
    // The unsigned sum wraps round to the right offset: -2 in a string of 5 gives 3, the fourth
    // character. Positions before the start have become 0 above.
    return length + (size_t) position;
}

// Reads the check from upvalue 1 of the running C function, so it holds for the functions install
// sets up, and not for a function with other upvalues.
LuaStringMatching::Check checkOf (lua_State* L) { return *static_cast<LuaStringMatching::Check*> (lua_touserdata (L, lua_upvalueindex (1))); }

int findOrMatch (lua_State* L, bool find)
{
    size_t sLength = 0, pLength = 0;
    const char* s = luaL_checklstring (L, 1, &sLength);
    const char* p = luaL_checklstring (L, 2, &pLength);
    const size_t init = startOffset (luaL_optinteger (L, 3, 1), sLength);
    // An offset equal to the length is allowed: an empty match can still be found at the very end.
    if (init > sLength)
    {
        luaL_pushfail (L);
        return 1;
    }
    MatchState ms (L, checkOf (L), s, sLength, p, pLength);
    // A pattern without special characters means the same as its plain text, so find takes the
    // cheaper search for it even when the script didn't ask for one.
    if (find && (lua_toboolean (L, 4) || hasNoSpecials (p, pLength)))
    {
        if (const char* found = findPlain (ms, s + init, sLength - init, p, pLength))
        {
            // The offset is counted from 0 and the script's positions from 1, with the last one
            // included: "ll" in "hello" is at offset 2 and gives 3 and 4.
            lua_pushinteger (L, (found - s) + 1);
            lua_pushinteger (L, (lua_Integer) ((size_t) (found - s) + pLength));
            return 2;
        }
        luaL_pushfail (L);
        return 1;
    }

    const bool anchored = *p == '^';
    if (anchored)
        ++p;
    const char* from = s + init;
    // The body also runs with `from` at the end of the subject, where a pattern such as "$" or
    // "a*" can match; the loop stops after that, or after one attempt when anchored.
    do
    {
        ms.level = 0;
        if (const char* end = match (ms, from, p))
        {
            if (! find)
                return pushCaptures (ms, from, end);
            lua_pushinteger (L, (from - s) + 1);
            lua_pushinteger (L, end - s);
            return pushCaptures (ms, nullptr, nullptr) + 2;
        }
    } while (from++ < ms.subjectEnd && ! anchored);
    luaL_pushfail (L);
    return 1;
}

int find (lua_State* L) { return findOrMatch (L, true); }
int matchFunction (lua_State* L) { return findOrMatch (L, false); }

// What a gmatch iterator keeps between calls, in a userdata that is its closure's upvalue 4. The
// MatchState in it lives on too, so its step count adds up over the whole iteration.
struct GmatchState
{
    const char* next;
    const char* pattern;
    const char* lastMatch;
    MatchState ms;
};

int gmatchStep (lua_State* L)
{
    auto* gm = static_cast<GmatchState*> (lua_touserdata (L, lua_upvalueindex (4)));
    // The iterator may be called from another coroutine than the one that made it, and values and
    // errors must go to the caller's stack.
    gm->ms.L = L;
    for (const char* from = gm->next; from <= gm->ms.subjectEnd; ++from)
    {
        gm->ms.level = 0;
        const char* end = match (gm->ms, from, gm->pattern);
        // An empty match where the last one ended is passed over: "%a*" on "abc" gives "abc" and
        // then nothing, not an empty string as well. A '^' is not taken as an anchor here; match
        // reads it as a plain character.
        if (end != nullptr && end != gm->lastMatch)
        {
            gm->next = gm->lastMatch = end;
            return pushCaptures (gm->ms, from, end);
        }
    }
    // No results means nil for a generic for, which ends the loop.
    return 0;
}

int gmatch (lua_State* L)
{
    size_t sLength = 0, pLength = 0;
    const char* s = luaL_checklstring (L, 1, &sLength);
    const char* p = luaL_checklstring (L, 2, &pLength);
    size_t init = startOffset (luaL_optinteger (L, 3, 1), sLength);
    // One past the end makes the first step's loop condition false, so the iterator gives nothing;
    // a huge position added to the pointer as it is would leave the string.
    if (init > sLength)
        init = sLength + 1; // past the end, without overflowing
    lua_settop (L, 2); // the iterator keeps both strings alive
    lua_pushvalue (L, lua_upvalueindex (1));
    // Puts the check below the subject and the pattern; with the state on top, these become the
    // iterator's upvalues 1 to 4 in that order.
    lua_insert (L, 1);
    auto* gm = static_cast<GmatchState*> (lua_newuserdatauv (L, sizeof (GmatchState), 0));
    new (gm) GmatchState { s + init, p, nullptr, MatchState (L, checkOf (L), s, sLength, p, pLength) };
    lua_pushcclosure (L, gmatchStep, 4);
    return 1;
}

void addReplacementText (MatchState& ms, luaL_Buffer& b, const char* s, const char* e)
{
    size_t length = 0;
    // A number given as the replacement is turned into a string in its stack slot here, so the
    // pointer stays valid while argument 3 is there.
    const char* text = lua_tolstring (ms.L, 3, &length);
    ms.spend ((long) length);
    while (const auto* p = static_cast<const char*> (std::memchr (text, escape, length)))
    {
        luaL_addlstring (&b, text, (size_t) (p - text));
        ++p;
        // "%%" gives one '%', "%0" the whole match, and "%1" to "%9" a capture; "%1" is the whole
        // match too when the pattern has no captures. A '%' at the end meets the string's closing
        // zero byte and raises the error below.
        if (*p == escape)
            luaL_addchar (&b, *p);
        else if (*p == '0')
            luaL_addlstring (&b, s, (size_t) (e - s));
        else if (std::isdigit (byteAt (p)))
        {
            const char* captured = nullptr;
            const auto captureLength = getOneCapture (ms, *p - '1', s, e, &captured);
            if ((ptrdiff_t) captureLength == positionCapture)
                luaL_addvalue (&b);
            else
                luaL_addlstring (&b, captured, captureLength);
        }
        else
            luaL_error (ms.L, "invalid use of '%c' in replacement string", escape);
        length -= (size_t) (p + 1 - text);
        text = p + 1;
    }
    luaL_addlstring (&b, text, length);
}

// True when the match was replaced by something else than itself.
bool addReplacement (MatchState& ms, luaL_Buffer& b, const char* s, const char* e, int replacementType)
{
    lua_State* L = ms.L;
    switch (replacementType)
    {
        case LUA_TFUNCTION:
        {
            lua_pushvalue (L, 3);
            const int count = pushCaptures (ms, s, e);
            lua_call (L, count, 1);
            break;
        }
        case LUA_TTABLE:
            // The key is the first capture, or the whole match when there is none.
            pushOneCapture (ms, 0, s, e);
            lua_gettable (L, 3);
            break;
        default: addReplacementText (ms, b, s, e); return true;
    }
    if (! lua_toboolean (L, -1))
    {
        // The result must go before text is added: the buffer may keep a value of its own on the
        // stack and expects it on top.
        lua_pop (L, 1);
        luaL_addlstring (&b, s, (size_t) (e - s)); // nil or false keep the match
        return false;
    }
    if (! lua_isstring (L, -1))
        luaL_error (L, "invalid replacement value (a %s)", luaL_typename (L, -1));
    luaL_addvalue (&b);
    return true;
}

int gsub (lua_State* L)
{
    size_t sLength = 0, pLength = 0;
    const char* s = luaL_checklstring (L, 1, &sLength);
    const char* p = luaL_checklstring (L, 2, &pLength);
    const int replacementType = lua_type (L, 3);
    // The default is the most matches there can be, an empty one before each character and one at
    // the end: "abc" with an empty pattern gives 4.
    const lua_Integer maximumReplacements = luaL_optinteger (L, 4, (lua_Integer) sLength + 1);
    luaL_argexpected (L, replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING || replacementType == LUA_TFUNCTION
                             || replacementType == LUA_TTABLE,
                      3, "string/function/table");
    const auto check = checkOf (L);
    luaL_Buffer b;
    luaL_buffinit (L, &b);
    const bool anchored = *p == '^';
    if (anchored)
    {
        ++p;
        // Shortened along with the moved start, so that the pattern's end stays where it was.
        --pLength;
    }
    MatchState ms (L, check, s, sLength, p, pLength);
    const char* lastMatch = nullptr;
    lua_Integer replacements = 0;
    bool changed = false;
    while (replacements < maximumReplacements)
    {
        ms.level = 0;
        const char* end = match (ms, s, p);
        // Without the second test an empty match would be replaced again at the same place. With
        // it, one character is copied and the search moves on: "abc" with an empty pattern and "-"
        // gives "-a-b-c-".
        if (end != nullptr && end != lastMatch)
        {
            ++replacements;
            changed = addReplacement (ms, b, s, end, replacementType) || changed;
            s = lastMatch = end;
        }
        else if (s < ms.subjectEnd)
            luaL_addchar (&b, *s++);
        else
            break;
        if (anchored)
            break;
    }
    // When nothing was replaced, or each replacement kept its match, the subject itself is
    // returned and the buffer's copy is left unused.
    if (! changed)
        lua_pushvalue (L, 1);
    else
    {
        luaL_addlstring (&b, s, (size_t) (ms.subjectEnd - s));
        luaL_pushresult (&b);
    }
    lua_pushinteger (L, replacements);
    return 2;
}
} // namespace

namespace LuaStringMatching
{
// Needs the string library opened first; without a `string` table nothing is installed. The
// functions are set in the existing table, so method calls such as s:find(p) reach them as well
// while strings' __index is that table.
void install (lua_State* L, Check check)
{
    lua_getglobal (L, "string");
    if (lua_istable (L, -1))
    {
        const luaL_Reg functions[] = { { "find", find }, { "match", matchFunction }, { "gmatch", gmatch }, { "gsub", gsub }, { nullptr, nullptr } };
        *static_cast<Check*> (lua_newuserdatauv (L, sizeof (Check), 0)) = check;
        // Takes the userdata on top as the one upvalue shared by the four functions, and pops it,
        // leaving the table for the pop below.
        luaL_setfuncs (L, functions, 1);
    }
    lua_pop (L, 1);
}
} // namespace LuaStringMatching
