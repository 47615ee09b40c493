// Standard MIDI files: imported in two stages (read and describe each channel of each track,
// then build a project from the descriptions the user chose) and exported as a format-1 file
// with a tempo track (tempos and time signatures) and one MIDI track per singing track.
// Message thread.
#pragma once

#include "formats/ProjectFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

class MidiProjectFormat : public ProjectFormat
{
public:
    // The events of one channel of one MIDI track; channel 0 collects meta and system events.
    struct MidiTrackInfo
    {
        const juce::MidiMessageSequence* sequence = nullptr; // inside midiFile
        int32_t channel = 0;
        int32_t noteCount = 0;
        int32_t eventCount = 0;
        std::vector<int32_t> noteNumbers;    // ascending, no repeats
        std::vector<int32_t> programNumbers; // ascending, no repeats

        juce::String getLowestNoteName() const;
        juce::String getHighestNoteName() const;
        juce::StringArray getInstrumentFamilies() const;
    };

    // Far beyond any score: a file is read whole, and no longer than this.
    static constexpr juce::int64 maximumFileBytes = juce::int64 (64) << 20;

    bool readFile (const juce::File& source);
    bool readStream (juce::InputStream& stream);
    bool readMemory (const juce::MemoryBlock& data);

    // Entry i of the selection chooses description i; missing entries count as false.
    std::unique_ptr<Project> createProject (const std::vector<bool>& selection);

    std::unique_ptr<Project> load (const juce::File& source) override;
    bool save (const Project& project, const juce::File& target) override;

    // The file the export writes.
    static juce::MidiFile writeMidiFile (const Project& project);

    juce::String defaultLyric { "la" };
    // Names of the tracks in the project the import joins: an imported track that would share
    // one is numbered apart ("Track 2 (2)"), so that what the import says names the track shown.
    juce::StringArray trackNamesInUse;
    std::vector<MidiTrackInfo> trackInfos;
    juce::MidiFile midiFile;

private:
    void collectTrackInfos (const juce::MidiMessageSequence& sequence);
    void importTimeSignatures (TimeAxis& axis) const;
    // What the export says of the signatures the file gives back at other bars; empty if none.
    static juce::String describeMovedSignatures (const TimeAxis& axis, const juce::MidiFile& file);
    void importTempo (TimeAxis& axis) const;
    void importNotes (NoteGroup& group, const MidiTrackInfo& info) const;
    int64_t ticksToBlicks (double ticks) const;
};
