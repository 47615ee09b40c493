/*
 * Places a note group or a piece of audio on a track, and works out the voice, database and
 * dictionary that apply there. Values left unset fall back to the track's main reference, and
 * voice floats then to built-in defaults. Setters change the stored value, send an event and, if
 * asked, submit an undo action, which later finds the reference again and reapplies the old or new
 * value. While an edit snapshot exists, the committed position and pitch are read from it, and the
 * live fields are compared with it to tell what is pending.
 */
#include "model/NoteGroupReference.h"

#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>

//==============================================================================
class NoteGroupReference::ActionDatabaseChange final : public NestedObject::ActionBase
{
public:
    ActionDatabaseChange (const NoteGroupReference& r, DBInfo b, DBInfo a) : ActionBase (r), before (std::move (b)), after (std::move (a)) {}

    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }

private:
    bool apply (const DBInfo& value) const
    {
        // Looked up at each replay rather than kept as a pointer, since the reference may have
        // been deleted or recreated in between. If it cannot be found, the step reports failure
        // and changes nothing.
        auto* reference = resolveTarget<NoteGroupReference>();
        if (reference == nullptr)
            return false;
        // Not undoable: a replay must not submit a further action.
        reference->setDatabase (value, false);
        return true;
    }

    DBInfo before, after;
};

class NoteGroupReference::ActionDictionaryChange final : public NestedObject::ActionBase
{
public:
    ActionDictionaryChange (const NoteGroupReference& r, juce::String b, juce::String a) : ActionBase (r), before (std::move (b)), after (std::move (a)) {}

    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }

private:
    bool apply (const juce::String& value) const
    {
        auto* reference = resolveTarget<NoteGroupReference>();
        if (reference == nullptr)
            return false;
        reference->setDictionary (value, false);
        return true;
    }

    juce::String before, after;
};

class NoteGroupReference::ActionAudioChange final : public NestedObject::ActionBase
{
public:
    // Both records are held by value, because replacing the audio destroys the object that the
    // reference owned. Each replay installs a fresh copy, so the same step can be undone and
    // redone repeatedly.
    ActionAudioChange (const NoteGroupReference& r, const EmbeddedAudio& b, const EmbeddedAudio& a) : ActionBase (r), before (b), after (a) {}

    bool undo() override { return apply (before); }
    bool redo() override { return apply (after); }

private:
    bool apply (const EmbeddedAudio& record) const
    {
        auto* reference = resolveTarget<NoteGroupReference>();
        if (reference == nullptr)
            return false;
        reference->installAudioRecord (record);
        return true;
    }

    EmbeddedAudio before, after;
};

//==============================================================================
NoteGroupReference::NoteGroupReference()
{
    // The other constructors all delegate down to this one, so these links are set however a
    // reference is made.
    pitchTakes.setParent (this);
    timbreTakes.setParent (this);
}

NoteGroupReference::NoteGroupReference (NoteGroup* group, bool isMainReference) : NoteGroupReference()
{
    isMain = isMainReference;
    setTarget (group);
}

// A reference is the main one exactly when its target is the track's own mainGroup, compared by
// address. A null track gives a reference that is not main and has no parent.
NoteGroupReference::NoteGroupReference (NoteGroup* group, Track* parentTrack)
    : NoteGroupReference (group, parentTrack != nullptr && group == &parentTrack->mainGroup)
{
    setParent (parentTrack);
}

NoteGroupReference::NoteGroupReference (const NoteGroupReference& other) : NoteGroupReference()
{
    *this = other;
}

NoteGroupReference::~NoteGroupReference() = default;

// Copies the content but not the role: isMain, the parent link and editSnapshot stay those of the
// destination. A snapshot made by copying therefore never carries another snapshot inside it.
NoteGroupReference& NoteGroupReference::operator= (const NoteGroupReference& other)
{
    if (this == &other)
        return *this;

    groupID = other.groupID;
    isInstrumental = other.isInstrumental;
    blickOffset = other.blickOffset;
    pitchOffset = other.pitchOffset;
    systemPitchDelta = other.systemPitchDelta;
    database = other.database;
    dictionary = other.dictionary;
    voice = other.voice;
    pitchTakes = other.pitchTakes;
    timbreTakes = other.timbreTakes;
    targetGroup = other.targetGroup;
    targetAlive = other.targetAlive;
    targetShare = other.targetShare;
    if (other.audio != nullptr)
    {
        // The record is duplicated and given this parent, since each reference owns its audio
        // alone.
        audio = std::make_unique<EmbeddedAudio> (*other.audio);
        audio->setParent (this);
    }
    return *this;
}

