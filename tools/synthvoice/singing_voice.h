#pragma once
// A synthetic standard voice that can sing: two sub-databases chosen by pitch (from MIDI 48 and
// 72), items labelled like "sil k aa s aa br sil", formula-made acoustic frames, one unit-context
// network (E = 4, window 5), a frame variation network and a rule. Tests change the description to damage a part.

#include "tools/synthvoice/singing_language.h"
#include "tools/synthvoice/standard_voice.h"

namespace synthvoice {

standard_voice make_singing_voice();
// Statistical frame models for the singing voice: a forward and a backward model with
// conditioning vectors for both sub-databases.
void add_frame_models(standard_voice& voice);

} // namespace synthvoice
