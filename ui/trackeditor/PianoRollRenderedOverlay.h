// What the renderer has produced for one note area, drawn under its notes: the waveform of each
// phrase of nearby pitch a little below the phrase's lowest note, fading in before the phrase and
// out after it, with freshly rendered columns glowing briefly, and the phoneme boundaries with
// their phonemes on it. Keeps nothing between paints. Message thread only.
#pragma once

#include "model/NoteGroupReference.h"
#include "render/output/VisualizationBuffer.h"
#include "editing/viewmodels/CoordinateState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TimeAxis;

class PianoRollRenderedOverlay
{
public:
    // What one paint draws from; the lists are copies taken from the visualisation buffer.
    struct Scene
    {
        const NoteGroupReference& reference;
        const CoordinateState& coordinates; // the area's view of the project
        const TimeAxis& timeAxis;
        juce::Array<LRS::VisualizationBuffer::WaveformPoint> waveform;
        juce::Array<LRS::PhonemeMark> phonemeMarks;
        bool showPhonemes = false;
        bool showRenderingAnimation = true;
        int64_t now = 0; // milliseconds, the clock of the waveform's render time stamps
    };

    // Notes of one phrase where they were rendered, group-relative; the waveform sits below the
    // lowest. While a drag holds the phrase's notes, it is drawn moved as far as they are.
    struct Phrase
    {
        int64_t start = 0, end = 0;
        int32_t lowestPitch = 0;
        int64_t moved = 0;       // blicks
        int32_t movedPitch = 0;  // semitones
    };

    // The phrases of the runs of touching notes that reach into [from, to] (group-relative), as
    // the notes were before any open edit, each cut as its whole run would be; with no edit open,
    // those of a run beyond a leap between sung notes outside the range may be left out. A run is
    // cut where a drag moved its notes apart.
    static std::vector<Phrase> findPhrases (const NoteGroup& group, int64_t from, int64_t to);
    // The same, adding the notes it walked to `walked`.
    static std::vector<Phrase> findPhrases (const NoteGroup& group, int64_t from, int64_t to, uint64_t& walked);
    // Notes walked in this process (message thread) to find what moved notes make repaint: lets
    // tests bound what an edit makes the overlay look at without timing it.
    static uint64_t getNumNotesWalkedForRepaints() noexcept;

    // From 0 below 20 px per quarter note to 1 from 30; 0 when phonemes are hidden.
    static float phonemeMarkFade (double pixelsPerQuarter, bool showPhonemes);

    // Marks this far around a phrase belong to it: the consonants sung ahead of its first note
    // and the release after its last (a sixteenth note).
    static constexpr int64_t markReach = 176400000;

    // Draws across the area's width, clipped by the graphics context; colours come from the
    // area's theme.
    static void paint (juce::Graphics& g, const juce::Component& area, const Scene& scene);

    // The columns of an area this wide that a change between two columns can alter: a phrase
    // the change touches repaints whole, its phoneme labels stretching from one mark to the next.
    // When notes moved, the phrases they left had their fade margins and labels around them too;
    // the notes must still make up the same phrases outside the changed columns.
    static juce::Range<int> changedColumns (const Scene& scene, int width, juce::Range<int> changed, bool notesMoved);

    // How long freshly rendered columns glow, in milliseconds.
    static constexpr int64_t glowMilliseconds = 200;

    // How far a phrase's phoneme labels reach past its box, in pixels.
    static constexpr int labelReach = 40;
};
