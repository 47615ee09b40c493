// The keys of the project file, and the tables of the float members that note attributes and
// voices store under their own names. Shared by the reader and the writer.
#pragma once

#include "model/NoteAttributes.h"
#include "model/VoiceInfo.h"

#include <array>

namespace QLPKeys
{
// Gives the reader and the writer one shared spelling of each JSON key, plus tables that pair a
// key with the float member it fills. The reader compares incoming property names with these
// identifiers, and the writer sets properties through them, so changing a string here changes both
// directions at once and makes files saved earlier unreadable for that value. The two tables let
// one loop on each side handle the plain floats, while lists, names and takes have their own
// branches. JUCE pools identifier text, so the comparisons are cheap pointer checks.
inline const juce::Identifier version ("version");
inline const juce::Identifier time ("time");
inline const juce::Identifier library ("library");
inline const juce::Identifier tracks ("tracks");
inline const juce::Identifier renderConfig ("renderConfig");
inline const juce::Identifier instantModeEnabled ("instantModeEnabled");
inline const juce::Identifier instTrack ("instTrack");
inline const juce::Identifier meter ("meter");
inline const juce::Identifier tempo ("tempo");
inline const juce::Identifier index ("index");
inline const juce::Identifier numerator ("numerator");
inline const juce::Identifier nominator ("nominator");
inline const juce::Identifier denominator ("denominator");
inline const juce::Identifier position ("position");
inline const juce::Identifier bpm ("bpm");
inline const juce::Identifier destination ("destination");
inline const juce::Identifier filename ("filename");
inline const juce::Identifier numChannels ("numChannels");
inline const juce::Identifier aspirationFormat ("aspirationFormat");
inline const juce::Identifier bitDepth ("bitDepth");
inline const juce::Identifier sampleRate ("sampleRate");
inline const juce::Identifier exportMixDown ("exportMixDown");
inline const juce::Identifier exportPitch ("exportPitch");
inline const juce::Identifier name ("name");
inline const juce::Identifier dispColor ("dispColor");
inline const juce::Identifier dispOrder ("dispOrder");
inline const juce::Identifier renderEnabled ("renderEnabled");
inline const juce::Identifier mixer ("mixer");
inline const juce::Identifier mainGroup ("mainGroup");
inline const juce::Identifier mainRef ("mainRef");
inline const juce::Identifier groups ("groups");
inline const juce::Identifier database ("database");
inline const juce::Identifier gainDecibel ("gainDecibel");
inline const juce::Identifier pan ("pan");
inline const juce::Identifier mute ("mute");
inline const juce::Identifier solo ("solo");
inline const juce::Identifier display ("display");
inline const juce::Identifier groupID ("groupID");
inline const juce::Identifier blickOffset ("blickOffset");
inline const juce::Identifier pitchOffset ("pitchOffset");
inline const juce::Identifier isInstrumental ("isInstrumental");
inline const juce::Identifier systemPitchDelta ("systemPitchDelta");
inline const juce::Identifier audio ("audio");
inline const juce::Identifier dictionary ("dictionary");
inline const juce::Identifier voice ("voice");
inline const juce::Identifier pitchTakes ("pitchTakes");
inline const juce::Identifier timbreTakes ("timbreTakes");
inline const juce::Identifier language ("language");
inline const juce::Identifier phoneset ("phoneset");
inline const juce::Identifier languageOverride ("languageOverride");
inline const juce::Identifier phonesetOverride ("phonesetOverride");
inline const juce::Identifier backendType ("backendType");
inline const juce::Identifier duration ("duration");
inline const juce::Identifier timeOffset ("timeOffset");
// Before version 102 a note group's name doubles as its uuid, so the group reader fills both from
// "name" for those files.
inline const juce::Identifier uuid ("uuid");
inline const juce::Identifier parameters ("parameters");
inline const juce::Identifier vocalModes ("vocalModes");
inline const juce::Identifier notes ("notes");
inline const juce::Identifier mode ("mode");
// One flat array in which positions and values alternate, so two points at 0 and 100 take four
// entries: 0, value, 100, value.
inline const juce::Identifier points ("points");
inline const juce::Identifier musicalType ("musicalType");
inline const juce::Identifier onset ("onset");
inline const juce::Identifier lyrics ("lyrics");
inline const juce::Identifier phonemes ("phonemes");
inline const juce::Identifier accent ("accent");
inline const juce::Identifier pitch ("pitch");
inline const juce::Identifier detune ("detune");
inline const juce::Identifier instantMode ("instantMode");
inline const juce::Identifier attributes ("attributes");
inline const juce::Identifier systemAttributes ("systemAttributes");
// Collected by the note reader, where it only matters before version 107 as the replacement for
// lyrics that begin with a dot. The note writer does not store it.
inline const juce::Identifier comment ("comment");
// Not to be confused with "duration", the note's own length: this is a list inside the note
// attributes. "dur" and "strength" hold floats, "alt" holds integers.
inline const juce::Identifier dur ("dur");
inline const juce::Identifier alt ("alt");
inline const juce::Identifier strength ("strength");
inline const juce::Identifier exprGroup ("exprGroup");
// Older place for a note's seed and, with the next key, its variation. Both are read into the
// first pitch take; the writer stores takes instead and sets neither key.
inline const juce::Identifier apgLocalSeed ("apgLocalSeed");
inline const juce::Identifier apgLocalVariation ("apgLocalVariation");
// Names a take by its id, not by its position in the "takes" array.
inline const juce::Identifier activeTakeId ("activeTakeId");
inline const juce::Identifier takes ("takes");
inline const juce::Identifier id ("id");
inline const juce::Identifier expr ("expr");
inline const juce::Identifier liked ("liked");
inline const juce::Identifier seed ("seed");
// Stored as a name rather than a number, and left out when the mode is 0.
inline const juce::Identifier renderMode ("renderMode");
inline const juce::Identifier relaxedPronunciation ("relaxedPronunciation");
inline const juce::Identifier improviseAttackRelease ("improviseAttackRelease");
inline const juce::Identifier vocalModeInherited ("vocalModeInherited");
inline const juce::Identifier vocalModePreset ("vocalModePreset");
inline const juce::Identifier vocalModeParams ("vocalModeParams");
// The counterpart of the local seed at the level of a voice: it and the variation below go to the
// first pitch take of the group reference.
inline const juce::Identifier apgGlobalSeed ("apgGlobalSeed");
inline const juce::Identifier apgGlobalVariation ("apgGlobalVariation");
inline const juce::Identifier tF0Offset ("tF0Offset");
inline const juce::Identifier tF0Left ("tF0Left");
inline const juce::Identifier tF0Right ("tF0Right");
inline const juce::Identifier dF0Left ("dF0Left");
inline const juce::Identifier dF0Right ("dF0Right");
inline const juce::Identifier tF0VbrStart ("tF0VbrStart");
inline const juce::Identifier tF0VbrLeft ("tF0VbrLeft");
inline const juce::Identifier tF0VbrRight ("tF0VbrRight");
inline const juce::Identifier dF0Vbr ("dF0Vbr");
inline const juce::Identifier pF0Vbr ("pF0Vbr");
inline const juce::Identifier fF0Vbr ("fF0Vbr");
inline const juce::Identifier dF0Jitter ("dF0Jitter");
inline const juce::Identifier rTone ("rTone");
inline const juce::Identifier rIntonation ("rIntonation");
inline const juce::Identifier tNoteOffset ("tNoteOffset");
inline const juce::Identifier dF0VbrMod ("dF0VbrMod");
inline const juce::Identifier paramLoudness ("paramLoudness");
inline const juce::Identifier paramTension ("paramTension");
inline const juce::Identifier paramBreathiness ("paramBreathiness");
inline const juce::Identifier paramGender ("paramGender");
inline const juce::Identifier paramToneShift ("paramToneShift");
inline const juce::Identifier transposeCents ("transposeCents");
inline const juce::Identifier transposeSemitones ("transposeSemitones");

// Stored by name; the index is the render configuration's aspiration format.
inline const std::array<const char*, 5> aspirationFormatNames { "noAspiration", "asChannels", "asFiles", "asIsolatedChannels", "asIsolatedFiles" };

// One table row: a key and the member of Record it belongs to. The record type is part of the
// row's type, so a member of VoiceInfo cannot slip into the table for NoteAttributes.
template <typename Record>
struct FloatMember
{
    // Refers to the identifier declared above instead of copying it. Rows must therefore name an
    // object that lives as long as the table, never a temporary.
    const juce::Identifier& key;
    // A pointer to member, not to a value: it is combined with a record at the point of use, so
    // one table serves every record of that type.
    float Record::*member;
};

// Adding a float attribute takes a key, a row here and a larger count; the reader and writer loops
// then pick it up unchanged. The count has to match exactly, because a surplus row does not
// compile and a missing one would leave a reference unbound. Row order is also the order in which
// the writer sets the properties.
inline const std::array<FloatMember<NoteAttributes>, 16> noteAttributeFloats { {
    { tF0Offset, &NoteAttributes::tF0Offset },
    { tF0Left, &NoteAttributes::tF0Left },
    { tF0Right, &NoteAttributes::tF0Right },
    { dF0Left, &NoteAttributes::dF0Left },
    { dF0Right, &NoteAttributes::dF0Right },
    { tF0VbrStart, &NoteAttributes::tF0VbrStart },
    { tF0VbrLeft, &NoteAttributes::tF0VbrLeft },
    { tF0VbrRight, &NoteAttributes::tF0VbrRight },
    { dF0Vbr, &NoteAttributes::dF0Vbr },
    { pF0Vbr, &NoteAttributes::pF0Vbr },
    { fF0Vbr, &NoteAttributes::fF0Vbr },
    { dF0Jitter, &NoteAttributes::dF0Jitter },
    { rTone, &NoteAttributes::rTone },
    { rIntonation, &NoteAttributes::rIntonation },
    { tNoteOffset, &NoteAttributes::tNoteOffset },
    { dF0VbrMod, &NoteAttributes::dF0VbrMod },
} };

// Ten rows share their keys with the note table, such as tF0Left and dF0Vbr, but point into
// VoiceInfo. The same key can thus appear in a voice and in a note's attributes without clashing,
// since each is looked up in its own table and its own JSON object.
inline const std::array<FloatMember<VoiceInfo>, 17> voiceFloats { {
    { tF0Left, &VoiceInfo::tF0Left },
    { tF0Right, &VoiceInfo::tF0Right },
    { dF0Left, &VoiceInfo::dF0Left },
    { dF0Right, &VoiceInfo::dF0Right },
    { tF0VbrStart, &VoiceInfo::tF0VbrStart },
    { tF0VbrLeft, &VoiceInfo::tF0VbrLeft },
    { tF0VbrRight, &VoiceInfo::tF0VbrRight },
    { dF0Vbr, &VoiceInfo::dF0Vbr },
    { dF0VbrMod, &VoiceInfo::dF0VbrMod },
    { fF0Vbr, &VoiceInfo::fF0Vbr },
    { paramLoudness, &VoiceInfo::paramLoudness },
    { paramTension, &VoiceInfo::paramTension },
    { paramBreathiness, &VoiceInfo::paramBreathiness },
    { paramGender, &VoiceInfo::paramGender },
    { paramToneShift, &VoiceInfo::paramToneShift },
    { transposeCents, &VoiceInfo::transposeCents },
    { transposeSemitones, &VoiceInfo::transposeSemitones },
} };
} // namespace QLPKeys
