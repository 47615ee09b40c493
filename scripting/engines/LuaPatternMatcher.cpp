#include "scripting/engines/LuaPatternMatcher.h"

#include "scripting/engines/LuaPatternByteSet.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace
{
constexpr char escape = '%';
constexpr const char* specials = "^$*+?.([%-";
// Nested matching calls one pattern may make; deeper would exhaust the native stack.
constexpr int deepestMatch = 200;

// The character classes of the "C" locale, in which scripts always run (os.setlocale is
// withheld from them, and the framework puts back the locale it borrows): read from a table,
// where the library's functions would be two calls for every character a class is matched on.
enum CharacterClass : unsigned
{
    alpha = 1 << 0, control = 1 << 1, digit = 1 << 2, graphic = 1 << 3, lower = 1 << 4,
    punctuation = 1 << 5, space = 1 << 6, upper = 1 << 7, hexDigit = 1 << 8
};

constexpr std::array<unsigned, 256> classesOfCharacters()
{
    std::array<unsigned, 256> classes {};
    for (unsigned c = 0; c < 128; ++c)
    {
        unsigned& of = classes[c];
        const bool isUpper = c >= 'A' && c <= 'Z', isLower = c >= 'a' && c <= 'z', isDigit = c >= '0' && c <= '9';
        if (isUpper)
            of |= upper | alpha;
        if (isLower)
            of |= lower | alpha;
        if (isDigit)
            of |= digit;
        if (isDigit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            of |= hexDigit;
        if (c < 32 || c == 127)
            of |= control;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            of |= space;
        if (c > 32 && c < 127)
            of |= graphic;
        if (c > 32 && c < 127 && ! isUpper && ! isLower && ! isDigit)
            of |= punctuation;
    }
    return classes;
}

constexpr auto characterClasses = classesOfCharacters();

constexpr bool inClass (unsigned char c, unsigned char cls)
{
    const bool upperClass = cls >= 'A' && cls <= 'Z';
    unsigned wanted = 0;
    switch (upperClass ? cls + ('a' - 'A') : cls)
    {
        case 'a': wanted = alpha; break;
        case 'c': wanted = control; break;
        case 'd': wanted = digit; break;
        case 'g': wanted = graphic; break;
        case 'l': wanted = lower; break;
        case 'p': wanted = punctuation; break;
        case 's': wanted = space; break;
        case 'u': wanted = upper; break;
        case 'w': wanted = alpha | digit; break;
        case 'x': wanted = hexDigit; break;
        case 'z': return (c == 0) != upperClass; // undocumented, but Lua's library still knows it
        default: return cls == c;
    }
    return ((characterClasses[c] & wanted) != 0) != upperClass;
}

// The bytes of the item "%" followed by each byte: a class, or the byte itself.
constexpr auto classSets = [] {
    std::array<LuaPatternByteSet, 256> sets {};
    for (unsigned cls = 0; cls < 256; ++cls)
        for (unsigned c = 0; c < 256; ++c)
            if (inClass ((unsigned char) c, (unsigned char) cls))
                sets[cls].add ((unsigned char) c);
    return sets;
}();

// The bytes of the set from `p`, its '[', to `ec`, its ']', read as Lua reads a set at every
// byte it tests: a '^' after the '[' complements it, a '%' takes the next character as a class
// or as itself, and a '-' between two characters, not before the ']', is a range (empty when
// reversed). Every other character, a ']' first or a '-' first or last among them, is itself.
LuaPatternByteSet bytesOfSet (const char* p, const char* ec)
{
    LuaPatternByteSet bytes {};
    const bool complemented = *(p + 1) == '^';
    if (complemented)
        ++p;
    while (++p < ec)
    {
        if (*p == escape)
        {
            ++p;
            bytes.add (classSets[(unsigned char) *p]);
        }
        else if (*(p + 1) == '-' && p + 2 < ec)
        {
            p += 2;
            bytes.addRange ((unsigned char) *(p - 2), (unsigned char) *p);
        }
        else
            bytes.add ((unsigned char) *p);
    }
    if (complemented)
        bytes.complement();
    return bytes;
}
} // namespace

LuaPatternMatcher::LuaPatternMatcher (std::string_view subjectText, std::string_view patternText, std::function<bool()> askToStop)
    : subject (subjectText), pattern (patternText), shouldStop (std::move (askToStop))
{
}

bool LuaPatternMatcher::isPlain (std::string_view text)
{
    // A table of the specials: find_first_of would look through them for every character.
    static constexpr auto special = [] {
        std::array<bool, 256> is {};
        for (const char* c = specials; *c != 0; ++c)
            is[(unsigned char) *c] = true;
        return is;
    }();
    return std::none_of (text.begin(), text.end(), [] (char c) { return special[(unsigned char) c]; });
}

const char* LuaPatternMatcher::findPlainAfter (std::string_view in, std::string_view text, const char* miss)
{
    // As Lua looks: for the first byte with memchr, many bytes at a step, then the rest compared
    // where it stands. Those comparisons can cost the text's length at nearly every byte (many
    // 'a's looked for in many more), so once they have cost more than the bytes passed, glibc's
    // memmem, linear in the subject whatever the text, looks through the rest.
    const char* const lastStart = in.data() + in.size() - text.size();
    const char first = text.front();
    size_t compared = text.size();
    for (const char* at = miss + 1; at <= lastStart; ++at)
    {
        if (compared > (size_t) (at - in.data()) + text.size() * 4)
            return static_cast<const char*> (::memmem (at, (size_t) (in.data() + in.size() - at), text.data(), text.size()));
        at = static_cast<const char*> (std::memchr (at, first, (size_t) (lastStart - at) + 1));
        if (at == nullptr)
            return nullptr;
        if (std::memcmp (at + 1, text.data() + 1, text.size() - 1) == 0)
            return at;
        compared += text.size();
    }
    return nullptr;
}

void LuaPatternMatcher::ask()
{
    stepsUntilQuestion = stepsBetweenQuestions;
    if (shouldStop != nullptr && shouldStop())
        throw Stopped {};
}

const char* LuaPatternMatcher::matchAt (const char* at, const char* patternStart)
{
    level = 0;
    depthLeft = deepestMatch;
    return match (at, patternStart);
}

const char* LuaPatternMatcher::classEnd (const char* p)
{
    const char* end = pattern.data() + pattern.size();
    const char* const start = p;
    const char c = *p++;
    if (c == escape)
    {
        if (p == end)
            throw Error ("malformed pattern (ends with '%')");
        return p + 1;
    }
    return c == '[' ? knownSet (start).end : p;
}

const LuaPatternMatcher::KnownSet& LuaPatternMatcher::readSet (KnownSet& known, const char* start)
{
    const char* end = pattern.data() + pattern.size();
    const char* p = start + 1;
    if (p < end && *p == '^')
        ++p;
    // The first character of a set is part of it, even a ']'.
    do
    {
        if (p == end)
            throw Error ("malformed pattern (missing ']')");
        if (*p++ == escape && p < end)
            ++p;
    } while (p == end || *p != ']');
    // Found and read in two passes over the set.
    advance ((std::size_t) (p - start) * 2 / bytesPerStep);
    known = { start, p + 1, bytesOfSet (start, p) };
    return known;
}

template <typename Holds>
std::ptrdiff_t LuaPatternMatcher::runOf (const char* s, Holds&& holds)
{
    // A step for every byte, as many at a time as are left before the next question, so that a
    // long run is asked about as it goes.
    const char* at = s;
    for (;;)
    {
        const char* const from = at;
        const char* const stop = at + std::min ((std::ptrdiff_t) stepsUntilQuestion, subjectEnd() - at);
        while (at < stop && holds ((unsigned char) *at))
            ++at;
        advance ((std::size_t) (at - from));
        if (at < stop || at == subjectEnd())
            return at - s;
    }
}

std::ptrdiff_t LuaPatternMatcher::longestRun (const char* s, const char* p)
{
    switch (*p)
    {
        case '.': return runOf (s, [] (unsigned char) { return true; });
        case escape: return runOf (s, [&bytes = classSets[(unsigned char) *(p + 1)]] (unsigned char c) { return bytes.holds (c); });
        case '[': return runOf (s, [&bytes = knownSet (p).bytes] (unsigned char c) { return bytes.holds (c); });
        default: return runOf (s, [wanted = (unsigned char) *p] (unsigned char c) { return c == wanted; });
    }
}

bool LuaPatternMatcher::singleMatch (const char* s, const char* p)
{
    if (s >= subjectEnd())
        return false;
    const auto c = (unsigned char) *s;
    switch (*p)
    {
        case '.': return true;
        case escape: return classSets[(unsigned char) *(p + 1)].holds (c);
        case '[': return knownSet (p).bytes.holds (c);
        default: return (unsigned char) *p == c;
    }
}

const char* LuaPatternMatcher::matchBalance (const char* s, const char* p)
{
    if (p + 1 >= pattern.data() + pattern.size())
        throw Error ("malformed pattern (missing arguments to '%b')");
    if (s >= subjectEnd() || *s != *p)
        return nullptr;
    const char open = *p, close = *(p + 1);
    int depth = 1;
    while (++s < subjectEnd())
    {
        advance (1);
        if (*s == close)
        {
            if (--depth == 0)
                return s + 1;
        }
        else if (*s == open)
            ++depth;
    }
    return nullptr;
}

const char* LuaPatternMatcher::maxExpand (const char* s, const char* p, const char* ep)
{
    // The longest run first, then shorter ones.
    for (std::ptrdiff_t count = longestRun (s, p); count >= 0; --count)
        if (const char* end = match (s + count, ep + 1))
            return end;
    return nullptr;
}

const char* LuaPatternMatcher::minExpand (const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        if (const char* end = match (s, ep + 1))
            return end;
        if (! singleMatch (s, p))
            return nullptr;
        ++s;
    }
}

