// ".vpr" scores of another singing-synthesis editor: a zip archive whose member
// "Project/sequence.json" (or with a backslash) holds the score as JSON: marks, tracks with
// mixer values, parts with notes and pitch bends. Import only. Message thread.
#pragma once

#include "formats/ProjectFormat.h"

class VPRProjectFormat : public ProjectFormat
{
public:
    static constexpr int64_t blicksPerTick = 1470000; // 480 ticks per quarter
    // Far more than any score; a member that inflates beyond it is refused, not read.
    static constexpr int64_t maximumSequenceSize = 64 << 20;

    bool save (const Project&, const juce::File&) override { return false; }
    std::unique_ptr<Project> load (const juce::File& source) override;

    std::unique_ptr<Project> importArchive (juce::InputStream& archive);
    std::unique_ptr<Project> importSequence (const juce::var& sequence);

    bool importMasterTrack (Project& project, const juce::var& value);
    bool importTrack (Project& project, const juce::var& value);
    bool importPart (Project& project, Track& track, const juce::var& value);
    bool importNote (Project& project, Note& note, const juce::var& value);

    bool setMissingPropertyError (const juce::String& name);
    bool setArrayExpectedError (const juce::String& name);
};
