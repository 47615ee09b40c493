// The script type "Note": getters, and setters that change a note of a group inside the
// group's edit bracket (one undoable action per call) or a parentless note directly.

#include "lyrics/LanguageManager.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "scripting/objects/ScriptCall.h"

#include <limits>

namespace
{
using Args = juce::var::NativeFunctionArgs;
using Factory = ScriptableObjectFactory;

// A getter: no arguments, a live note, then its value.
template <typename Get>
juce::var noteGetter (Factory& f, const Args& args, const char* name, Get get)
{
    ScriptCall call (f, args, name);
    call.expectCount (0);
    auto* note = call.self<Note> ("Note");
    // `get` runs only when both checks passed, so a getter's lambda can rely on a live note and
    // needs no test of its own.
    return call.hasFailed() ? call.result() : get (*note, call);
}

// Runs the change inside the edit bracket of the note's group; a parentless note is changed
// as it is. Refused while another edit of the group is open.
template <typename Change>
juce::var editNote (ScriptCall& call, Note& note, Change change)
{
    // The cast gives null for a missing parent and also for a parent that is no NoteGroup; in both
    // cases the note is changed directly, without a bracket.
    auto* group = dynamic_cast<NoteGroup*> (note.getParent());
    if (group == nullptr)
    {
        change (note);
        return {};
    }
    // Tested before anything is written, so a refused call leaves the note as it was.
    if (group->getOpenEditCount() != 0)
        return call.fail ("the target group has unfinished edits.");
    // The index is taken before the change and names the note at both ends of the bracket.
    // `change` must therefore not add, remove or reorder children of the group, or finishNoteEdit
    // would be given the place of another note.
    const int index = group->getChildIndex (&note);
    group->beginNoteEdit (index);
    change (note);
    group->finishNoteEdit (index, -1, true);
    return {};
}

// A setter of one value: count, live note, the value's own checks, then the bracketed change.
template <typename Check, typename Change>
juce::var noteSetter (Factory& f, const Args& args, const char* name, int count, Check check, Change change)
{
    ScriptCall call (f, args, name);
    call.expectCount (count);
    auto* note = call.self<Note> ("Note");
    // The checks and changes read arguments by position, so they may run only after the count and
    // the note have been accepted.
    if (call.hasFailed())
        return call.result();
    // A check may fail the call itself (a number out of range) or name the problem.
    if (const auto problem = check (call); call.hasFailed() || problem.isNotEmpty())
        return call.hasFailed() ? call.result() : call.fail (problem);
    // The change reads its arguments from the same call a second time. Whatever could fail in that
    // reading must already have failed in `check`, because here the bracket may be open and the
    // result of the conversion is no longer tested. Capturing by reference works because editNote
    // runs the lambda before it returns.
    return editNote (call, *note, [&] (Note& n) { change (n, call); });
}

// An empty string means "no problem". Meant for setters whose conversion accepts whatever the
// script passes.
const auto noCheck = [] (ScriptCall&) { return juce::String(); };

using FloatField = float NoteAttributes::*;
// One table serves getAttributes, attributeProblem and setAttributes, so a row added here is read,
// checked and written without further code. The order of the rows decides which bad attribute is
// reported first.
const std::pair<const char*, FloatField> numericAttributes[] = {
    { "tF0Offset", &NoteAttributes::tF0Offset }, { "tF0Left", &NoteAttributes::tF0Left },
    { "tF0Right", &NoteAttributes::tF0Right }, { "dF0Left", &NoteAttributes::dF0Left },
    { "dF0Right", &NoteAttributes::dF0Right }, { "tF0VbrStart", &NoteAttributes::tF0VbrStart },
    { "tF0VbrLeft", &NoteAttributes::tF0VbrLeft }, { "tF0VbrRight", &NoteAttributes::tF0VbrRight },
    { "dF0Vbr", &NoteAttributes::dF0Vbr }, { "pF0Vbr", &NoteAttributes::pF0Vbr },
    { "fF0Vbr", &NoteAttributes::fF0Vbr }, { "dF0Jitter", &NoteAttributes::dF0Jitter },
    { "tNoteOffset", &NoteAttributes::tNoteOffset }, { "rTone", &NoteAttributes::rTone },
    { "rIntonation", &NoteAttributes::rIntonation }, { "dF0VbrMod", &NoteAttributes::dF0VbrMod },
};

// Each element becomes a double, integers included; an int32_t fits into a double exactly, so
// `alt` loses nothing. An empty vector gives an empty array, not an undefined value.
template <typename Element>
juce::var arrayOf (const std::vector<Element>& values)
{
    juce::Array<juce::var> array;
    for (auto v : values)
        array.add ((double) v);
    return array;
}

// Replaces the whole list, with no merging by position: [1, 2] over a list of five leaves two
// elements, and an empty array clears it. A value that is no array, such as that of a missing key,
// leaves the target alone. The conversions are dereferenced untested, so holdsOnly with the same
// Element must have accepted the value before.
template <typename Element>
void replaceFromArray (std::vector<Element>& target, const juce::var& value)
{
    if (auto* array = value.getArray())
    {
        target.clear();
        for (const auto& element : *array)
        {
            if constexpr (std::is_integral_v<Element>)
                target.push_back ((Element) *ScriptNumbers::toInteger (element, std::numeric_limits<Element>::min(), std::numeric_limits<Element>::max()));
            else
                target.push_back (*ScriptNumbers::toFloat (element));
        }
    }
}

// Reads the merged attributes, while setAttributes writes to note.attributes, so a script may get
// back values it never set on this note. Unset numbers and an empty exprGroup are left out; the
// three lists are present even when empty.
juce::var getAttributes (const Note& note)
{
    const auto merged = note.getMergedAttributes();
    // A raw pointer until the return turns it into a var, which takes over the reference counting.
    // An early return of something else in between would leak the object.
    auto* object = new juce::DynamicObject();
    for (const auto& [key, field] : numericAttributes)
        if (NoteAttributes::isSet (merged.*field))
            object->setProperty (key, (double) (merged.*field));
    if (merged.exprGroup.isNotEmpty())
        object->setProperty ("exprGroup", merged.exprGroup);
    object->setProperty ("dur", arrayOf (merged.dur));
    object->setProperty ("alt", arrayOf (merged.alt));
    object->setProperty ("strength", arrayOf (merged.strength));
    return object;
}

// What setAttributes would refuse: a number it cannot hold.
template <typename Element>
bool holdsOnly (const juce::var& value)
{
    // The conversions and limits must stay the same as in replaceFromArray, which relies on this
    // result. For int32_t the largest element let through is 2147483647.
    if (auto* array = value.getArray())
        for (const auto& element : *array)
        {
            if constexpr (std::is_integral_v<Element>)
            {
                if (! ScriptNumbers::toInteger (element, std::numeric_limits<Element>::min(), std::numeric_limits<Element>::max()))
                    return false;
            }
            else if (! ScriptNumbers::toFloat (element))
                return false;
        }
    // Reached also for a value that is no array: it is accepted because replaceFromArray will
    // ignore it.
    return true;
}

// Returns the first problem found, or an empty string. It looks at the whole object before a
// single field is written, so one bad entry keeps all the others from being applied. Keys outside
// the known ones are ignored, and exprGroup needs no check because it is taken as text.
juce::String attributeProblem (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return "invalid input type.";
    for (const auto& [key, field] : numericAttributes)
        if (object->hasProperty (key) && ! ScriptNumbers::toFloat (object->getProperty (key)))
            return "the attribute '" + juce::String (key) + "' must be a finite number.";
    // The element types must match those of the vectors in NoteAttributes, since replaceFromArray
    // deduces its own type from the vector it fills.
    const std::pair<const char*, bool> lists[] = {
        { "dur", holdsOnly<float> (object->getProperty ("dur")) },
        { "alt", holdsOnly<int32_t> (object->getProperty ("alt")) },
        { "strength", holdsOnly<float> (object->getProperty ("strength")) },
    };
    for (const auto& [key, fits] : lists)
        if (! fits)
            return "the attribute '" + juce::String (key) + "' holds a number out of range.";
    return {};
}

// Precondition: attributeProblem found nothing in this object, as the optionals are dereferenced
// without a test. Keys that the object lacks keep their present value, so a script can change one
// attribute alone.
void setAttributes (Note& note, const juce::DynamicObject& object)
{
    auto& attributes = note.attributes;
    for (const auto& [key, field] : numericAttributes)
        if (object.hasProperty (key))
            attributes.*field = *ScriptNumbers::toFloat (object.getProperty (key));
    if (object.hasProperty ("exprGroup"))
        attributes.exprGroup = object.getProperty ("exprGroup").toString();
    replaceFromArray (attributes.dur, object.getProperty ("dur"));
    replaceFromArray (attributes.alt, object.getProperty ("alt"));
    replaceFromArray (attributes.strength, object.getProperty ("strength"));
    // Sent once, after the last field, so that listeners meet the finished set and not one event
    // per attribute.
    note.sendAttributeEditEvent();
}

// If blick itself fails the call, the text stays empty and noteSetter returns the failure already
// recorded. Otherwise 0 and negative values are refused and 1 is the shortest duration accepted.
juce::String positiveDuration (ScriptCall& call, int i)
{
    const auto duration = call.blick (i);
    return ! call.hasFailed() && duration < 1 ? "duration must be positive." : "";
}

// clone and the getters.
juce::var noteClone (Factory& f, const Args& a)
{
    return noteGetter (f, a, "clone", [] (const Note& n, ScriptCall& c) { return c.wrap (new Note (n)); });
}
juce::var noteGetLyrics (Factory& f, const Args& a) { return noteGetter (f, a, "getLyrics", [] (const Note& n, ScriptCall&) { return juce::var (n.lyrics); }); }
juce::var noteGetPhonemes (Factory& f, const Args& a) { return noteGetter (f, a, "getPhonemes", [] (const Note& n, ScriptCall&) { return juce::var (n.phonemes); }); }
juce::var noteGetRapAccent (Factory& f, const Args& a) { return noteGetter (f, a, "getRapAccent", [] (const Note& n, ScriptCall&) { return juce::var (n.accent); }); }
juce::var noteGetMusicalType (Factory& f, const Args& a)
{
    // Any value other than 0 reads as "rap", though setMusicalType writes just the two constants.
    return noteGetter (f, a, "getMusicalType", [] (const Note& n, ScriptCall&) { return juce::var (n.musicalType != 0 ? "rap" : "sing"); });
}
juce::var noteGetPitchAutoMode (Factory& f, const Args& a)
{
    return noteGetter (f, a, "getPitchAutoMode", [] (const Note& n, ScriptCall&) { return juce::var (n.isInstantMode()); });
}
juce::var noteGetLanguageOverride (Factory& f, const Args& a)
{
    return noteGetter (f, a, "getLanguageOverride", [] (const Note& n, ScriptCall&) { return juce::var (n.attributes.languageOverride); });
}
juce::var noteGetPitch (Factory& f, const Args& a) { return noteGetter (f, a, "getPitch", [] (const Note& n, ScriptCall&) { return juce::var (n.getOriginalPitch()); }); }
// The cast picks the 64-bit integer constructor of juce::var, so a long position is neither cut to
// an int nor rounded as a double. The end and the duration are handled alike.
juce::var noteGetOnset (Factory& f, const Args& a) { return noteGetter (f, a, "getOnset", [] (const Note& n, ScriptCall&) { return juce::var ((juce::int64) n.getOnset()); }); }
juce::var noteGetEnd (Factory& f, const Args& a) { return noteGetter (f, a, "getEnd", [] (const Note& n, ScriptCall&) { return juce::var ((juce::int64) n.getEnd()); }); }
juce::var noteGetDuration (Factory& f, const Args& a)
{
    return noteGetter (f, a, "getDuration", [] (const Note& n, ScriptCall&) { return juce::var ((juce::int64) n.getDuration()); });
}
juce::var noteGetAttributes (Factory& f, const Args& a) { return noteGetter (f, a, "getAttributes", [] (const Note& n, ScriptCall&) { return getAttributes (n); }); }

// The setters.
juce::var noteSetLyrics (Factory& f, const Args& a)
{
    // toString turns any value into text, a number 5 into "5", so there is nothing to refuse. The
    // comma keeps the order: first the new value, then the event that announces it.
    return noteSetter (f, a, "setLyrics", 1, noCheck, [] (Note& n, ScriptCall& c) { n.lyrics = c[0].toString(), n.sendLyricsEditEvent(); });
}
juce::var noteSetRapAccent (Factory& f, const Args& a)
{
    // The accent is announced by the lyrics event, as are the phonemes and the musical type.
    return noteSetter (f, a, "setRapAccent", 1, noCheck, [] (Note& n, ScriptCall& c) { n.accent = c[0].toString(), n.sendLyricsEditEvent(); });
}
juce::var noteSetMusicalType (Factory& f, const Args& a)
{
    // The comparison is exact, so "Rap" is refused. Since the check lets two words through, the
    // change can take everything but "rap" as singing.
    return noteSetter (
        f, a, "setMusicalType", 1,
        [] (ScriptCall& c) {
            const auto type = c[0].toString();
            return type == "sing" || type == "rap" ? juce::String() : juce::String ("type must be either 'sing' or 'rap'.");
        },
        [] (Note& n, ScriptCall& c) { n.musicalType = c[0].toString() == "rap" ? Note::rap : Note::singing, n.sendLyricsEditEvent(); });
}
juce::var noteSetPitchAutoMode (Factory& f, const Args& a)
{
    return noteSetter (f, a, "setPitchAutoMode", 1, noCheck, [] (Note& n, ScriptCall& c) { n.setInstantMode ((bool) c[0]); });
}
juce::var noteSetLanguageOverride (Factory& f, const Args& a)
{
    return noteSetter (f, a, "setLanguageOverride", 1, noCheck,
                       [] (Note& n, ScriptCall& c)
                       {
                           // The phoneset is looked up from the language just stored, so the
                           // language must be assigned first, and both must be in place before the
                           // event goes out.
                           n.attributes.languageOverride = c[0].toString();
                           n.attributes.phonesetOverride = LanguageManager::getDefaultPhoneset (n.attributes.languageOverride);
                           n.sendAttributeEditEvent();
                       });
}
juce::var noteSetPhonemes (Factory& f, const Args& a)
{
    return noteSetter (f, a, "setPhonemes", 1, noCheck, [] (Note& n, ScriptCall& c) { n.phonemes = c[0].toString(), n.sendLyricsEditEvent(); });
}
juce::var noteSetOnset (Factory& f, const Args& a)
{
    // blick is called in the check for its effect on the call: a bad argument fails it there,
    // before the bracket opens. The empty string after the comma says that there is no further
    // problem.
    return noteSetter (
        f, a, "setOnset", 1, [] (ScriptCall& c) { return c.blick (0), juce::String(); },
        [] (Note& n, ScriptCall& c) { n.onset = c.blick (0), n.sendRepositionEvent(); });
}
juce::var noteSetDuration (Factory& f, const Args& a)
{
    return noteSetter (
        f, a, "setDuration", 1, [] (ScriptCall& c) { return positiveDuration (c, 0); },
        [] (Note& n, ScriptCall& c) { n.duration = c.blick (0), n.sendRepositionEvent(); });
}
juce::var noteSetTimeRange (Factory& f, const Args& a)
{
    // Both arguments are checked before either field changes: setTimeRange (100, 0) is refused for
    // its duration, and the onset stays as it was.
    return noteSetter (
        f, a, "setTimeRange", 2, [] (ScriptCall& c) { return c.blick (0), positiveDuration (c, 1); },
        [] (Note& n, ScriptCall& c)
        {
            // Both fields are written before the single event, so no listener sees the new onset
            // with the old duration.
            n.onset = c.blick (0);
            n.duration = c.blick (1);
            n.sendRepositionEvent();
        });
}
juce::var noteSetPitch (Factory& f, const Args& a)
{
    // A failed conversion is left to the call's own message; the range text is for real integers.
    // 0 and 127 are accepted, -1 and 128 refused.
    return noteSetter (
        f, a, "setPitch", 1,
        [] (ScriptCall& c) {
            const auto pitch = c.int32 (0);
            return c.hasFailed() ? juce::String() : pitch < 0 || pitch > 127 ? juce::String ("the pitch must be in the range [0, 127].") : juce::String();
        },
        [] (Note& n, ScriptCall& c) { n.pitch = c.int32 (0), n.sendRepositionEvent(); });
}
juce::var noteSetAttributes (Factory& f, const Args& a)
{
    // The change may dereference the object because attributeProblem has refused every value that
    // is not one.
    return noteSetter (
        f, a, "setAttributes", 1,
        [] (ScriptCall& c) { return attributeProblem (c[0]); },
        [] (Note& n, ScriptCall& c) { setAttributes (n, *c[0].getDynamicObject()); });
}
} // namespace