const char* LuaPatternMatcher::startCapture (const char* s, const char* p, std::ptrdiff_t what)
{
    if (level >= maxCaptures)
        throw Error ("too many captures");
    captures[level] = { s, what };
    ++level;
    const char* end = match (s, p);
    if (end == nullptr)
        --level;
    return end;
}

int LuaPatternMatcher::captureToClose() const
{
    for (int open = level - 1; open >= 0; --open)
        if (captures[open].length == unfinishedCapture)
            return open;
    throw Error ("invalid pattern capture");
}

const char* LuaPatternMatcher::endCapture (const char* s, const char* p)
{
    const int closing = captureToClose();
    captures[closing].length = s - captures[closing].start;
    const char* end = match (s, p);
    if (end == nullptr)
        captures[closing].length = unfinishedCapture;
    return end;
}

const char* LuaPatternMatcher::matchCapture (const char* s, int digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= level || captures[index].length == unfinishedCapture)
        throw Error ("invalid capture index %" + std::to_string (index + 1));
    // A position holds no text: a back-reference to it matches nothing, as in Lua.
    if (captures[index].length == positionCapture)
        return nullptr;
    const auto length = (std::size_t) captures[index].length;
    if ((std::size_t) (subjectEnd() - s) < length)
        return nullptr;
    advance (length / bytesPerStep);
    return std::memcmp (captures[index].start, s, length) == 0 ? s + length : nullptr;
}

