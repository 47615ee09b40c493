// Scores the render tests import as users do, through the MIDI reader, at 120 bpm (480 ticks a
// half second).
#pragma once

#include "formats/MidiProjectFormat.h"
#include "model/Project.h"

#include <memory>
#include <vector>

namespace render_test
{
struct TimedNote
{
    int pitch, start, length; // in ticks
};

// Each list of notes as a track of one MIDI file, read back as a project.
inline std::unique_ptr<Project> importTimedTracks (const std::vector<std::vector<TimedNote>>& tracks)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        juce::MidiMessageSequence track;
        if (t == 0)
            track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        for (const auto& note : tracks[t])
        {
            track.addEvent (juce::MidiMessage::noteOn (1, note.pitch, (juce::uint8) 100), note.start);
            track.addEvent (juce::MidiMessage::noteOff (1, note.pitch), note.start + note.length);
        }
        track.updateMatchedPairs();
        file.addTrack (track);
    }
    juce::MemoryOutputStream out;
    file.writeTo (out);

    MidiProjectFormat format;
    if (! format.readMemory (out.getMemoryBlock()))
        return nullptr;
    std::vector<bool> sung;
    for (const auto& info : format.trackInfos)
        sung.push_back (info.noteCount > 0);
    return format.createProject (sung);
}

// The notes as a MIDI file of one track, read back as a project.
inline std::unique_ptr<Project> importTimedNotes (const std::vector<TimedNote>& notes) { return importTimedTracks ({ notes }); }

// Note i starts at tick i × spacing and lasts `length` ticks.
inline std::unique_ptr<Project> importNotes (const std::vector<int>& pitches, int spacing, int length)
{
    std::vector<TimedNote> notes;
    for (int i = 0; i < (int) pitches.size(); ++i)
        notes.push_back ({ pitches[(size_t) i], i * spacing, length });
    return importTimedNotes (notes);
}

// Note i sounds for half a second from second i.
inline std::unique_ptr<Project> importHalfSecondNotes (const std::vector<int>& pitches) { return importNotes (pitches, 960, 480); }
} // namespace render_test
