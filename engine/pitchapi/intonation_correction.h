#pragma once
// Pulls each sung note's central level towards its written pitch after generation, leaving
// small deviations, short notes and the notes' edges alone. Stateless; any thread.

#include "engine/generators/pitch/f0_note.h"
#include "engine/pitchapi/f0_request.h"

#include <vector>

namespace qlx::api {

void correct_intonation(std::vector<float>& curve, const std::vector<f0_note>& notes, const f0_request& request,
                        double frame_period);

} // namespace qlx::api
