#pragma once
// Signal-model frames as the ten fields of a container frame table, both ways, and the table's
// stored frame period. Stateless; the container serialises its own operations.

#include "engine/container/container.h"
#include "engine/container/frame.h"
#include "engine/container/frame_specs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sgm_member_table;

namespace qlx {

// The first four bytes of the entry (for a frame table: its text), little-endian.
std::optional<std::uint32_t> read_u32_entry(nofs::container& container, const std::string& name);
// A new member table owned by the caller, or null when the frame does not fit the layout.
sgm_member_table* decode_sgm_frame(const nofs::frame& frame);
// Needs members 0 and 2.
nofs::frame encode_sgm_frame(const sgm_member_table& frame);
std::vector<nofs::frame_specs::field_spec> sgm_frame_specs(const sgm_member_table& configuration);
// The table's text holds the configuration's frame period.
bool create_sgm_frame_table(nofs::container& container, const std::string& name, const sgm_member_table& configuration);

} // namespace qlx