//==============================================================================
int32_t NoteGroupReference::getChildKind (const NestedObject* child) const
{
    // Needed before the comparisons below: without audio, audio.get() is null and a null child
    // would be taken for the audio.
    if (child == nullptr)
        return -1;
    if (child == &voice)
        return voiceKind;
    if (child == audio.get())
        return audioKind;
    if (child == &systemPitchDelta)
        return systemPitchDeltaKind;
    if (child == &pitchTakes)
        return pitchTakesKind;
    if (child == &timbreTakes)
        return timbreTakesKind;
    return -1;
}

int32_t NoteGroupReference::getChildIndex (const NestedObject* child) const
{
    // There is one child of each kind, so a known child has index 0.
    return getChildKind (child) >= 0 ? 0 : -1;
}

// The inverse of getChildKind; the index is ignored because the kind alone identifies the child.
NestedObject* NoteGroupReference::getChild (int32_t, int32_t kind) const
{
    auto* self = const_cast<NoteGroupReference*> (this);
    switch (kind)
    {
        case voiceKind: return &self->voice;
        case audioKind: return audio.get();
        case systemPitchDeltaKind: return &self->systemPitchDelta;
        case pitchTakesKind: return &self->pitchTakes;
        case timbreTakesKind: return &self->timbreTakes;
        default: return nullptr;
    }
}

//==============================================================================
Track* NoteGroupReference::getTrack() const
{
    return dynamic_cast<Track*> (getParent());
}

Project* NoteGroupReference::getProject() const
{
    auto* track = getTrack();
    return track != nullptr ? dynamic_cast<Project*> (track->getParent()) : nullptr;
}

const NoteGroupReference* NoteGroupReference::getMainReferenceOfTrack() const
{
    auto* track = getTrack();
    // Null for the main reference itself, which ends the recursion of the getEffective methods
    // there.
    return track != nullptr && ! isMain ? &track->mainRef : nullptr;
}

int64_t NoteGroupReference::getOnset() const
{
    // During an edit this stays at the position the edit began from; blickOffset already holds the
    // new one.
    return editSnapshot != nullptr ? editSnapshot->blickOffset : blickOffset;
}

int64_t NoteGroupReference::getLatestNoteEnd() const
{
    // This method and getDuration hand over to each other on opposite values of isInstrumental, so
    // the calls cannot loop. Changing the test in one requires changing it in the other.
    if (isInstrumental)
        return getDuration();
    auto* group = getTarget();
    return group != nullptr ? group->getLatestNoteEnd() : 0;
}

int64_t NoteGroupReference::getDuration() const
{
    if (! isInstrumental)
        return getLatestNoteEnd();

    auto* project = getProject();
    if (project == nullptr)
        return 0;

    const auto& axis = project->getTimeAxis();
    // Audio lasts a number of seconds, so its length in blicks depends on where it starts. At a
    // steady half second per quarter, 3 seconds of audio starting at quarter 4 run from second 2
    // to second 5, which is quarter 10, giving a length of 6 quarters.
    const auto seconds = axis.getSecondsFromBlick (blickOffset) + (audio != nullptr ? audio->duration : 0.0);
    return std::max ((int64_t) 0, axis.getBlickFromSeconds (seconds) - blickOffset);
}

int32_t NoteGroupReference::getCommittedPitchOffset() const
{
    return editSnapshot != nullptr ? editSnapshot->pitchOffset : pitchOffset;
}

bool NoteGroupReference::hasPendingReposition() const
{
    return editSnapshot != nullptr && (blickOffset != editSnapshot->blickOffset || pitchOffset != editSnapshot->pitchOffset);
}

int NoteGroupReference::getIndexInParent() const
{
    if (isMain || getParent() == nullptr)
        return 0;
    // Index 0 belongs to the main reference, so the others are shifted up: the parent's child 0
    // becomes 1.
    return getParent()->getChildIndex (this) + 1;
}

