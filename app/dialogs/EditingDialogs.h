// The questions of the editing commands: the lyrics to insert and how, and the strength of
// smart quantization, short-silence removal and ornamentation. Each remembers its values in the
// "Editor" settings, stored only after "OK". Every call returns at once; the answer comes in a
// later turn of the message loop. Message thread only.
#pragma once

#include "appmodel/ApplicationDialogs.h"

namespace Dialogs
{
using LyricsInsertionOptions = ApplicationDialogs::LyricsInsertionOptions;
using OrnamentationOptions = ApplicationDialogs::OrnamentationOptions;

// onAnswer runs once whichever button closes it; after "Cancel" with empty lyrics, flags off.
void insertLyricsDialog (const juce::String& initialLyrics, std::function<void (LyricsInsertionOptions)> onAnswer);
// onAnswer runs once: true after "OK" (the strength stored), false otherwise.
void smartQuantizationDialog (std::function<void (bool)> onAnswer);
// apply runs after "OK" with the threshold in blicks; countAffected is asked for the live count.
void removeShortSilencesDialog (std::function<void (int64_t)> apply, std::function<int (int64_t)> countAffected);
// onAccept runs after "OK" with both tendencies as fractions.
void autoOrnamentationDialog (std::function<void (OrnamentationOptions)> onAccept);

// The gap threshold for a slider position n (0 to 7): a quarter note shifted right by n.
int64_t shortSilenceThreshold (double position);
} // namespace Dialogs
