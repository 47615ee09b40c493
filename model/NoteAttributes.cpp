/*
 * Compares, merges and clears attribute records by walking tables of member pointers, so that each
 * operation treats the floats and strings alike. Every table or string is tied to one flag of
 * NoteAttributeChanges, which the visitors raise when a member differs or is taken over. The
 * per-phoneme arrays stand outside the visitors and are handled by name where an operation covers
 * them. The resets use their own member lists and report whether anything was set before.
 */
#include "model/NoteAttributes.h"

#include <algorithm>

namespace
{
using FloatMember = float NoteAttributes::*;
using StringMember = juce::String NoteAttributes::*;

// A float member takes part in comparing, merging and resetAll only through these tables. One left
// out would change without a flag, and two records differing in it alone would count as equal.
const FloatMember pitchParams[] = { &NoteAttributes::tF0Offset, &NoteAttributes::tF0Left, &NoteAttributes::tF0Right,
                                    &NoteAttributes::dF0Left, &NoteAttributes::dF0Right, &NoteAttributes::tF0VbrStart,
                                    &NoteAttributes::tF0VbrLeft, &NoteAttributes::tF0VbrRight, &NoteAttributes::dF0Vbr,
                                    &NoteAttributes::pF0Vbr, &NoteAttributes::fF0Vbr, &NoteAttributes::dF0Jitter };
// The tables decide the flag, not the reset: rTone and rIntonation are cleared with the pitch
// transition, dF0VbrMod with the vibrato.
const FloatMember toneParams[] = { &NoteAttributes::rTone, &NoteAttributes::rIntonation, &NoteAttributes::dF0VbrMod };
const FloatMember timingParams[] = { &NoteAttributes::tNoteOffset };

// Each float member with the change flag of its group.
template <typename Visit>
void forEachFloat (Visit&& visit)
{
    for (auto m : pitchParams)
        visit (m, &NoteAttributeChanges::pitchParamsChanged);
    for (auto m : toneParams)
        visit (m, &NoteAttributeChanges::toneParamsChanged);
    for (auto m : timingParams)
        visit (m, &NoteAttributeChanges::timingChanged);
}

// Both overrides raise the same flag, so a listener can't tell a change of language from one of
// phoneme set.
template <typename Visit>
void forEachString (Visit&& visit)
{
    visit (&NoteAttributes::exprGroup, &NoteAttributeChanges::exprGroupChanged);
    visit (&NoteAttributes::languageOverride, &NoteAttributeChanges::languageChanged);
    visit (&NoteAttributes::phonesetOverride, &NoteAttributeChanges::languageChanged);
}

bool floatsDiffer (float a, float b)
{
    // NaN never equals NaN, so a plain comparison would call two unset values different. Here NaN
    // against NaN gives false, NaN against 0.5 gives true.
    return (NoteAttributes::isSet (a) || NoteAttributes::isSet (b)) && ! (a == b);
}

template <typename T>
bool arraysDiffer (const std::vector<T>& a, const std::vector<T>& b)
{
    // Sizes go first because std::equal reads as many elements of b as a has. Length itself
    // counts: an empty array differs from one holding just 1.0, though getDur reads 1.0 from both.
    return a.size() != b.size() || ! std::equal (a.begin(), a.end(), b.begin());
}

template <typename T>
T elementOr (const std::vector<T>& array, int index, T fallback)
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return index >= 0 && (size_t) index < array.size() ? array[(size_t) index] : fallback;
}

template <typename T>
void setElement (std::vector<T>& array, int index, T value, T fill)
{
    if (index < 0)
        return;
    // Setting index 3 in an array of one element grows it to four: places 1 and 2 get the fill,
    // which reads the same as a missing element, and place 3 the value.
    if ((size_t) index >= array.size())
        array.resize ((size_t) index + 1, fill);
    array[(size_t) index] = value;
}

bool unsetAll (NoteAttributes& a, std::initializer_list<FloatMember> members)
{
    bool wasSet = false;
    for (auto m : members)
    {
        // Read before the NaN is written. The loop runs on after the first set member, since all
        // of them must be cleared.
        wasSet = wasSet || NoteAttributes::isSet (a.*m);
        a.*m = NAN;
    }
    return wasSet;
}
} // namespace

