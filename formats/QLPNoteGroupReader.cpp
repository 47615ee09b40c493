// Reading what lies below a track or a group reference: note groups, curves, notes with their
// attributes, take lists and voices.
#include "formats/ImportSupport.h"
#include "formats/JsonValues.h"
#include "formats/QLPKeys.h"
#include "formats/QLPProjectFormat.h"
#include "model/ProjectBounds.h"

using namespace JsonValues;
namespace key = QLPKeys;

namespace
{
// Turns the JSON below a track or reference into model objects, walking from a group to its curves
// and notes, and from a note to its attributes and take lists. Plain floats are matched first
// through the key tables, and the remaining names go through explicit branches; names that match
// nothing are ignored. The property callbacks return nothing and so cannot stop the walk, which is
// why most loaders keep an "ok" flag that turns later calls into no-ops after a failure. The file
// version must be known beforehand, because it decides how uuids, vibrato curves, curve density
// and dotted lyrics are read. Old seed and variation values are folded into the first take of a
// list.
template <typename Record>
bool readFloatMember (Record& record, const juce::Identifier& name, const juce::var& value, const auto& table)
{
    for (const auto& field : table)
        if (name == field.key)
        {
            // The member access binds tighter than the pointer-to-member operator, so this reads
            // as record.*(field.member).
            record.*field.member = toFloat (value);
            return true;
        }
    return false;
}

// The seed and expression of legacy files, stored into a list's first take.
int32_t legacySeed (const juce::String& text)
{
    // A polynomial hash with base 101: "ab" gives 97 * 101 + 98 = 9895. It is unsigned so that
    // long texts wrap around in a defined way.
    uint64_t hash = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        hash = hash * 101 + (uint64_t) *p;
    // Keeps the low 32 bits only, so the resulting seed can be negative.
    return (int32_t) (uint32_t) hash;
}

// Two straight pieces that meet at 0.5: 0.25 becomes 0.5, 0.5 becomes 1.0 and 1.0 becomes 1.5.
// Above the joint the slope is half as steep.
float legacyExpression (float variation)
{
    return variation < 0.5f ? 2.0f * variation : variation + 0.5f;
}

// Edits a copy of the first take and hands it back through the list, so the settings that the
// callback leaves alone keep their values. A list without takes is left as it is.
void setFirstTake (RetakeList& list, const std::function<void (RetakeList::Take&)>& change)
{
    if (list.getNumTakes() == 0)
        return;
    auto take = list.getTake (0);
    change (take);
    list.loadTakeSettings (take);
}

// Only the exact texts "true" and "false" count; anything else, including an empty text, means
// unset.
int32_t triStateFromName (const juce::String& name)
{
    return name == "true" ? VoiceInfo::triTrue : (name == "false" ? VoiceInfo::triFalse : VoiceInfo::triUnset);
}

// Inverse of the names used by writeVoiceInfo. An unknown name falls back to 0, the mode the
// writer leaves out.
int32_t renderModeFromName (const juce::String& name)
{
    return name == "modePreferQuality" ? 2 : (name == "modePreferSpeed" ? 1 : 0);
}
} // namespace

//==============================================================================
bool QLPProjectFormat::loadNoteGroup (Project&, NoteGroup* group, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("NoteGroup", value);

    const auto& kinds = ParameterTypeInfo::getTable();
    bool ok = true;
    // Notes are not handled in this walk. They are read after it, once the name, uuid and curves
    // are in place and the note count has been checked.
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (! ok)
            return;
        if (name == key::name)
        {
            group->loadName (v.toString());
            // Older groups are identified by name. A separate "uuid" property visited later still
            // replaces this value.
            if (version < 102)
                group->loadUuid (v.toString());
        }
        else if (name == key::uuid)
            group->loadUuid (v.toString());
        else if (name == key::parameters)
        {
            if (! isObject (v))
            {
                ok = setExpectedObjectOnPropertyError ("Parameters", "parameters", v);
                return;
            }
            forEachProperty (v, [&] (const juce::Identifier& kindName, const juce::var& curve) {
                // Looks the name up among the base kinds, using the same type names the writer
                // stores. A name outside the table loads nothing and is no error. The "ok" in the
                // condition keeps a failed curve from being overwritten by a later success.
                for (int kind = 0; ok && kind < ParameterType::numBaseKinds; ++kind)
                    if (kindName.toString() == kinds[(size_t) kind].typeName)
                        ok = loadAutomation (*group->getParameter ({ kind, {} }), curve);
            });
        }
        else if (name == key::vocalModes)
        {
            if (! isObject (v))
            {
                ok = setExpectedObjectOnPropertyError ("Parameters", "vocalModes", v);
                return;
            }
            forEachProperty (v, [&] (const juce::Identifier& modeName, const juce::var& curve) {
                if (! ok)
                    return;
                // Built on its own and given to the group only after its points were read, so a
                // broken curve never becomes one of the group's vocal modes.
                auto mode = std::make_unique<Automation> (ParameterType { ParameterType::vocalMode, modeName.toString() }, group);
                ok = loadAutomation (*mode, curve);
                if (ok)
                    group->loadVocalMode (std::move (mode));
            });
        }
    });
    // The bound is checked before the first note is created, and skipped after an earlier failure.
    if (! ok || ! checkArrayBound (value, key::notes, ProjectBounds::maximumNotesPerGroup, ProjectBounds::tooManyNotesInAGroup()))
        return false;

    // The notes are added inside the callback of loadNotes, so the outcome has to be carried out
    // through this variable. It starts as false, and stays so unless loadArray reports success.
    bool read = false;
    ImportSupport::loadNotes (*group, [&] (const auto& add) {
        read = loadArray (value, key::notes, [&] (const juce::var& element) {
            auto note = loadNote (element);
            // A failed note returns false to loadArray instead of being skipped, which makes the
            // whole group fail.
            if (note == nullptr)
                return false;
            add (std::move (note));
            return true;
        });
    });
    return read;
}

