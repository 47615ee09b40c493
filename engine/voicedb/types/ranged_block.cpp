/*
 * Moves the held frames into a new block the caller owns; places never filled are closed up.
 */
#include "engine/voicedb/types/ranged_block.h"

namespace qlx {

acoustic_block* ranged_acoustic_block::release()
{
    auto* plain = new acoustic_block();
    plain->frame_period = frame_period;
    for (auto& frame : frames) {
        if (frame)
            plain->frames.push_back(std::move(frame));
    }
    return plain;
}

} // namespace qlx