// The plain pointer is paired with a weak watch on the group's lifetime. Any share in the old
// target is dropped and none is taken in the new one; a caller that wants to keep the group alive
// calls shareTarget afterwards.
void NoteGroupReference::setTarget (NoteGroup* group)
{
    const auto previous = targetShare; // a shared old target may go only after the new one is set
    targetShare = {};
    targetGroup = group;
    targetAlive = group != nullptr ? group->watchLifetime() : std::weak_ptr<PartiallyManagedObject::OwnershipTracker>();
    // Clearing the target leaves groupID as it was, so the reference still names its last group.
    if (group != nullptr)
        groupID = group->getUuid();
}

void NoteGroupReference::shareTarget()
{
    // Only a memory-managed group can be shared; for others the reference just watches.
    if (auto* group = getTarget(); group != nullptr && group->isMemoryManaged())
        targetShare = PartiallyManagedObject::Share (*group);
}

juce::String NoteGroupReference::getTargetName() const
{
    if (isInstrumental)
        return audio != nullptr ? audio->filename : juce::String();
    auto* group = getTarget();
    return group != nullptr ? group->getName() : juce::String();
}

//==============================================================================
juce::File NoteGroupReference::getAudioFile() const
{
    if (audio == nullptr)
        return {};
    if (auto* project = getProject())
        return audio->getFile (juce::File (project->filePath).getParentDirectory());
    return audio->getFile();
}

bool NoteGroupReference::setAudio (const juce::File& file, bool undoable)
{
    // Copied before the object is replaced. Where there was no audio, a default record stands in,
    // so undo installs that record rather than a null pointer.
    const auto before = audio != nullptr ? EmbeddedAudio (*audio) : EmbeddedAudio();

    if (auto* project = getProject(); project != nullptr && project->filePath.isNotEmpty())
        audio = std::make_unique<EmbeddedAudio> (file, juce::File (project->filePath).getParentDirectory());
    if (audio == nullptr)
        audio = std::make_unique<EmbeddedAudio> (file, juce::File());

    audio->setParent (this);
    sendEvent (std::make_unique<EventAudioChange>());
    sendRepositionEvent (true);

    if (undoable)
        submitAction (std::make_unique<ActionAudioChange> (*this, before, *audio));
    // Tells whether the audio has a length; the events and the undo step happen whatever the
    // answer.
    return audio->duration > 0.0;
}

void NoteGroupReference::installAudioRecord (const EmbeddedAudio& record)
{
    replaceAudio (std::make_unique<EmbeddedAudio> (record));
    sendEvent (std::make_unique<EventAudioChange>());
}

// The record must not be null. The previous one is destroyed here, so references to it, including
// one returned by an earlier call, end with it.
EmbeddedAudio& NoteGroupReference::replaceAudio (std::unique_ptr<EmbeddedAudio> record)
{
    audio = std::move (record);
    audio->setParent (this);
    return *audio;
}

//==============================================================================
DBInfo NoteGroupReference::getEffectiveDatabase() const
{
    auto result = database;
    // A reference that names its own database inherits nothing. Otherwise it takes the main
    // reference's result and lays its own overrides on top.
    if (const auto* main = getMainReferenceOfTrack(); main != nullptr && database.name.isEmpty())
    {
        result = main->getEffectiveDatabase();
        if (database.languageOverride.isNotEmpty())
        {
            // The two overrides travel as a pair, so the phoneset always belongs to the language
            // chosen with it.
            result.languageOverride = database.languageOverride;
            result.phonesetOverride = database.phonesetOverride;
        }
        if (database.version != "-2")
            result.version = database.version;
    }

    // Version "-2" means inherit. With "-2" here and "120" in the main reference the result is
    // "120"; if nothing supplies another version, it becomes "-1", so callers do not see "-2".
    if (result.version == "-2")
        result.version = "-1";
    return result;
}

void NoteGroupReference::setDatabase (const DBInfo& value, bool undoable)
{
    // Kept because the event below needs the old value after the field is overwritten.
    const auto before = database;
    if (undoable)
        submitAction (std::make_unique<ActionDatabaseChange> (*this, before, value));
    database = value;
    sendEvent (std::make_unique<EventDatabaseChange> (before, value));
}

juce::String NoteGroupReference::getEffectiveDictionary() const
{
    // All or nothing: a dictionary set here replaces the main reference's one and is not merged
    // with it.
    if (const auto* main = getMainReferenceOfTrack(); main != nullptr && dictionary.isEmpty())
        return main->getEffectiveDictionary();
    return dictionary;
}

