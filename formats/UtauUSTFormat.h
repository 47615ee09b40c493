// ".ust" score files of another singing-synthesis tool: bracketed sections of key=value lines,
// one section per note or rest, at 480 ticks per quarter note. Imports a whole file into a new
// project and exports the notes of one group as one reference places them. Message thread.
#pragma once

#include "formats/ProjectFormat.h"

class UtauUSTFormat : public ProjectFormat
{
public:
    static constexpr int64_t blicksPerTick = 1470000;

    // A whole project cannot be written in this format.
    bool save (const Project&, const juce::File&) override { return false; }
    std::unique_ptr<Project> load (const juce::File& source) override;

    // The text as read from the file at `path` (named in messages). Sections that cannot be
    // read are skipped and listed in `warning`.
    std::unique_ptr<Project> importProject (const juce::String& text, const juce::String& path);

    // Writes the reference's group, with its offset and transposition, replacing the target;
    // `warning` tells what the format could not keep.
    bool exportGroupReference (const NoteGroupReference& reference, const juce::File& target);
    // The text the export writes, lines ending in a line feed. Read back, every note keeps its
    // onset to the blick, unless the group starts before 0 (the file cannot): then all move
    // later by as much. That move and the overlaps cut to keep onsets are told in `warnings`,
    // when given (empty when there were none).
    static juce::String writeGroupReference (const NoteGroupReference& reference, const Project& project, juce::String* warnings = nullptr);
};