bool QLPProjectFormat::loadAutomation (Automation& curve, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("Automation", value);

    // Old files stored the group's vibrato envelope as an offset from 1.
    const auto shiftsVibrato = version <= 103 && curve.getType() == ParameterType { ParameterType::vibratoEnv, {} };
    bool ok = true;
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (! ok)
            return;
        // Mode and points are independent branches, so either may come first in the object.
        if (name == key::mode)
            curve.loadInterpolationMethod (Automation::interpolationFromName (v.toString()));
        else if (name == key::points)
        {
            if (! v.isArray())
            {
                ok = setNotArrayError ("points", value);
                return;
            }
            const auto& flat = *v.getArray();
            // Entries are consumed in pairs below; with an odd count the last position would have
            // no value, and reading it would run past the end.
            if (flat.size() % 2 != 0)
            {
                error = "Automation point array has odd points.";
                ok = false;
                return;
            }
            for (int i = 0; i < flat.size(); i += 2)
            {
                // The value sits right after its position. For a vibrato envelope up to version
                // 103, a stored 0.2 becomes 1.2 and -0.3 becomes 0.7; other curves and newer files
                // keep the number as stored.
                auto pointValue = toFloat (flat.getReference (i + 1));
                if (shiftsVibrato)
                    pointValue += 1.0f;
                curve.loadPoint (toBlick (flat.getReference (i)), pointValue);
            }
        }
    });
    if (! ok)
        return false;

    // Thins the curves of the oldest files, including trees converted from the older format, which
    // are marked as version 100. It has to run after the walk, when all points are loaded.
    if (version <= 100)
        curve.simplify (0, 0, false, 0.001, 0.02);
    return true;
}

std::unique_ptr<Note> QLPProjectFormat::loadNote (const juce::var& value)
{
    if (! isObject (value))
    {
        setExpectedObjectError ("Note", value);
        return nullptr;
    }

    // Outside the group until it is read whole: its takes post nothing about a note the group
    // does not hold yet.
    auto note = std::make_unique<Note>();
    // Held back until the walk is done, because whether it is needed depends on the lyrics, which
    // may be visited later.
    juce::String comment;
    bool ok = true;
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (! ok)
            return;
        // Only "rap" selects rap; any other text is read as singing.
        if (name == key::musicalType)
            note->musicalType = v.toString() == "rap" ? Note::rap : Note::singing;
        else if (name == key::onset)
            note->onset = toBlick (v);
        else if (name == key::duration)
            note->duration = toBlick (v);
        else if (name == key::lyrics)
            note->lyrics = v.toString();
        else if (name == key::phonemes)
            note->phonemes = v.toString();
        else if (name == key::accent)
            note->accent = v.toString();
        else if (name == key::pitch)
            note->pitch = toInt32 (v);
        else if (name == key::detune)
            note->detune = toInt32 (v);
        else if (name == key::instantMode)
            note->setInstantMode (toBool (v));
        else if (name == key::comment)
            comment = v.toString();
        else if (name == key::attributes)
            ok = loadNoteAttributes (note->attributes, note.get(), v);
        else if (name == key::systemAttributes)
            ok = loadNoteAttributes (note->systemAttributes, nullptr, v);
        else if (name == key::pitchTakes)
            ok = loadRetakeList (note->pitchTakes, v);
        else if (name == key::timbreTakes)
            ok = loadRetakeList (note->timbreTakes, v);
    });
    // Dropping the unfinished note here is enough, since nothing else owns it yet.
    if (! ok)
        return nullptr;

    // Older files wrote phonemes into the lyrics behind a dot. Lyrics ".h e" with the comment "he"
    // become phonemes "h e" and lyrics "he"; without a comment the lyrics keep ".h e". This
    // replaces phonemes read from their own key.
    if (version < 107 && note->lyrics.startsWithChar ('.'))
    {
        note->phonemes = note->lyrics.substring (1);
        if (comment.isNotEmpty())
            note->lyrics = comment;
    }
    return note;
}

