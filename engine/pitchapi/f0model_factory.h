#pragma once
// Builds pitch models: from a voice container (the first pitch-model entry found decides the
// generation), from one model image (the studio's own pitch network), or from two images that
// together make one. Every instance owns its backend, parameters, adapter and, when it borrowed
// its durations from the voice in the container, that voice. Null when nothing usable is found,
// also for damaged containers, models and settings. Stateless; any thread.

#include "engine/pitchapi/f0model.h"

#include <cstdint>
#include <memory>

namespace nofs {
class stream;
}

namespace qlx::api {

std::unique_ptr<f0model> create_f0model(std::unique_ptr<nofs::stream> container_stream);
std::unique_ptr<f0model> create_f0model_from_memory(const void* data, std::int32_t size);
std::unique_ptr<f0model> create_f0model_with_duration(const void* first, std::int32_t first_size, const void* second,
                                                      std::int32_t second_size);

} // namespace qlx::api
