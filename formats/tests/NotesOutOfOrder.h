// Scores as other programs may store them, notes out of note order: the bytes of a file of each
// importable kind that holds the given notes in the given order, each note's lyric its place in
// the file, so that the order of equal notes can be checked after the import.
#pragma once

#include "formats/tests/ImportTestSupport.h"
#include "formats/tests/ShortNotesMidi.h"

#include <vector>

namespace format_test
{
struct StoredNote
{
    juce::int64 onset, duration; // in the file's ticks
};

// Onsets descending, each onset held by two equal notes.
inline std::vector<StoredNote> descendingNotes (int count)
{
    std::vector<StoredNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back ({ (count - i) / 2 * 480, 480 });
    return notes;
}

// What a MIDI file can hold out of order: onsets ascend, and each holds up to 128 notes (one a
// pitch) whose lengths descend, each length twice.
inline std::vector<StoredNote> stacksOfDescendingLengths (int count)
{
    std::vector<StoredNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back ({ i / 128 * 480, 256 - i % 128 / 2 * 2 });
    return notes;
}

// Files of thousands of notes are written through a stream: appending to one string copies it.
inline juce::MemoryBlock ccsOf (const std::vector<StoredNote>& notes)
{
    juce::MemoryOutputStream out;
    out << R"(<Scenario><Sequence><Scene><Units><Unit Category="SingerSong" Group="g"><Song><Score>)";
    for (size_t i = 0; i < notes.size(); ++i)
        out << "<Note Clock=\"" << notes[i].onset << "\" Duration=\"" << notes[i].duration << "\" PitchStep=\"0\" PitchOctave=\"4\" Lyric=\"" << (int) i << "\"/>";
    out << R"(</Score></Song></Unit></Units><Groups><Group Category="SingerSong" Id="g"/></Groups></Scene></Sequence></Scenario>)";
    return out.getMemoryBlock();
}

// Notes follow one another; a rest of negative length steps back to an earlier onset.
inline juce::MemoryBlock ustOf (const std::vector<StoredNote>& notes)
{
    juce::MemoryOutputStream out;
    out << "[#SETTING]\r\nTempo=120\r\n";
    juce::int64 position = 0;
    int section = 0;
    const auto add = [&] (juce::int64 length, const juce::String& lyric) {
        out << "[#" << juce::String (section++).paddedLeft ('0', 4) << "]\r\nLength=" << length << "\r\nLyric=" << lyric << "\r\nNoteNum=60\r\n";
        position += length;
    };
    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (notes[i].onset != position)
            add (notes[i].onset - position, "R");
        add (notes[i].duration, juce::String ((int) i));
    }
    out << "[#TRACKEND]\r\n";
    return out.getMemoryBlock();
}

inline juce::MemoryBlock vprOf (const std::vector<StoredNote>& notes)
{
    juce::MemoryOutputStream out;
    out << R"({"masterTrack":{"tempo":{},"timeSig":{}},"tracks":[{"parts":[{"pos":0,"notes":[)";
    for (size_t i = 0; i < notes.size(); ++i)
        out << (i > 0 ? "," : "") << R"({"lyric":")" << (int) i << R"(","pos":)" << notes[i].onset << R"(,"duration":)" << notes[i].duration << R"(,"number":60})";
    out << "]}]}]}";
    return zipOf ({ { "Project\\sequence.json", out.toString() } });
}

inline juce::MemoryBlock vsqxOf (const std::vector<StoredNote>& notes)
{
    juce::MemoryOutputStream out;
    out << R"(<?xml version="1.0" encoding="UTF-8"?><vsq3 xmlns="http://www.example.com/vsq3/">)"
        << "<vsTrack><vsTrackNo>0</vsTrackNo><musicalPart><posTick>0</posTick>";
    for (size_t i = 0; i < notes.size(); ++i)
        out << "<note><posTick>" << notes[i].onset << "</posTick><durTick>" << notes[i].duration << "</durTick><noteNum>60</noteNum><lyric>"
            << (int) i << "</lyric></note>";
    out << "</musicalPart></vsTrack></vsq3>";
    return out.getMemoryBlock();
}

// Each note a pitch of its own among the notes it shares its onset with, its lyric just before it.
inline juce::MemoryBlock midiOf (const std::vector<StoredNote>& notes)
{
    juce::MidiMessageSequence sequence;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto pitch = (int) (i % 128);
        sequence.addEvent (juce::MidiMessage::textMetaEvent (5, juce::String ((int) i)), (double) notes[i].onset);
        sequence.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 100), (double) notes[i].onset);
        sequence.addEvent (juce::MidiMessage::noteOff (1, pitch), (double) (notes[i].onset + notes[i].duration));
    }
    return midiFileOf (sequence);
}
} // namespace format_test
