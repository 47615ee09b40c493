// Writing what lies below a track or a group reference: note groups, curves, notes with their
// attributes, take lists and voices. Unset (NaN) floats are left out.
#include "formats/QLPKeys.h"
#include "formats/QLPProjectFormat.h"

namespace key = QLPKeys;

namespace
{
// Builds the JSON tree for groups, curves, notes, attributes, take lists and voices, mirroring the
// reader key by key. Each write method creates an object, fills it from a const model object and
// returns it, so the caller nests the results from the leaves up and the model stays unchanged.
// Floats go through the shared key tables and are skipped when NaN, and several other values are
// omitted when they equal what the reader assumes without them. Only the current layout is
// produced, without the older seed, variation and comment keys.
juce::var makeObject()
{
    // The var shares ownership of the object by reference count, so copying the var later does not
    // copy the properties.
    return juce::var (new juce::DynamicObject());
}

// The var must come from makeObject: its object pointer is used without a check, and a var of
// another kind has none.
void setMember (juce::var& object, const juce::Identifier& name, juce::var value)
{
    object.getDynamicObject()->setProperty (name, std::move (value));
}

// NaN marks a float as unset, so its key is left out and the reader does not touch that member. A
// real 0 is written.
template <typename Record>
void setFloatsThatAreSet (juce::var& object, const Record& record, const auto& table)
{
    for (const auto& field : table)
        if (const auto value = record.*field.member; ! std::isnan (value))
            setMember (object, field.key, (double) value);
}

// Floating-point elements become doubles and all others ints, so "alt" stays a list of whole
// numbers while "dur" and "strength" keep their fractions.
template <typename Element>
juce::Array<juce::var> toArray (const std::vector<Element>& values)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) values.size());
    for (const auto v : values)
        array.add (std::is_floating_point_v<Element> ? juce::var ((double) v) : juce::var ((int) v));
    return array;
}

// Unset yields an empty text, which the reader's triStateFromName maps back to unset.
juce::String triStateName (int32_t value)
{
    return value == VoiceInfo::triTrue ? "true" : (value == VoiceInfo::triFalse ? "false" : "");
}
} // namespace

juce::var QLPProjectFormat::writeNoteGroup (const NoteGroup& group) const
{
    const auto& kinds = ParameterTypeInfo::getTable();
    auto parameters = makeObject(), vocalModes = makeObject();
    for (const auto& type : group.getAllAutomations())
    {
        const auto& curve = *group.getParameter (type);
        // Vocal modes are keyed by their own name and kept in a separate object; the other curves
        // use the type name from the table, the same text loadNoteGroup searches for.
        if (type.index == ParameterType::vocalMode)
            setMember (vocalModes, type.name, writeAutomation (curve));
        else
            setMember (parameters, kinds[(size_t) type.index].typeName, writeAutomation (curve));
    }

    juce::Array<juce::var> notes;
    notes.ensureStorageAllocated (group.getNumNotes());
    for (int i = 0; i < group.getNumNotes(); ++i)
        notes.add (writeNote (group.getNoteToWrite (i)));

    auto object = makeObject();
    setMember (object, key::name, group.getName());
    setMember (object, key::uuid, group.getUuid());
    setMember (object, key::parameters, parameters);
    setMember (object, key::vocalModes, vocalModes);
    setMember (object, key::notes, std::move (notes));
    return object;
}

juce::var QLPProjectFormat::writeAutomation (const Automation& curve) const
{
    juce::Array<juce::var> points;
    // Each point takes two entries, so room for twice the number of points avoids regrowing the
    // array.
    points.ensureStorageAllocated (2 * (int) curve.getPoints().size());
    for (const auto& [blick, value] : curve.getPoints())
    {
        // Position first, then value, as loadAutomation expects. The position goes out as a 64-bit
        // integer and so is not squeezed into 32 bits.
        points.add ((juce::int64) blick);
        points.add ((double) value);
    }

    auto object = makeObject();
    setMember (object, key::mode, Automation::interpolationName (curve.getInterpolationMethod()));
    setMember (object, key::points, std::move (points));
    return object;
}

