// A note sung on "la" over the given blicks: what the model benchmarks fill their groups with.
#pragma once

#include "model/Note.h"

#include <cstdint>
#include <memory>

inline std::unique_ptr<Note> makeSungNote (int64_t onset, int64_t duration)
{
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = duration;
    note->lyrics = "la";
    return note;
}