const char* LuaPatternMatcher::match (const char* s, const char* p)
{
    if (depthLeft-- == 0)
        throw Error ("pattern too complex");
    const char* end = pattern.data() + pattern.size();
    for (;;)
    {
        advance (1);
        if (p == end)
            break;
        switch (*p)
        {
            case '(':
                s = (p + 1 < end && *(p + 1) == ')') ? startCapture (s, p + 2, positionCapture) : startCapture (s, p + 1, unfinishedCapture);
                goto done;
            case ')':
                s = endCapture (s, p + 1);
                goto done;
            case '$':
                if (p + 1 == end)
                {
                    s = (s == subjectEnd()) ? s : nullptr;
                    goto done;
                }
                break;
            case escape:
                if (p + 1 < end && *(p + 1) == 'b')
                {
                    s = matchBalance (s, p + 2);
                    if (s == nullptr)
                        goto done;
                    p += 4;
                    continue;
                }
                if (p + 1 < end && *(p + 1) == 'f')
                {
                    p += 2;
                    if (p == end || *p != '[')
                        throw Error ("missing '[' after '%f' in pattern");
                    const auto& frontier = knownSet (p);
                    const auto previous = (unsigned char) (s == subjectBegin() ? '\0' : *(s - 1));
                    const auto current = (unsigned char) (s < subjectEnd() ? *s : '\0');
                    if (frontier.bytes.holds (previous) || ! frontier.bytes.holds (current))
                    {
                        s = nullptr;
                        goto done;
                    }
                    p = frontier.end;
                    continue;
                }
                if (p + 1 < end && std::isdigit ((unsigned char) *(p + 1)))
                {
                    s = matchCapture (s, *(p + 1));
                    if (s == nullptr)
                        goto done;
                    p += 2;
                    continue;
                }
                break;
            default: break;
        }

        // A single character class, maybe repeated.
        const char* ep = classEnd (p);
        const char suffix = ep < end ? *ep : '\0';
        if (! singleMatch (s, p))
        {
            if (suffix == '*' || suffix == '?' || suffix == '-')
            {
                p = ep + 1; // it may match nothing
                continue;
            }
            s = nullptr;
            goto done;
        }
        switch (suffix)
        {
            case '?':
                if (const char* res = match (s + 1, ep + 1))
                {
                    s = res;
                    goto done;
                }
                p = ep + 1;
                continue;
            case '+': s = maxExpand (s + 1, p, ep); goto done;
            case '*': s = maxExpand (s, p, ep); goto done;
            case '-': s = minExpand (s, p, ep); goto done;
            default:
                ++s;
                p = ep;
                continue;
        }
    }
done:
    ++depthLeft;
    return s;
}