// The note is passed only for a note's own attributes. For system attributes it is null, and the
// old seed and variation keys are then ignored, so they cannot alter the takes.
bool QLPProjectFormat::loadNoteAttributes (NoteAttributes& attributes, Note* note, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("NoteAttributes", value);

    bool ok = true;
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        // A name found in the float table is finished here, so the branches below see only the
        // other attributes.
        if (! ok || readFloatMember (attributes, name, v, key::noteAttributeFloats))
            return;

        if (name == key::dur || name == key::strength || name == key::alt)
        {
            if (! v.isArray())
            {
                ok = setNotArrayError (name.toString(), v);
                return;
            }
            if (name == key::alt)
            {
                // Cleared first, so the list in the file replaces earlier contents instead of
                // extending them.
                attributes.alt.clear();
                for (const auto& element : *v.getArray())
                    attributes.alt.push_back (toInt32 (element));
                return;
            }
            auto& list = name == key::dur ? attributes.dur : attributes.strength;
            list.clear();
            for (const auto& element : *v.getArray())
                list.push_back (toFloat (element));
        }
        else if (name == key::exprGroup)
            attributes.exprGroup = v.toString();
        else if (name == key::languageOverride)
            attributes.languageOverride = v.toString();
        else if (name == key::phonesetOverride)
            attributes.phonesetOverride = v.toString();
        else if (name == key::apgLocalSeed && note != nullptr)
            setFirstTake (note->pitchTakes, [&] (auto& take) { take.seed = legacySeed (v.toString()); });
        else if (name == key::apgLocalVariation && note != nullptr)
            setFirstTake (note->pitchTakes, [&] (auto& take) { take.expr = legacyExpression (toFloat (v)); });
    });
    return ok;
}

bool QLPProjectFormat::loadRetakeList (RetakeList& list, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("RetakeList", value);

    // The active id may be visited before the takes it refers to, so it is kept and applied at the
    // end. It stays empty when the file names none.
    std::optional<int32_t> activeTakeId;
    bool ok = true;
    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (! ok)
            return;
        if (name == key::activeTakeId)
            activeTakeId = toInt32 (v);
        else if (name == key::takes)
        {
            if (! v.isArray())
            {
                ok = setNotArrayError ("takes", v);
                return;
            }
            for (const auto& element : *v.getArray())
            {
                // These three must be present in each take, and the error names the first one
                // missing. The seed is optional because the writer leaves it out in some cases.
                for (const auto* required : { &key::id, &key::expr, &key::liked })
                    if (! element.hasProperty (*required))
                    {
                        ok = setError ("Take has no property '_': _", { required->toString(), describe (element) });
                        return;
                    }

                // The take starts from its id; without a stored seed it keeps the one its
                // constructor gives it.
                RetakeList::Take take (toInt32 (element[key::id]));
                take.expr = toFloat (element[key::expr]);
                take.liked = toBool (element[key::liked]);
                if (element.hasProperty (key::seed))
                    take.seed = toInt32 (element[key::seed]);
                // Take 0 is the list's own default take; the others are appended as they come.
                if (take.id == 0)
                    list.loadTakeSettings (take);
                else
                    list.loadTake (take);
            }
        }
    });

    // An active id that names no take falls back to the first take.
    if (ok && activeTakeId.has_value() && list.getNumTakes() > 0)
        list.loadActiveTakeId (list.findTake (*activeTakeId) != nullptr ? *activeTakeId : list.getTake (0).id);
    return ok;
}

// Fails only when the value is not an object. The reference may be null, in which case the old
// global seed and variation have no take to go to and are ignored.
bool QLPProjectFormat::loadVoiceInfo (Project&, VoiceInfo& voice, NoteGroupReference* reference, const juce::var& value)
{
    if (! isObject (value))
        return setExpectedObjectError ("VoiceInfo", value);

    forEachProperty (value, [&] (const juce::Identifier& name, const juce::var& v) {
        if (readFloatMember (voice, name, v, key::voiceFloats))
            return;

        // Like the local keys of a note, but these change the first pitch take of the whole
        // reference.
        if (name == key::apgGlobalSeed && reference != nullptr)
            setFirstTake (reference->pitchTakes, [&] (auto& take) { take.seed = legacySeed (v.toString()); });
        else if (name == key::apgGlobalVariation && reference != nullptr)
            setFirstTake (reference->pitchTakes, [&] (auto& take) { take.expr = legacyExpression (toFloat (v)); });
        else if (name == key::renderMode)
            voice.renderMode = renderModeFromName (v.toString());
        else if (name == key::relaxedPronunciation)
            voice.relaxedPronunciation = triStateFromName (v.toString());
        else if (name == key::improviseAttackRelease)
            voice.improviseAttackRelease = triStateFromName (v.toString());
        else if (name == key::vocalModeInherited)
            voice.vocalModeInherited = toBool (v);
        else if (name == key::vocalModePreset)
            voice.vocalModePreset = v.toString();
        else if (name == key::vocalModeParams)
            forEachProperty (v, [&] (const juce::Identifier& mode, const juce::var& offset) {
                voice.vocalModeParams.emplace (mode.toString(), toFloat (offset));
            });
    });
    // Nothing in the walk sets an error: unknown names are passed over and other values go through
    // conversions.
    return true;
}
