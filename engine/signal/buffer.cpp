/*
 * Keeps samples in circular arrays addressed by a lag from a write position, with copying, adding
 * and appending of whole chunks. The chunk calls check their bounds first, then split the chunk
 * into at most two contiguous runs for block copies or a vector loop. Appending or advancing moves
 * the write position; reading, writing and adding leave it alone. The dual buffer holds two arrays
 * over the same slots and picks one by the sign of the lag, so one slot can hold a settled sample
 * and a later one at once.
 */
#include "engine/signal/buffer.h"

#include "engine/signal/errors.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
void require(bool condition, const char* function, const char* expression)
{
    if (!condition)
        throw sgm_error(std::string(function) + ": precondition failed: " + expression);
}

// Lags stay within one turn either side of the write position, so one correction wraps them.
int slot(int capacity, int curr, int lag)
{
    // Capacity 8 and position 2 with lag -5 give -3 and so slot 5. A lag beyond one turn could
    // leave the index out of range, which is why the callers check it.
    const int at = curr + lag;
    return at < 0 ? at + capacity : (at >= capacity ? at - capacity : at);
}

// Visits the slots of a chunk of `size` positions starting at `lag` as at most two contiguous
// runs: f(first slot, offset into the chunk, run length).
template <typename F>
void for_runs(int capacity, int curr, int lag, int size, F f)
{
    // Capacity 8, first slot 5 and size 6 give f(5, 0, 3) and f(0, 3, 3). Two runs suffice only
    // while size is at most the capacity.
    const int first = slot(capacity, curr, lag);
    const int run = size < capacity - first ? size : capacity - first;
    f(first, 0, run);
    if (run < size)
        f(0, run, size - run);
}

// target[i] += source[i] for i < count.
void add_into(float* target, const float* source, int count)
{
    int i = 0;
#if defined(__SSE2__)
    // Unaligned loads, because a run may start at any slot. The scalar loop takes the last 0 to 3
    // samples, or all of them without SSE2.
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(target + i, _mm_add_ps(_mm_loadu_ps(target + i), _mm_loadu_ps(source + i)));
#endif
    for (; i < count; ++i)
        target[i] += source[i];
}

// A dual-buffer chunk must stay within one turn of the ring so that no slot is addressed twice.
void require_dual_chunk(const sgm_dualbuffer* b, int lag, int size, const char* function)
{
    require(size > 0, function, "size > 0");
    require(size < b->capacity, function, "size < capacity");
    // Capacity 8 and size 4 allow lags from -8 to 4.
    require(lag >= -b->capacity && lag + size <= b->capacity, function, "lag within one turn of the buffer");
}
} // namespace

sgm_ringbuffer* sgm_create_ringbuffer(int capacity)
{
    require(capacity > 0, "sgm_create_ringbuffer", "capacity > 0");
    auto* b = static_cast<sgm_ringbuffer*>(sgm_malloc(sizeof(sgm_ringbuffer)));
    b->data = sgm_zeroed_floats(capacity);
    b->capacity = capacity;
    b->curr = 0;
    return b;
}

void sgm_delete_ringbuffer(sgm_ringbuffer* buffer)
{
    if (buffer == nullptr)
        return;
    std::free(buffer->data);
    std::free(buffer);
}

void sgm_ringbuffer_read_outside()
{
    throw sgm_error("sgm_ringbuffer_read: precondition failed: idx < 0 && idx >= -src -> capacity");
}

void sgm_ringbuffer_readchunk(const sgm_ringbuffer* src, int lag, int size, float* dst)
{
    const char* f = "sgm_ringbuffer_readchunk";
    require(size > 0, f, "size > 0");
    require(lag + size <= 0, f, "lag + size <= 0");
    // Strict, unlike the write and add calls: at capacity 8 the lowest lag is -7, so one call
    // reads at most 7 samples.
    require(lag > -src->capacity, f, "lag > -src -> capacity");
    for_runs(src->capacity, src->curr, lag, size, [&](int at, int offset, int count) {
        std::memcpy(dst + offset, src->data + at, sizeof(float) * static_cast<size_t>(count));
    });
}

void sgm_ringbuffer_writechunk(sgm_ringbuffer* dst, int lag, int size, const float* src)
{
    const char* f = "sgm_ringbuffer_writechunk";
    require(size > 0, f, "size > 0");
    require(lag + size <= 0, f, "lag + size <= 0");
    require(lag >= -dst->capacity, f, "lag >= -dst -> capacity");
    for_runs(dst->capacity, dst->curr, lag, size, [&](int at, int offset, int count) {
        std::memcpy(dst->data + at, src + offset, sizeof(float) * static_cast<size_t>(count));
    });
}

void sgm_ringbuffer_addchunk(sgm_ringbuffer* dst, int lag, int size, const float* src)
{
    const char* f = "sgm_ringbuffer_addchunk";
    require(size > 0, f, "size > 0");
    require(lag + size <= 0, f, "lag + size <= 0");
    require(lag >= -dst->capacity, f, "lag >= -dst -> capacity");
    for_runs(dst->capacity, dst->curr, lag, size,
             [&](int at, int offset, int count) { add_into(dst->data + at, src + offset, count); });
}

