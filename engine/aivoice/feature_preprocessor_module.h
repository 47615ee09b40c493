#pragma once
// Reworks the timbre module's frames before they reach the vocoder. Owned by one engine and fed
// from its timbre stage only.

#include "engine/voicedb/types/vocoder_frame.h"

#include <memory>
#include <vector>

namespace qlx {

class feature_preprocessor_module {
public:
    virtual ~feature_preprocessor_module() = default;

    virtual void reset() = 0;
    // Queues its own copy; final marks the last frame of the stream.
    virtual void push_frame(const encoding_frame& frame, bool final) = 0;
    // Ends the stream after the frames pushed so far, as if the last had been pushed final, so
    // that the frames still held come out.
    virtual void finish() = 0;
    // Destroys what frames held, then moves every ready frame into it, oldest first.
    virtual void take_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames) = 0;
    virtual bool has_output() const = 0;
};

} // namespace qlx