NoteAttributeChanges NoteAttributes::compare (const NoteAttributes& other) const
{
    NoteAttributeChanges changes;
    forEachFloat ([&] (FloatMember m, bool NoteAttributeChanges::*flag) {
        // Flags are only raised here, never lowered, so an equal member can't hide an earlier
        // difference in its group.
        if (floatsDiffer (this->*m, other.*m))
            changes.*flag = true;
    });
    forEachString ([&] (StringMember m, bool NoteAttributeChanges::*flag) {
        if (this->*m != other.*m)
            changes.*flag = true;
    });
    changes.phonemeArraysChanged = arraysDiffer (dur, other.dur) || arraysDiffer (alt, other.alt) || arraysDiffer (strength, other.strength);
    return changes;
}

float NoteAttributes::getDur (int phoneme) const { return elementOr (dur, phoneme, 1.0f); }
int32_t NoteAttributes::getAlt (int phoneme) const { return elementOr (alt, phoneme, 0); }
float NoteAttributes::getStrength (int phoneme) const { return elementOr (strength, phoneme, 1.0f); }
void NoteAttributes::setDur (int phoneme, float value) { setElement (dur, phoneme, value, 1.0f); }
void NoteAttributes::setAlt (int phoneme, int32_t value) { setElement (alt, phoneme, value, 0); }
void NoteAttributes::setStrength (int phoneme, float value) { setElement (strength, phoneme, value, 1.0f); }

NoteAttributeChanges NoteAttributes::inheritUnset (const NoteAttributes& other)
{
    NoteAttributeChanges changes;
    forEachFloat ([&] (FloatMember m, bool NoteAttributeChanges::*flag) {
        // Both sides are tested, so a flag means that a value really was taken over and not just
        // that one was unset here.
        if (! isSet (this->*m) && isSet (other.*m))
        {
            this->*m = other.*m;
            changes.*flag = true;
        }
    });
    forEachString ([&] (StringMember m, bool NoteAttributeChanges::*flag) {
        if ((this->*m).isEmpty() && (other.*m).isNotEmpty())
        {
            this->*m = other.*m;
            changes.*flag = true;
        }
    });
    return changes;
}

NoteAttributeChanges NoteAttributes::assignSetValues (const NoteAttributes& other)
{
    NoteAttributeChanges changes;
    forEachFloat ([&] (FloatMember m, bool NoteAttributeChanges::*flag) {
        // An unset value here compares unequal to any number and is filled. An unset one in the
        // other record clears nothing.
        if (isSet (other.*m) && ! (this->*m == other.*m))
        {
            this->*m = other.*m;
            changes.*flag = true;
        }
    });
    forEachString ([&] (StringMember m, bool NoteAttributeChanges::*flag) {
        if ((other.*m).isNotEmpty() && this->*m != other.*m)
        {
            this->*m = other.*m;
            changes.*flag = true;
        }
    });
    return changes;
}

bool NoteAttributes::resetPitchTransition()
{
    return unsetAll (*this, { &NoteAttributes::tF0Offset, &NoteAttributes::tF0Left, &NoteAttributes::tF0Right,
                              &NoteAttributes::dF0Left, &NoteAttributes::dF0Right, &NoteAttributes::rTone,
                              &NoteAttributes::rIntonation });
}

bool NoteAttributes::resetVibrato()
{
    return unsetAll (*this, { &NoteAttributes::tF0VbrStart, &NoteAttributes::tF0VbrLeft, &NoteAttributes::tF0VbrRight,
                              &NoteAttributes::dF0Vbr, &NoteAttributes::pF0Vbr, &NoteAttributes::fF0Vbr,
                              &NoteAttributes::dF0Jitter, &NoteAttributes::dF0VbrMod });
}

bool NoteAttributes::resetTiming()
{
    // Asked before the arrays are emptied, or the answer would be false every time.
    const auto hadArrays = ! dur.empty() || ! alt.empty() || ! strength.empty();
    dur.clear();
    alt.clear();
    strength.clear();
    // unsetAll must stand on the left: after a true hadArrays the || would skip it and leave
    // tNoteOffset set.
    return unsetAll (*this, { &NoteAttributes::tNoteOffset }) || hadArrays;
}

bool NoteAttributes::resetAll()
{
    bool changed = false;
    forEachFloat ([&] (FloatMember m, bool NoteAttributeChanges::*) {
        changed = changed || isSet (this->*m);
        this->*m = NAN;
    });
    // The language and phoneme-set overrides stay and don't count: a record holding nothing else
    // returns false.
    changed = changed || ! dur.empty() || ! alt.empty() || ! strength.empty() || exprGroup.isNotEmpty();
    dur.clear();
    alt.clear();
    strength.clear();
    exprGroup.clear();
    return changed;
}

bool NoteAttributes::clearExprGroup()
{
    const auto hadGroup = exprGroup.isNotEmpty();
    exprGroup.clear();
    return hadGroup;
}
