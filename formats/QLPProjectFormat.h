// The studio's own project file (".qlp"): one JSON object holding a whole project, written on one
// line and followed by one NUL byte. Readers fill new, still detached document objects straight
// through their members (no events, no undo) and report what they cannot read in `error`; values
// that would break the document later (tempos, signatures, take ids) are repaired on the way in.
// Message thread, or any one thread at a time for a project nobody else sees.
#pragma once

#include "formats/ProjectFormat.h"

#include <functional>

class QLPProjectFormat : public ProjectFormat
{
public:
    static constexpr int32_t writtenVersion = 134;
    static constexpr int32_t newestReadableVersion = 149;

    QLPProjectFormat() { version = writtenVersion; }

    bool save (const Project& project, const juce::File& target) override;
    std::unique_ptr<Project> load (const juce::File& source) override;

    //==============================================================================
    // Reading; each gives false or null on failure, with the reason in `error`.
    std::unique_ptr<Project> loadProject (const juce::var& value);
    std::unique_ptr<Project> loadProjectFromText (const juce::String& text);
    // The same of well-formed UTF-8 (ProjectFormat::readAsUtf8).
    std::unique_ptr<Project> loadProjectFromUtf8 (std::string_view text);
    bool loadTimeAxis (TimeAxis& axis, const juce::var& value);
    bool loadRenderConfiguration (Project::RenderConfiguration& config, const juce::var& value);
    std::unique_ptr<Track> loadTrack (Project& project, const juce::var& value);
    bool loadTrackMixer (TrackMixer& mixer, const juce::var& value);
    bool loadNoteGroupReference (Project& project, NoteGroupReference& reference, const juce::var& value);
    bool loadDBInfo (Project& project, DBInfo& info, const juce::var& value);
    bool loadEmbeddedAudio (Project& project, EmbeddedAudio& audio, const juce::var& value);
    bool loadInstrumentalTrack (Project& project, const juce::var& value);

    bool loadNoteGroup (Project& project, NoteGroup* group, const juce::var& value);
    bool loadAutomation (Automation& curve, const juce::var& value);
    std::unique_ptr<Note> loadNote (const juce::var& value);
    bool loadNoteAttributes (NoteAttributes& attributes, Note* note, const juce::var& value);
    bool loadRetakeList (RetakeList& list, const juce::var& value);
    bool loadVoiceInfo (Project& project, VoiceInfo& voice, NoteGroupReference* reference, const juce::var& value);

    // Reads the array under `key` element by element (null elements are skipped); a missing or
    // null array reads as empty. False when the value is no array or an element fails.
    bool loadArray (const juce::var& object, const juce::Identifier& key, const std::function<bool (const juce::var&)>& readElement);
    // False, with the message in `error`, when the array under `key` holds more than `maximum` elements.
    bool checkArrayBound (const juce::var& object, const juce::Identifier& key, int maximum, const juce::String& message);

    //==============================================================================
    // Writing; nothing in the document changes.
    juce::var writeProject (const Project& project) const;
    juce::String writeProjectToString (const Project& project) const;
    juce::var writeTimeAxis (const TimeAxis& axis) const;
    juce::var writeMeasureMark (const MeasureMark& mark) const;
    juce::var writeTempoMark (const TempoMark& mark) const;
    juce::var writeRenderConfiguration (const Project::RenderConfiguration& config) const;
    juce::var writeTrack (const Track& track) const;
    juce::var writeTrackMixer (const TrackMixer& mixer) const;
    juce::var writeNoteGroupReference (const NoteGroupReference& reference) const;

    juce::var writeNoteGroup (const NoteGroup& group) const;
    juce::var writeAutomation (const Automation& curve) const;
    juce::var writeNote (const Note& note) const;
    juce::var writeNoteAttributes (const NoteAttributes& attributes) const;
    juce::var writeRetakeList (const RetakeList& list) const;
    juce::var writeVoiceInfo (const VoiceInfo& voice) const;

    //==============================================================================
    // Store a message in `error` and return false.
    bool setExpectedObjectError (const juce::String& typeName, const juce::var& value);
    bool setExpectedObjectOnPropertyError (const juce::String& typeName, const juce::String& key, const juce::var& value);
    bool setNotArrayError (const juce::String& key, const juce::var& value);
    bool setError (const juce::String& messageTemplate, const juce::StringArray& values);

    // Fills each "_" in turn; the last value fills every "_" still left.
    static juce::String fillTemplate (const juce::String& messageTemplate, const juce::StringArray& values);
};
