// ".vsqx" scores of another singing-synthesis editor, in both generations of its XML (root
// "vsq3" and its successor with short tag names): marks, tracks, parts with notes and
// controller curves, and the mixer. Import only. Message thread.
#pragma once

#include "formats/ProjectFormat.h"

class VSQXProjectFormat : public ProjectFormat
{
public:
    bool save (const Project&, const juce::File&) override { return false; }
    std::unique_ptr<Project> load (const juce::File& source) override;

    // The text as read from the file at `path` (named in messages).
    std::unique_ptr<Project> importText (const juce::String& text, const juce::String& path);

    bool importMasterTrack (Project& project, const juce::XmlElement& element);
    // False, with `error` naming the file at `path`, for a track number no project can hold.
    bool importTrack (Project& project, const juce::XmlElement& element, const juce::String& path);
    bool importPart (Project& project, Track& track, const juce::XmlElement& element);
    bool importNoteStyle (Project& project, Note& note, const juce::XmlElement& element);
    bool importMixer (Project& project, const juce::XmlElement& element);

    int64_t blicksPerTick = 1470000; // 480 ticks per quarter until the file says otherwise
    int32_t formatVersion = 3;
};