// Both attribute objects and both take lists are written even when they hold little; the omissions
// happen inside them. The lyrics and phonemes go to separate keys, without the dot notation of
// older files.
juce::var QLPProjectFormat::writeNote (const Note& note) const
{
    auto object = makeObject();
    setMember (object, key::musicalType, note.musicalType == Note::rap ? "rap" : "singing");
    setMember (object, key::onset, (juce::int64) note.onset);
    setMember (object, key::duration, (juce::int64) note.duration);
    setMember (object, key::lyrics, note.lyrics);
    setMember (object, key::phonemes, note.phonemes);
    setMember (object, key::accent, note.accent);
    setMember (object, key::pitch, note.pitch);
    setMember (object, key::detune, note.detune);
    setMember (object, key::instantMode, note.isInstantMode());
    setMember (object, key::attributes, writeNoteAttributes (note.attributes));
    setMember (object, key::systemAttributes, writeNoteAttributes (note.systemAttributes));
    setMember (object, key::pitchTakes, writeRetakeList (note.pitchTakes));
    setMember (object, key::timbreTakes, writeRetakeList (note.timbreTakes));
    return object;
}

juce::var QLPProjectFormat::writeNoteAttributes (const NoteAttributes& attributes) const
{
    auto object = makeObject();
    setFloatsThatAreSet (object, attributes, key::noteAttributeFloats);
    // An empty list is omitted, and the reader then leaves the member as the new note has it.
    if (! attributes.dur.empty())
        setMember (object, key::dur, toArray (attributes.dur));
    if (! attributes.alt.empty())
        setMember (object, key::alt, toArray (attributes.alt));
    if (! attributes.strength.empty())
        setMember (object, key::strength, toArray (attributes.strength));
    // Pairs of pointers, so the loop handles three texts alike without copying them. Empty texts
    // are left out.
    for (const auto& [name, text] : { std::pair { &key::exprGroup, &attributes.exprGroup },
                                      std::pair { &key::languageOverride, &attributes.languageOverride },
                                      std::pair { &key::phonesetOverride, &attributes.phonesetOverride } })
        if (text->isNotEmpty())
            setMember (object, *name, *text);
    return object;
}

juce::var QLPProjectFormat::writeRetakeList (const RetakeList& list) const
{
    juce::Array<juce::var> takes;
    for (int i = 0; i < list.getNumTakes(); ++i)
    {
        const auto& take = list.getTake (i);
        auto object = makeObject();
        setMember (object, key::id, take.id);
        setMember (object, key::expr, (double) take.expr);
        setMember (object, key::liked, take.liked);
        // A seed is stored only when it is positive and differs from the id: take 3 with seed 7
        // gets the key, take 3 with seed 3 does not.
        if (take.seed > 0 && take.seed != take.id)
            setMember (object, key::seed, take.seed);
        takes.add (object);
    }

    auto object = makeObject();
    // Written as an id, so the reader can find the take again whatever its position.
    setMember (object, key::activeTakeId, list.getActiveTakeId());
    setMember (object, key::takes, std::move (takes));
    return object;
}

juce::var QLPProjectFormat::writeVoiceInfo (const VoiceInfo& voice) const
{
    auto object = makeObject();
    setFloatsThatAreSet (object, voice, key::voiceFloats);
    // Mode 0 needs no key because the reader falls back to it. The names for 1 and 2 must match
    // renderModeFromName.
    if (voice.renderMode != 0)
        setMember (object, key::renderMode, voice.renderMode == 1 ? "modePreferSpeed" : (voice.renderMode == 2 ? "modePreferQuality" : ""));
    // The key appears only for a definite true or false, as with the next setting.
    if (voice.relaxedPronunciation != VoiceInfo::triUnset)
        setMember (object, key::relaxedPronunciation, triStateName (voice.relaxedPronunciation));
    if (voice.improviseAttackRelease != VoiceInfo::triUnset)
        setMember (object, key::improviseAttackRelease, triStateName (voice.improviseAttackRelease));
    setMember (object, key::vocalModeInherited, voice.vocalModeInherited);
    setMember (object, key::vocalModePreset, voice.vocalModePreset);

    // Offsets are keyed by mode name in an object of their own, which is written even when there
    // are none.
    auto params = makeObject();
    for (const auto& [mode, offset] : voice.vocalModeParams)
        setMember (params, mode, (double) offset);
    setMember (object, key::vocalModeParams, params);
    return object;
}
