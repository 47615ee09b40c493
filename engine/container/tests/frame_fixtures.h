/*
 * Builds one four-field format and deterministic frames that fit it field by field. A frame
 * depends on its index alone, so ranges made by separate voice_frames calls agree where they
 * overlap.
 */
#pragma once
// A frame format shaped like a voice database's (pitch, a delta-coded envelope, a 10-bit band
// array, flags) and frames for it that change smoothly from one to the next.

#include "engine/container/frame.h"
#include "engine/container/frame_specs.h"

#include <cmath>
#include <vector>

namespace nofs::testing {

inline frame_specs voice_format()
{
    using spec = frame_specs;
    frame_specs specs;
    specs.fields.emplace_back(spec::TYPE_FSCALAR | spec::FLAG_REQUIRED, spec::COMP_QUANT16 | spec::COMP_SETRANGE, 0, 0.0f, 2000.0f);
    specs.fields.emplace_back(spec::TYPE_FLOAT | spec::FLAG_FIXED | spec::FLAG_REQUIRED,
        spec::COMP_QUANT16 | spec::COMP_SPRINTZ | spec::COMP_SETRANGE, 60, -12.0f, 4.0f);
    specs.fields.emplace_back(spec::TYPE_FLOAT | spec::FLAG_REQUIRED, spec::COMP_QUANT10);
    specs.fields.emplace_back(spec::TYPE_ISCALAR, spec::COMP_QUANT8);
    return specs;
}

inline frame voice_frame(int index)
{
    frame f(4);
    f.fields[0] = std::make_unique<frame::fscalar_field>(220.0f + 30.0f * std::sin(index * 0.05f));
    auto envelope = std::make_unique<frame::float_field>();
    envelope->init(60);
    // The sine keeps these values between -7 and -1, inside the -12 to 4 range that the format
    // sets for this field.
    for (int i = 0; i < 60; ++i)
        envelope->values[i] = -4.0f + 3.0f * std::sin(i * 0.2f + index * 0.01f);
    f.fields[1] = std::move(envelope);
    auto bands = std::make_unique<frame::float_field>();
    bands->init(5);
    // Evaluates as (i * index) % 7, so index 3 gives 0, 3, 6, 2, 5.
    for (int i = 0; i < 5; ++i)
        bands->values[i] = static_cast<float>(i * index % 7);
    f.fields[2] = std::move(bands);
    // The fourth field is not flagged as required, so frames whose index divides by 3 leave it
    // null: index 3 has none, index 4 holds 4.
    if (index % 3 != 0)
        f.fields[3] = std::make_unique<frame::iscalar_field>(index % 100);
    return f;
}

inline std::vector<frame> voice_frames(int first, int count)
{
    std::vector<frame> frames;
    for (int i = first; i < first + count; ++i)
        frames.push_back(voice_frame(i));
    return frames;
}

} // namespace nofs::testing
