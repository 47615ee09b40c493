// The mixing settings of one track: gain, pan, mute, solo and display status. Changed in an
// edit bracket: begin keeps a copy, callers set the fields (posting interim events while a
// control moves), finish posts one event per changed group and records one undo step.
// Message thread only.
#pragma once

#include "model/NestedObject.h"

#include <memory>

class TrackMixer : public NestedObject
{
public:
    // The five values, as an edit snapshot and an undo record hold them.
    struct Settings
    {
        double gainDecibel, pan;
        bool mute, solo, display;
    };

    struct EventGainPanChange : juce::Message
    {
        explicit EventGainPanChange (bool final) : isFinal (final) {}
        bool isFinal;
    };
    struct EventMuteSoloChange : juce::Message
    {
    };
    struct EventDisplayStatusChange : juce::Message
    {
    };

    class ActionEditingFinalize;

    TrackMixer() = default;
    TrackMixer (const TrackMixer& other) : NestedObject (other) { assignValues (other); }
    TrackMixer& operator= (const TrackMixer& other) { return assignValues (other); }
    ~TrackMixer() override;

    // Copies the five values only.
    TrackMixer& assignValues (const TrackMixer& other);

    void beginEdit();
    void sendInterimEvents();
    void finishEdit (bool undoable);
    bool isEditing() const noexcept { return snapshot != nullptr; }

    Settings getSettings() const noexcept { return { gainDecibel, pan, mute, solo, display }; }
    void setSettings (const Settings& s) noexcept;

    // Callers assign these between beginEdit and finishEdit.
    double gainDecibel = 0.0; // the track controls use -24 to 24 dB
    double pan = 0.0;         // the track controls use -1 to 1
    bool mute = false;
    bool solo = false;
    bool display = true;

private:
    void postChanges (bool final);

    std::unique_ptr<Settings> snapshot;
};
