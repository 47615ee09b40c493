// Lua's patterns (the string library's find, match, gmatch and gsub), matched by our own
// backtracking matcher so that its cost is bounded while it runs: it counts its steps and
// every so many asks the stop question, as the interpreter does between instructions. Knows
// nothing of the interpreter; the caller turns its errors into script errors. Any thread, one
// matcher per thread.
#pragma once

#include "scripting/engines/LuaPatternByteSet.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

class LuaPatternMatcher
{
public:
    static constexpr int maxCaptures = 32;
    // A capture "()" holds a position, not text.
    static constexpr std::ptrdiff_t positionCapture = -2;
    static constexpr std::ptrdiff_t unfinishedCapture = -1;

    // A malformed pattern or a capture used wrongly; the text is Lua's own message.
    struct Error : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    // The stop question said stop.
    struct Stopped
    {
    };

    // Set as a capture opens; those past captureCount() are left as they are.
    struct Capture
    {
        const char* start;
        std::ptrdiff_t length;
    };

    // `askToStop` is asked after every `stepsBetweenQuestions` steps; the subject and pattern
    // must outlive the matcher.
    LuaPatternMatcher (std::string_view subjectText, std::string_view patternText, std::function<bool()> askToStop);

    // The pattern from `patternStart` on (after a leading '^' that anchors it) matched at
    // `at`: the end of the match, or nullptr. Captures are valid until the next call. Throws
    // Error for a malformed pattern, Stopped when the stop question said stop.
    const char* matchAt (const char* at, const char* patternStart);

    // Where `text` first stands in `subject` (a plain find), in time linear in the subject.
    // The first candidate is looked at here, where a call in a loop costs no more than the
    // library's own find; the rest of the search is out of line.
    static const char* findPlain (std::string_view subject, std::string_view text)
    {
        if (text.empty())
            return subject.data();
        if (text.size() > subject.size())
            return nullptr;
        const auto* at = static_cast<const char*> (std::memchr (subject.data(), text.front(), subject.size() - text.size() + 1));
        if (at == nullptr || std::memcmp (at + 1, text.data() + 1, text.size() - 1) == 0)
            return at;
        return findPlainAfter (subject, text, at);
    }
    // Whether a pattern holds none of Lua's special characters.
    static bool isPlain (std::string_view pattern);

    const char* subjectBegin() const noexcept { return subject.data(); }
    const char* subjectEnd() const noexcept { return subject.data() + subject.size(); }
    int captureCount() const noexcept { return level; }
    const Capture& capture (int index) const noexcept { return captures[index]; }

    static constexpr std::size_t stepsBetweenQuestions = 1024;
    // Bytes of a set read or of a back-reference compared, charged as one step.
    static constexpr std::size_t bytesPerStep = 64;

private:
    // The plain find past its first candidate `miss`, where `text` does not stand.
    static const char* findPlainAfter (std::string_view subject, std::string_view text, const char* miss);

    const char* match (const char* s, const char* p);
    const char* maxExpand (const char* s, const char* p, const char* ep);
    // How many bytes from `s` on the single item at `p` matches one after another.
    std::ptrdiff_t longestRun (const char* s, const char* p);
    template <typename Holds>
    std::ptrdiff_t runOf (const char* s, Holds&& holds);
    const char* minExpand (const char* s, const char* p, const char* ep);
    const char* startCapture (const char* s, const char* p, std::ptrdiff_t what);
    const char* endCapture (const char* s, const char* p);
    const char* matchBalance (const char* s, const char* p);
    const char* matchCapture (const char* s, int digit);
    const char* classEnd (const char* p);
    bool singleMatch (const char* s, const char* p);
    int captureToClose() const;

    // Counted down, so that no charge can wrap the count; a step that did the work of many is
    // asked about as often as they would be.
    void advance (std::size_t count)
    {
        while (count >= stepsUntilQuestion)
        {
            count -= stepsUntilQuestion;
            ask();
        }
        stepsUntilQuestion -= count;
    }
    void ask();

    // The sets met last, each with its end and its bytes: a set is read once, not at every
    // byte it is tested on. The bytes are left unset until it is read, as the matcher is made
    // for every call.
    struct KnownSet
    {
        const char* start = nullptr;
        const char* end;
        LuaPatternByteSet bytes;
    };
    static constexpr std::size_t knownSets = 8;
    // The set whose '[' is at `start`, read when it is not known.
    const KnownSet& knownSet (const char* start)
    {
        auto& known = setsMet[(std::size_t) (start - pattern.data()) % knownSets];
        return known.start == start ? known : readSet (known, start);
    }
    const KnownSet& readSet (KnownSet& into, const char* start);

    std::string_view subject, pattern;
    std::function<bool()> shouldStop;
    std::size_t stepsUntilQuestion = stepsBetweenQuestions;
    int depthLeft = 0;
    int level = 0;
    Capture captures[maxCaptures];
    KnownSet setsMet[knownSets];
};
