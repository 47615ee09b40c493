// How much text a field the studio fills from the score or from a script may be given. The
// framework's text field lays its text out, and paints a selection of it, piece by piece: each
// word, each run of blanks and each line break is one piece. Every key and repaint walks the
// pieces, and painting a selection costs the square of the pieces selected (several seconds for
// the lyrics of ten thousand notes), so such a field holds at most this many pieces; one given
// more starts empty and says so (see FilledTextField, which also bounds what is pasted into it).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace FilledTextBound
{
// About a thousand lyrics with the blanks between them: a selection of all of it paints within a
// few tens of milliseconds.
constexpr int maximumPieces = 2000;

// The pieces the field would lay the text out in.
int countPieces (const juce::String& text);
bool fits (const juce::String& text);

// A box's message as the box shows it: a message longer than a box on the screen holds (a
// script's, or its error's) is cut after its first lines, saying how much more there was. The
// box lays out and paints the whole of what it shows on every repaint, and is as tall as it.
constexpr int maximumMessageCharacters = 1200;
constexpr int maximumMessageLines = 30;
juce::String shownMessage (const juce::String& message);
// What a box says of a field that keeps a script's text aside.
juce::String keptAsideNote (const juce::String& text);
} // namespace FilledTextBound
