#pragma once
// Signal-model frames and their configuration for synthetic vocoder tables.

#include <string>

struct sgm_member_table;

namespace nofs {
class container;
}

namespace synthvoice {

constexpr int vocoder_levels = 16;
constexpr int vocoder_channels = 4;
constexpr int vocoder_harmonics = 3;

// Frame period 0.005 s, 16 levels, 4 channels; the caller deletes it.
sgm_member_table* make_vocoder_configuration();
// Frame i: voiced with a pitch rising from 200 Hz, every fourth frame unvoiced; the caller
// deletes it.
sgm_member_table* make_vocoder_frame(int i);
// A vocoder frame table of count frames.
bool write_vocoder_table(nofs::container& container, const std::string& name, int count);

} // namespace synthvoice
