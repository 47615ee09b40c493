#pragma once
// Encoding of one frame with its table's format: presence bytes, narrowed integers, quantized
// floats and delta-coded, bit-packed float arrays. Pure functions, any thread.

#include "engine/container/frame.h"
#include "engine/container/frame_specs.h"
#include "engine/container/memstream.h"

#include <memory>
#include <string>
#include <vector>

namespace nofs {

// The encoded frame in a memory stream of 1024-byte chunks; null when the frame does not fit
// the format (field count, a missing required field, a field of the wrong class, a fixed count
// not met, a value outside the range of a 10-bit or delta-coded array) or the format is invalid.
std::unique_ptr<memstream> encode_frame(const frame_specs& specs, const frame& value);

// The same as bytes appended to target; false (target then holds a partial frame) on failure.
bool encode_frame_bytes(const frame_specs& specs, const frame& value, std::string& target);

// Decodes one frame from exactly the bytes given (trailing bytes are slack); null when the
// bytes run out, a count cannot fit in them, or a stored bit width is impossible.
std::unique_ptr<frame> decode_frame_bytes(const frame_specs& specs, const unsigned char* bytes, size_t size);

// The bytes of one stored frame.
struct frame_bytes {
    const unsigned char* data;
    size_t size;
};

// Decodes several frames of one format, appending them to target; false when any is damaged
// (target then holds partly decoded frames). Quicker per frame than one at a time.
bool decode_frames_bytes(const frame_specs& specs, const frame_bytes* stored, size_t count, std::vector<frame>& target);

} // namespace nofs
