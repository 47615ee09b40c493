#pragma once
// The duration source a pitch model borrows from the AI voice stored beside it in a container:
// the voice's own duration network, loaded through the pitch model's loader. This is where the
// AI voice engine's duration module plugs in once it exists; until then the voice's "gen2"
// duration model is read as the duration network it is.

#include "engine/pitchapi/f0_duration_source.h"

#include <memory>

namespace hnni {
class loader;
}

namespace qlx {

class voice_loader_nofs;

// Null when the voice is not valid or its duration model does not load as a duration network.
std::unique_ptr<f0_duration_source> voice_duration_source(voice_loader_nofs& voice, hnni::loader& loader);

} // namespace qlx
