// ".ccs" projects of another singing-synthesis tool (XML): the singing tracks of the scene with
// their mixer values, the notes of each singing unit, and the tempo and time signature of the
// first unit that has both. Import only. Message thread.
#pragma once

#include "formats/ProjectFormat.h"

class CCSProjectFormat : public ProjectFormat
{
public:
    static constexpr int64_t blicksPerTick = 735000; // 960 clocks per quarter

    bool save (const Project&, const juce::File&) override { return false; }
    std::unique_ptr<Project> load (const juce::File& source) override;

    // The text as read from the file at `path` (named in messages).
    std::unique_ptr<Project> importText (const juce::String& text, const juce::String& path);

    bool importGroup (Project& project, const juce::XmlElement& group);
    bool importTempo (Project& project, const juce::XmlElement& song);
    bool importScore (NoteGroup& group, const juce::XmlElement& score);
};
