#pragma once
// The duration source a pitch model borrows from the AI voice stored beside it in a container:
// a working copy of the voice's own duration module, so pitch is timed as the AI engine would
// time the same phrase.

#include "engine/pitchapi/f0_duration_source.h"

#include <memory>

namespace qlx {

class voice_loader_nofs;

// Null when the voice is not valid or has no duration module. The source keeps the voice (and
// its loader) alive for as long as it uses the module.
std::unique_ptr<f0_duration_source> voice_duration_source(std::shared_ptr<voice_loader_nofs> voice);

} // namespace qlx