void sgm_ringbuffer_appendchunk(sgm_ringbuffer* dst, int size, const float* src)
{
    const char* f = "sgm_ringbuffer_appendchunk";
    require(size > 0, f, "size > 0");
    require(size <= dst->capacity, f, "size <= dst -> capacity");
    // The position moves first and the chunk is then written behind it: capacity 8, position 6 and
    // size 4 give position 2 and slots 6, 7, 0 and 1, which held the oldest samples.
    dst->curr = (dst->curr + size) % dst->capacity;
    for_runs(dst->capacity, dst->curr, -size, size, [&](int at, int offset, int count) {
        std::memcpy(dst->data + at, src + offset, sizeof(float) * static_cast<size_t>(count));
    });
}

void sgm_ringbuffer_appendblank(sgm_ringbuffer* dst, int size)
{
    const char* f = "sgm_ringbuffer_appendblank";
    require(size > 0, f, "size > 0");
    require(size <= dst->capacity, f, "size <= dst -> capacity");
    dst->curr = (dst->curr + size) % dst->capacity;
    // Without the clearing, the oldest samples would turn up as the newest ones, and later adds
    // would land on top of them.
    for_runs(dst->capacity, dst->curr, -size, size, [&](int at, int, int count) {
        std::memset(dst->data + at, 0, sizeof(float) * static_cast<size_t>(count));
    });
}

sgm_dualbuffer* sgm_create_dualbuffer(int capacity)
{
    require(capacity > 0, "sgm_create_dualbuffer", "capacity > 0");
    auto* b = static_cast<sgm_dualbuffer*>(sgm_malloc(sizeof(sgm_dualbuffer)));
    b->future = sgm_zeroed_floats(capacity);
    b->past = sgm_zeroed_floats(capacity);
    b->capacity = capacity;
    b->curr = 0;
    return b;
}

void sgm_delete_dualbuffer(sgm_dualbuffer* buffer)
{
    if (buffer == nullptr)
        return;
    std::free(buffer->future);
    std::free(buffer->past);
    std::free(buffer);
}

void sgm_dualbuffer_readchunk(const sgm_dualbuffer* src, int lag, int size, float* dst)
{
    require_dual_chunk(src, lag, size, "sgm_dualbuffer_readchunk");
    // Positions behind the boundary come from the past, the others from the future.
    const int in_past = lag < 0 ? (-lag < size ? -lag : size) : 0;
    // For lag -3 and size 5, three samples come from the past and two from the future, starting at
    // lag 0.
    if (in_past > 0) {
        for_runs(src->capacity, src->curr, lag, in_past, [&](int at, int offset, int count) {
            std::memcpy(dst + offset, src->past + at, sizeof(float) * static_cast<size_t>(count));
        });
    }
    if (in_past < size) {
        for_runs(src->capacity, src->curr, lag + in_past, size - in_past, [&](int at, int offset, int count) {
            std::memcpy(dst + in_past + offset, src->future + at, sizeof(float) * static_cast<size_t>(count));
        });
    }
}

// A chunk may reach behind the boundary, so late contributions still get added to samples that
// have already settled.
void sgm_dualbuffer_addchunk(sgm_dualbuffer* dst, int lag, int size, const float* src)
{
    require_dual_chunk(dst, lag, size, "sgm_dualbuffer_addchunk");
    const int in_past = lag < 0 ? (-lag < size ? -lag : size) : 0;
    if (in_past > 0) {
        for_runs(dst->capacity, dst->curr, lag, in_past,
                 [&](int at, int offset, int count) { add_into(dst->past + at, src + offset, count); });
    }
    if (in_past < size) {
        for_runs(dst->capacity, dst->curr, lag + in_past, size - in_past, [&](int at, int offset, int count) {
            add_into(dst->future + at, src + in_past + offset, count);
        });
    }
}

void sgm_dualbuffer_advance(sgm_dualbuffer* buffer, int n)
{
    // The n slots from the boundary on settle: future moves to past and starts again from zero.
    const int whole = n < buffer->capacity ? n : buffer->capacity;
    if (whole > 0) {
        for_runs(buffer->capacity, buffer->curr, 0, whole, [&](int at, int, int count) {
            std::memcpy(buffer->past + at, buffer->future + at, sizeof(float) * static_cast<size_t>(count));
            // The same slots next stand for the far end of the future, so they must be zero before
            // anything is added there. The copy has to come first.
            std::memset(buffer->future + at, 0, sizeof(float) * static_cast<size_t>(count));
        });
    }
    // With capacity 8, position 6 and n = 3, slots 6, 7 and 0 settle and the position becomes 1.
    // For n of a turn or more, each slot settles once and the position still moves by n modulo the
    // capacity.
    if (n > 0)
        buffer->curr = (buffer->curr + n) % buffer->capacity;
}