void NoteGroupReference::setDictionary (const juce::String& value, bool undoable)
{
    const auto before = dictionary;
    if (undoable)
        submitAction (std::make_unique<ActionDictionaryChange> (*this, before, value));
    dictionary = value;
    sendEvent (std::make_unique<EventDictionaryChange>());
}

VoiceInfo NoteGroupReference::getEffectiveVoice() const
{
    VoiceInfo result;
    result = voice;
    // NaN marks a float as unset. Running this against the main reference and then the defaults
    // gives the order own, main, default: an own NaN with 0.1 in the main reference becomes 0.1,
    // and NaN in both becomes the default.
    const auto takeUnset = [] (float& mine, float theirs) {
        if (std::isnan (mine))
            mine = theirs;
    };

    if (const auto* main = getMainReferenceOfTrack())
    {
        // The main reference's raw voice, not its effective one: its unset values must still look
        // unset here, so that the later steps can settle them for this reference.
        const auto& m = main->voice;
        VoiceInfo::forEachFloat (result, m, takeUnset);
        if (result.renderMode == 0)
            result.renderMode = m.renderMode;
        if (result.relaxedPronunciation == VoiceInfo::triUnset)
            result.relaxedPronunciation = m.relaxedPronunciation;
        if (result.vocalModeInherited)
        {
            // Inherited vocal modes come as a whole set of parameters, so a preset chosen here
            // must not remain beside them.
            result.vocalModePreset = {};
            result.vocalModeParams = m.vocalModeParams;
        }
    }

    VoiceInfo defaults;
    defaults.fillWithDefaults();
    VoiceInfo::forEachFloat (result, defaults, takeUnset);

    // Comes last, so an explicit choice here or in the main reference wins. With other phonesets
    // the value may stay unset.
    if (result.relaxedPronunciation == VoiceInfo::triUnset && getEffectiveDatabase().getEffectivePhoneset() == "arpabet")
        result.relaxedPronunciation = VoiceInfo::triTrue;
    return result;
}

NoteAttributes NoteGroupReference::getDefaultNoteAttributes() const
{
    // Effective values, so a note's defaults already include what the reference inherits. The
    // fields given constants below do not follow the voice.
    const auto v = getEffectiveVoice();
    const auto d = getEffectiveDatabase();

    NoteAttributes a;
    a.tF0Offset = 0.0f;
    a.tF0Left = v.tF0Left;
    a.tF0Right = v.tF0Right;
    a.dF0Left = v.dF0Left;
    a.dF0Right = v.dF0Right;
    a.tF0VbrStart = v.tF0VbrStart;
    a.tF0VbrLeft = v.tF0VbrLeft;
    a.tF0VbrRight = v.tF0VbrRight;
    a.dF0Vbr = v.dF0Vbr;
    a.pF0Vbr = 0.0f;
    a.fF0Vbr = v.fF0Vbr;
    a.dF0Jitter = 1.0f;
    a.tNoteOffset = 0.0f;
    a.rTone = 0.0f;
    a.rIntonation = 0.0f;
    a.dF0VbrMod = v.dF0VbrMod;
    a.languageOverride = d.languageOverride;
    a.phonesetOverride = d.phonesetOverride;
    return a;
}

//==============================================================================
void NoteGroupReference::sendRepositionEvent (bool isFinal) const
{
    sendEvent (std::make_unique<EventReposition> (isFinal));
}

void NoteGroupReference::sendVoiceChangeEvent (bool isFinal) const
{
    bool affectsInstantPitch = false;
    if (editSnapshot != nullptr)
    {
        const auto a = voice.dF0VbrMod, b = editSnapshot->voice.dF0VbrMod;
        // NaN never equals NaN, so a plain comparison would report a change between two unset
        // values.
        const auto modChanged = ! ((std::isnan (a) && std::isnan (b)) || a == b);
        affectsInstantPitch = modChanged || voice.improviseAttackRelease != editSnapshot->voice.improviseAttackRelease;
    }
    sendEvent (std::make_unique<EventVoiceChange> (affectsInstantPitch, isFinal));
}

void NoteGroupReference::takeEditSnapshot()
{
    // Must be taken before the fields are changed; the pending checks answer false without it. A
    // second call replaces the earlier snapshot and so moves the point of comparison.
    editSnapshot = std::make_unique<NoteGroupReference> (*this);
}

bool NoteGroupReference::hasPendingVoiceChange() const
{
    return editSnapshot != nullptr && editSnapshot->voice != voice;
}
