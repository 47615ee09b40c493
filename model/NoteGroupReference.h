// Places a note group on a track: where its time zero lies, its transposition, the voice that
// sings it, its takes and the pitch deviation the system generated for this placement. An
// instrumental reference plays an audio file instead. A further reference inherits unset voice
// values from its track's main reference; effective values are computed on demand.
// Message thread only.
#pragma once

#include "model/Automation.h"
#include "model/DBInfo.h"
#include "model/EmbeddedAudio.h"
#include "model/NoteAttributes.h"
#include "model/OverlappableObject.h"
#include "model/RetakeList.h"
#include "model/VoiceInfo.h"

#include <memory>
#include <vector>

class NoteGroup;
class Project;
class Track;

class NoteGroupReference : public NestedObject, public OverlappableObject
{
public:
    enum ChildKind
    {
        voiceKind = 0,
        audioKind = 1,
        systemPitchDeltaKind = 2,
        pitchTakesKind = 3,
        timbreTakesKind = 4
    };

    struct EventReposition : juce::Message
    {
        explicit EventReposition (bool final) : isFinal (final) {}
        bool isFinal;
    };

    struct EventVoiceChange : juce::Message
    {
        EventVoiceChange (bool instantPitch, bool final) : affectsInstantPitch (instantPitch), isFinal (final) {}
        bool affectsInstantPitch, isFinal;
    };

    struct EventDatabaseChange : juce::Message
    {
        EventDatabaseChange (DBInfo b, DBInfo a) : before (std::move (b)), after (std::move (a)) {}
        DBInfo before, after;
    };

    struct EventDictionaryChange : juce::Message
    {
    };

    struct EventAudioChange : juce::Message
    {
    };

    class ActionDatabaseChange;
    class ActionDictionaryChange;
    class ActionAudioChange;

    NoteGroupReference();
    NoteGroupReference (NoteGroup* group, bool isMainReference);
    // isMain is true exactly when the group is the track's main group.
    NoteGroupReference (NoteGroup* group, Track* parentTrack);
    // A copy is never main, never in an edit, and shares the target group.
    NoteGroupReference (const NoteGroupReference& other);
    NoteGroupReference& operator= (const NoteGroupReference& other);
    ~NoteGroupReference() override;

    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    // While an edit snapshot exists the onset is the committed one (the track's sort key).
    int64_t getOnset() const override;
    // Up to the latest note end of the group, measured from its time zero; for instrumental
    // references the length of the audio on the project's time axis.
    int64_t getDuration() const override;
    int64_t getLatestNoteEnd() const;
    int32_t getCommittedPitchOffset() const;
    bool hasPendingReposition() const;

    // 0 for the main reference, 1 for the track's first further reference, and so on.
    int getIndexInParent() const;
    // Null leaves the reference without a group (but with its groupID), never dangling.
    void setTarget (NoteGroup* group);
    // For a target that only a script owns (its last script value would delete it): the reference
    // and its copies keep a share in it, so that it lives as long as they do.
    void shareTarget();
    // Null once the target was destroyed (a group removed from the library while a reference
    // off the document still pointed at it).
    NoteGroup* getTarget() const noexcept { return targetAlive.expired() ? nullptr : targetGroup; }
    bool hasLostTarget() const noexcept { return targetGroup != nullptr && targetAlive.expired(); }
    juce::String getTargetName() const;

    EmbeddedAudio* getAudio() const noexcept { return audio.get(); }
    juce::File getAudioFile() const;
    // Installs audio read from the file; true when it has a positive duration.
    bool setAudio (const juce::File& file, bool undoable);
    // Replaces the audio record by a copy of the stored one and posts EventAudioChange.
    void installAudioRecord (const EmbeddedAudio& record);
    // For readers of files: replaces the audio record without event or undo.
    EmbeddedAudio& replaceAudio (std::unique_ptr<EmbeddedAudio> record);

    DBInfo getEffectiveDatabase() const;
    void setDatabase (const DBInfo& value, bool undoable);
    juce::String getEffectiveDictionary() const;
    void setDictionary (const juce::String& value, bool undoable);
    VoiceInfo getEffectiveVoice() const;
    NoteAttributes getDefaultNoteAttributes() const;

    // Switching notes of the target group into and out of instant mode, rewriting the group's
    // pitch deviation so that the sung pitch stays (or is reset on request). Undoable changes go
    // into the caller's current undo transaction; the system curve is cleaned without undo.
    void clearSystemPitchOutsideNotes();
    void enterInstantMode (int noteIndex, bool resetPitch);
    void leaveInstantMode (int noteIndex, bool resetPitch);
    // After the instant pitch of notes that entered without reset has been generated.
    void compensateSystemPitch (std::vector<int> noteIndices);
    void foldSystemPitchIntoGroup (bool undoable);

    void sendRepositionEvent (bool isFinal) const;
    void sendVoiceChangeEvent (bool isFinal) const;

    // Support of the track's edit bracket.
    void takeEditSnapshot();
    std::unique_ptr<NoteGroupReference> releaseEditSnapshot() { return std::move (editSnapshot); }
    const NoteGroupReference* getEditSnapshot() const noexcept { return editSnapshot.get(); }
    bool hasPendingVoiceChange() const;

    // The track and project the reference sits on, or null.
    Track* getTrack() const;
    Project* getProject() const;

    juce::String groupID;
    bool isMain = false;
    bool isInstrumental = false;
    int64_t blickOffset = 0;
    int32_t pitchOffset = 0;
    Automation systemPitchDelta { ParameterType { ParameterType::pitchDelta, {} }, this };
    DBInfo database;
    juce::String dictionary;
    VoiceInfo voice { this };
    RetakeList pitchTakes;
    RetakeList timbreTakes;
    bool isBeingEdited = false;

private:
    const NoteGroupReference* getMainReferenceOfTrack() const;

    NoteGroup* targetGroup = nullptr;
    std::weak_ptr<PartiallyManagedObject::OwnershipTracker> targetAlive;
    PartiallyManagedObject::Share targetShare;
    std::unique_ptr<EmbeddedAudio> audio;
    std::unique_ptr<NoteGroupReference> editSnapshot;
};