// The name given here is the one a script calls; the name inside each function is the one its
// ScriptCall is made with. The two are separate strings and must be changed together.
void ScriptableObjectFactory::setupNote (juce::DynamicObject& o)
{
    addMethod (o, "clone", noteClone);
    addMethod (o, "getLyrics", noteGetLyrics);
    addMethod (o, "getPhonemes", noteGetPhonemes);
    addMethod (o, "getRapAccent", noteGetRapAccent);
    addMethod (o, "getMusicalType", noteGetMusicalType);
    addMethod (o, "getPitchAutoMode", noteGetPitchAutoMode);
    addMethod (o, "getLanguageOverride", noteGetLanguageOverride);
    addMethod (o, "getPitch", noteGetPitch);
    addMethod (o, "getOnset", noteGetOnset);
    addMethod (o, "getEnd", noteGetEnd);
    addMethod (o, "getDuration", noteGetDuration);
    addMethod (o, "getAttributes", noteGetAttributes);
    addMethod (o, "setLyrics", noteSetLyrics);
    addMethod (o, "setRapAccent", noteSetRapAccent);
    addMethod (o, "setMusicalType", noteSetMusicalType);
    addMethod (o, "setPitchAutoMode", noteSetPitchAutoMode);
    addMethod (o, "setLanguageOverride", noteSetLanguageOverride);
    addMethod (o, "setPhonemes", noteSetPhonemes);
    addMethod (o, "setOnset", noteSetOnset);
    addMethod (o, "setDuration", noteSetDuration);
    addMethod (o, "setTimeRange", noteSetTimeRange);
    addMethod (o, "setPitch", noteSetPitch);
    addMethod (o, "setAttributes", noteSetAttributes);
}
