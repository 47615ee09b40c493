// What kind of notes the track editor's selection holds: instant mode, rap or singing, and the
// language most of them are sung in. A value computed on demand; it reads the document only.
#pragma once

#include <juce_core/juce_core.h>

class TrackInnerSelectionState;

struct NoteSelectionSummary
{
    explicit NoteSelectionSummary (const TrackInnerSelectionState& state);

    bool hasInstantModeOff = false;
    bool hasInstantModeOn = false;
    bool hasRapNotes = false;
    bool hasSingingNotes = false;
    juce::String language;
    bool hasMixedLanguages = false;
};
