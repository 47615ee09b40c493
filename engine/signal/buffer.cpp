#include "engine/signal/buffer.h"

#include "engine/signal/errors.h"

#include <cstdlib>
#include <string>

namespace {
void require(bool condition, const char* function, const char* expression)
{
    if (!condition)
        throw sgm_error(std::string(function) + ": precondition failed: " + expression);
}

int slot(int capacity, int curr, int lag)
{
    return (capacity + curr + lag) % capacity;
}

float* zeroed(int n)
{
    return static_cast<float*>(std::calloc(static_cast<size_t>(n), sizeof(float)));
}

// A dual-buffer chunk must stay within one turn of the ring so that no slot is addressed twice.
void require_dual_chunk(const sgm_dualbuffer* b, int lag, int size, const char* function)
{
    require(size > 0, function, "size > 0");
    require(size < b->capacity, function, "size < capacity");
    require(lag >= -b->capacity && lag + size <= b->capacity, function, "lag within one turn of the buffer");
}
} // namespace

sgm_ringbuffer* sgm_create_ringbuffer(int capacity)
{
    require(capacity > 0, "sgm_create_ringbuffer", "capacity > 0");
    auto* b = static_cast<sgm_ringbuffer*>(std::malloc(sizeof(sgm_ringbuffer)));
    b->data = zeroed(capacity);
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

float sgm_ringbuffer_read(const sgm_ringbuffer* src, int idx)
{
    require(idx < 0 && idx >= -src->capacity, "sgm_ringbuffer_read", "idx < 0 && idx >= -src -> capacity");
    return src->data[slot(src->capacity, src->curr, idx)];
}

void sgm_ringbuffer_readchunk(const sgm_ringbuffer* src, int lag, int size, float* dst)
{
    const char* f = "sgm_ringbuffer_readchunk";
    require(size > 0, f, "size > 0");
    require(lag + size <= 0, f, "lag + size <= 0");
    require(lag > -src->capacity, f, "lag > -src -> capacity");
    for (int i = 0; i < size; ++i)
        dst[i] = src->data[slot(src->capacity, src->curr, lag + i)];
}

void sgm_ringbuffer_writechunk(sgm_ringbuffer* dst, int lag, int size, const float* src)
{
    const char* f = "sgm_ringbuffer_writechunk";
    require(size > 0, f, "size > 0");
    require(lag + size <= 0, f, "lag + size <= 0");
    require(lag >= -dst->capacity, f, "lag >= -dst -> capacity");
    for (int i = 0; i < size; ++i)
        dst->data[slot(dst->capacity, dst->curr, lag + i)] = src[i];
}

void sgm_ringbuffer_addchunk(sgm_ringbuffer* dst, int lag, int size, const float* src)
{
    const char* f = "sgm_ringbuffer_addchunk";
    require(size > 0, f, "size > 0");
    require(lag + size <= 0, f, "lag + size <= 0");
    require(lag >= -dst->capacity, f, "lag >= -dst -> capacity");
    for (int i = 0; i < size; ++i)
        dst->data[slot(dst->capacity, dst->curr, lag + i)] += src[i];
}

void sgm_ringbuffer_appendchunk(sgm_ringbuffer* dst, int size, const float* src)
{
    const char* f = "sgm_ringbuffer_appendchunk";
    require(size > 0, f, "size > 0");
    require(size <= dst->capacity, f, "size <= dst -> capacity");
    dst->curr = (dst->curr + size) % dst->capacity;
    for (int i = 0; i < size; ++i)
        dst->data[slot(dst->capacity, dst->curr, i - size)] = src[i];
}

void sgm_ringbuffer_appendblank(sgm_ringbuffer* dst, int size)
{
    const char* f = "sgm_ringbuffer_appendblank";
    require(size > 0, f, "size > 0");
    require(size <= dst->capacity, f, "size <= dst -> capacity");
    dst->curr = (dst->curr + size) % dst->capacity;
    for (int i = 0; i < size; ++i)
        dst->data[slot(dst->capacity, dst->curr, i - size)] = 0.0f;
}

sgm_dualbuffer* sgm_create_dualbuffer(int capacity)
{
    require(capacity > 0, "sgm_create_dualbuffer", "capacity > 0");
    auto* b = static_cast<sgm_dualbuffer*>(std::malloc(sizeof(sgm_dualbuffer)));
    b->future = zeroed(capacity);
    b->past = zeroed(capacity);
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
    for (int i = 0; i < size; ++i) {
        const int p = lag + i;
        const int s = slot(src->capacity, src->curr, p);
        dst[i] = p < 0 ? src->past[s] : src->future[s];
    }
}

void sgm_dualbuffer_addchunk(sgm_dualbuffer* dst, int lag, int size, const float* src)
{
    require_dual_chunk(dst, lag, size, "sgm_dualbuffer_addchunk");
    for (int i = 0; i < size; ++i) {
        const int p = lag + i;
        const int s = slot(dst->capacity, dst->curr, p);
        if (p < 0)
            dst->past[s] += src[i];
        else
            dst->future[s] += src[i];
    }
}

void sgm_dualbuffer_advance(sgm_dualbuffer* buffer, int n)
{
    for (int k = 0; k < n; ++k) {
        const int s = (buffer->curr + k) % buffer->capacity;
        buffer->past[s] = buffer->future[s];
        buffer->future[s] = 0.0f;
    }
    if (n > 0)
        buffer->curr = (buffer->curr + n) % buffer->capacity;
}
