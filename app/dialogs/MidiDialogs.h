// What happens to notes that come from MIDI: how notes just recorded are quantized, and which
// parts of a MIDI file are imported. Message thread only.
#pragma once

#include "formats/MidiProjectFormat.h"

#include <functional>

namespace Dialogs
{
// onAccept runs after "OK" with the chosen action: 1 smart quantization, 2 snap to the grid, 0
// none. "Remember my choice." stores the action, or "off" when the user cancels.
void quantizeRecordedNotesDialog (std::function<void (int)> onAccept);
// onResult runs once: after "OK" one flag per part in order, after "Cancel" an empty array.
void selectMidiTrackDialog (const std::vector<MidiProjectFormat::MidiTrackInfo>& tracks, std::function<void (std::vector<bool>)> onResult);
} // namespace Dialogs
