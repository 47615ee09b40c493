/*
 * Copies a note with its take lists and snapshot, answers the two lists as its children, and keeps
 * the state that an open edit is measured against. takeSnapshot and freezeTiming record the note
 * as it stands; from then on the public fields may move while getOnset and getDuration answer the
 * frozen times. hasPendingEdits and compareAttributesWithSnapshot set the live fields against that
 * record.
 */
#include "model/Note.h"

Note::Note()
{
    pitchTakes.setParent (this);
    timbreTakes.setParent (this);
}

Note::Note (NestedObject* parentObject) : Note()
{
    setParent (parentObject);
}

Note::Note (const Note& other) : NestedObject (other), OverlappableObject (other)
{
    *this = other;
}

Note::~Note() = default;

Note& Note::operator= (const Note& other)
{
    if (this == &other)
        return *this;

    lyrics = other.lyrics;
    phonemes = other.phonemes;
    accent = other.accent;
    musicalType = other.musicalType;
    pitch = other.pitch;
    detune = other.detune;
    onset = other.onset;
    duration = other.duration;
    instantMode = other.instantMode;
    attributes = other.attributes;
    systemAttributes = other.systemAttributes;
    pitchTakes = other.pitchTakes;
    timbreTakes = other.timbreTakes;
    // Set again after the assignment, so that both lists lead to this note and not to the one
    // copied from.
    pitchTakes.setParent (this);
    timbreTakes.setParent (this);

    // A deep copy, since each note owns its snapshot alone. Frozen times are not assigned: a note
    // newly made from a frozen one answers the new onset and duration.
    if (other.snapshot != nullptr)
        snapshot = std::make_unique<Note> (*other.snapshot);
    return *this;
}

int32_t Note::getChildIndex (const NestedObject* child) const
{
    // Each list is the sole child of its kind, so both have index 0 and getChild ignores the
    // index.
    return (child == &pitchTakes || child == &timbreTakes) ? 0 : -1;
}

int32_t Note::getChildKind (const NestedObject* child) const
{
    if (child == &pitchTakes)
        return 0;
    if (child == &timbreTakes)
        return 1;
    return -1;
}

NestedObject* Note::getChild (int32_t, int32_t kind) const
{
    if (kind == 0)
        return const_cast<RetakeList*> (&pitchTakes);
    if (kind == 1)
        return const_cast<RetakeList*> (&timbreTakes);
    return nullptr;
}

NoteAttributes Note::getMergedAttributes() const
{
    auto merged = attributes;
    // The user's layer wins: a tone of 0.2 set there hides 0.5 from the system, an unset one takes
    // the 0.5.
    merged.inheritUnset (systemAttributes);
    return merged;
}

// Asked of every note a change touches: compared in place, the wide forms make no string.
bool Note::isDashLyric (const juce::String& lyric)
{
    return lyric == "-" || lyric == juce::CharPointer_UTF8 ("\xe3\x83\xbc");
}

bool Note::isPlusLyric (const juce::String& lyric)
{
    return lyric == "+" || lyric == juce::CharPointer_UTF8 ("\xef\xbc\x8b");
}

void Note::setInstantMode (bool enabled)
{
    if (enabled == instantMode)
        return;
    instantMode = enabled;
    sendEvent (std::make_unique<EventInstantModeSwitch>());
}

void Note::takeSnapshot()
{
    snapshot.reset(); // the copy must not carry the previous snapshot
    snapshot = std::make_unique<Note> (*this);
}

void Note::freezeTiming()
{
    // Reads the fields, not the getters, which would return the old frozen times if the note were
    // frozen already.
    frozenOnset = onset;
    frozenDuration = duration;
    timingFrozen = true;
}

bool Note::hasPendingEdits() const
{
    // Differs only while frozen: otherwise the getters return these same fields.
    if (getDuration() != duration || getOnset() != onset)
        return true;
    // Pitch is compared by itself too: 60 with 100 cents and 61 with none both give 61.0.
    return snapshot != nullptr && (snapshot->pitch != pitch || snapshot->getPitchWithDetune() != getPitchWithDetune());
}

NoteAttributeChanges Note::compareAttributesWithSnapshot() const
{
    return snapshot != nullptr ? attributes.compare (snapshot->attributes) : NoteAttributeChanges {};
}
