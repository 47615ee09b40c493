// One sung note: pitch, timing in blicks, lyric and phonemes, expression attributes in two
// layers and two take lists. Changed on the message thread inside its group's edit bracket;
// while an edit is open the note answers its pre-edit onset and duration.
#pragma once

#include "model/NestedObject.h"
#include "model/NoteAttributes.h"
#include "model/OverlappableObject.h"
#include "model/RetakeList.h"

#include <memory>

class Note : public NestedObject, public OverlappableObject
{
public:
    enum MusicalType
    {
        singing = 0,
        rap = 1
    };

    // Callers post these after changing the fields they name.
    struct EventReposition final : juce::Message
    {
    };
    struct EventLyricsEdit final : juce::Message
    {
    };
    struct EventAttributeEdit final : juce::Message
    {
        explicit EventAttributeEdit (NoteAttributeChanges c) : changes (c) {}
        NoteAttributeChanges changes;
    };
    struct EventInstantModeSwitch final : juce::Message
    {
    };

    Note();
    explicit Note (NestedObject* parentObject);
    Note (const Note& other);
    Note& operator= (const Note& other);
    ~Note() override;

    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    int64_t getOnset() const override { return timingFrozen ? frozenOnset : onset; }
    int64_t getDuration() const override { return timingFrozen ? frozenDuration : duration; }

    const Note& getOriginal() const { return snapshot != nullptr ? *snapshot : *this; }
    int32_t getOriginalPitch() const { return getOriginal().pitch; }
    double getPitchWithDetune() const noexcept { return pitch + detune / 100.0; }
    double getOriginalPitchWithDetune() const { return getOriginal().getPitchWithDetune(); }
    NoteAttributes getMergedAttributes() const;

    static bool isDashLyric (const juce::String& lyric);
    static bool isPlusLyric (const juce::String& lyric);

    bool isInstantMode() const noexcept { return instantMode; }
    void setInstantMode (bool enabled);

    // Support of the note group's edit bracket.
    void takeSnapshot();
    std::unique_ptr<Note> releaseSnapshot() { return std::move (snapshot); }
    bool hasSnapshot() const noexcept { return snapshot != nullptr; }
    void freezeTiming();
    void unfreezeTiming() noexcept { timingFrozen = false; }
    bool isTimingFrozen() const noexcept { return timingFrozen; }
    bool hasPendingEdits() const;
    NoteAttributeChanges compareAttributesWithSnapshot() const;

    void sendRepositionEvent() const { sendEvent (std::make_unique<EventReposition>()); }
    void sendLyricsEditEvent() const { sendEvent (std::make_unique<EventLyricsEdit>()); }
    void sendAttributeEditEvent() const { sendEvent (std::make_unique<EventAttributeEdit> (compareAttributesWithSnapshot())); }

    juce::String lyrics;
    juce::String phonemes; // empty: the lyric is converted instead
    juce::String accent;
    int32_t musicalType = singing;
    int32_t pitch = 60; // MIDI note number
    int32_t detune = 0; // cents
    int64_t onset = 0;
    int64_t duration = 0;
    NoteAttributes attributes;       // set by the user
    NoteAttributes systemAttributes; // filled in by the system
    RetakeList pitchTakes;
    RetakeList timbreTakes;

private:
    friend class NoteGroup;
    // Orders the note among the notes of its group that compare equal to it, so that the group
    // finds the note by bisection alone (every event the note posts names it). Set by the group,
    // never copied.
    uint64_t orderKey = 0;
    // The index the group last found the note at: every listener of an edit asks the group where
    // the note stands, and while no note is added or removed before it the answer is a look at
    // one place, not a bisection over notes spread through memory. Checked before it is trusted;
    // set by the group, never copied.
    mutable uint32_t indexHint = 0;
    // Where the note stood when the round of edits now open on its group began, stamped before
    // the round first changes its place or key, so that notes an edit leaves equal keep the
    // order they had. Set by the group, never copied.
    struct EditOrigin
    {
        uint64_t round = 0;
        int64_t onset = 0, duration = 0;
        uint64_t key = 0; // its order key then
    } editOrigin;

    bool instantMode = true;
    bool timingFrozen = false;
    int64_t frozenOnset = 0;
    int64_t frozenDuration = 0;
    std::unique_ptr<Note> snapshot;
};
