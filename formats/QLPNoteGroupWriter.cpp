// Writing what lies below a track or a group reference: note groups, curves, notes with their
// attributes, take lists and voices. Unset (NaN) floats are left out.
#include "formats/QLPKeys.h"
#include "formats/QLPProjectFormat.h"

namespace key = QLPKeys;

namespace
{
juce::var makeObject()
{
    return juce::var (new juce::DynamicObject());
}

void set (juce::var& object, const juce::Identifier& name, juce::var value)
{
    object.getDynamicObject()->setProperty (name, std::move (value));
}

template <typename Record>
void setFloatsThatAreSet (juce::var& object, const Record& record, const auto& table)
{
    for (const auto& field : table)
        if (const auto value = record.*field.member; ! std::isnan (value))
            set (object, field.key, (double) value);
}

template <typename Element>
juce::Array<juce::var> toArray (const std::vector<Element>& values)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) values.size());
    for (const auto v : values)
        array.add (std::is_floating_point_v<Element> ? juce::var ((double) v) : juce::var ((int) v));
    return array;
}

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
        if (type.index == ParameterType::vocalMode)
            set (vocalModes, type.name, writeAutomation (curve));
        else
            set (parameters, kinds[(size_t) type.index].typeName, writeAutomation (curve));
    }

    juce::Array<juce::var> notes;
    notes.ensureStorageAllocated (group.getNumNotes());
    for (int i = 0; i < group.getNumNotes(); ++i)
        notes.add (writeNote (group.getNoteToWrite (i)));

    auto object = makeObject();
    set (object, key::name, group.getName());
    set (object, key::uuid, group.getUuid());
    set (object, key::parameters, parameters);
    set (object, key::vocalModes, vocalModes);
    set (object, key::notes, std::move (notes));
    return object;
}

juce::var QLPProjectFormat::writeAutomation (const Automation& curve) const
{
    juce::Array<juce::var> points;
    points.ensureStorageAllocated (2 * (int) curve.getPoints().size());
    for (const auto& [blick, value] : curve.getPoints())
    {
        points.add ((juce::int64) blick);
        points.add ((double) value);
    }

    auto object = makeObject();
    set (object, key::mode, Automation::interpolationName (curve.getInterpolationMethod()));
    set (object, key::points, std::move (points));
    return object;
}

juce::var QLPProjectFormat::writeNote (const Note& note) const
{
    auto object = makeObject();
    set (object, key::musicalType, note.musicalType == Note::rap ? "rap" : "singing");
    set (object, key::onset, (juce::int64) note.onset);
    set (object, key::duration, (juce::int64) note.duration);
    set (object, key::lyrics, note.lyrics);
    set (object, key::phonemes, note.phonemes);
    set (object, key::accent, note.accent);
    set (object, key::pitch, note.pitch);
    set (object, key::detune, note.detune);
    set (object, key::instantMode, note.isInstantMode());
    set (object, key::attributes, writeNoteAttributes (note.attributes));
    set (object, key::systemAttributes, writeNoteAttributes (note.systemAttributes));
    set (object, key::pitchTakes, writeRetakeList (note.pitchTakes));
    set (object, key::timbreTakes, writeRetakeList (note.timbreTakes));
    return object;
}

juce::var QLPProjectFormat::writeNoteAttributes (const NoteAttributes& attributes) const
{
    auto object = makeObject();
    setFloatsThatAreSet (object, attributes, key::noteAttributeFloats);
    if (! attributes.dur.empty())
        set (object, key::dur, toArray (attributes.dur));
    if (! attributes.alt.empty())
        set (object, key::alt, toArray (attributes.alt));
    if (! attributes.strength.empty())
        set (object, key::strength, toArray (attributes.strength));
    for (const auto& [name, text] : { std::pair { &key::exprGroup, &attributes.exprGroup },
                                      std::pair { &key::languageOverride, &attributes.languageOverride },
                                      std::pair { &key::phonesetOverride, &attributes.phonesetOverride } })
        if (text->isNotEmpty())
            set (object, *name, *text);
    return object;
}

juce::var QLPProjectFormat::writeRetakeList (const RetakeList& list) const
{
    juce::Array<juce::var> takes;
    for (int i = 0; i < list.getNumTakes(); ++i)
    {
        const auto& take = list.getTake (i);
        auto object = makeObject();
        set (object, key::id, take.id);
        set (object, key::expr, (double) take.expr);
        set (object, key::liked, take.liked);
        if (take.seed > 0 && take.seed != take.id)
            set (object, key::seed, take.seed);
        takes.add (object);
    }

    auto object = makeObject();
    set (object, key::activeTakeId, list.getActiveTakeId());
    set (object, key::takes, std::move (takes));
    return object;
}

juce::var QLPProjectFormat::writeVoiceInfo (const VoiceInfo& voice) const
{
    auto object = makeObject();
    setFloatsThatAreSet (object, voice, key::voiceFloats);
    if (voice.renderMode != 0)
        set (object, key::renderMode, voice.renderMode == 1 ? "modePreferSpeed" : (voice.renderMode == 2 ? "modePreferQuality" : ""));
    if (voice.relaxedPronunciation != VoiceInfo::triUnset)
        set (object, key::relaxedPronunciation, triStateName (voice.relaxedPronunciation));
    if (voice.improviseAttackRelease != VoiceInfo::triUnset)
        set (object, key::improviseAttackRelease, triStateName (voice.improviseAttackRelease));
    set (object, key::vocalModeInherited, voice.vocalModeInherited);
    set (object, key::vocalModePreset, voice.vocalModePreset);

    auto params = makeObject();
    for (const auto& [mode, offset] : voice.vocalModeParams)
        set (params, mode, (double) offset);
    set (object, key::vocalModeParams, params);
    return object;
}
