#pragma once
// Sample containers of the streaming synthesizer: a ring buffer addressed by negative lags from
// its write position, and a dual buffer that keeps the settled past and the accumulating future
// of one signal apart. A bound violated by a caller throws sgm_error before anything is touched.
// One thread at a time per buffer.

struct sgm_ringbuffer {
    float* data;
    int capacity;
    int curr; // write position; lag -1 is the newest sample
};

struct sgm_dualbuffer {
    float* future; // values at lags >= 0, zero behind curr
    float* past;   // values at lags < 0
    int capacity;
    int curr;
};

sgm_ringbuffer* sgm_create_ringbuffer(int capacity);
void sgm_delete_ringbuffer(sgm_ringbuffer* buffer);
// Throws the sgm_error of a read outside the ring.
[[noreturn]] void sgm_ringbuffer_read_outside();
// The sample idx (-capacity .. -1) positions behind the write position; inline, as players read
// sample by sample.
inline float sgm_ringbuffer_read(const sgm_ringbuffer* src, int idx)
{
    if (idx >= 0 || idx < -src->capacity)
        sgm_ringbuffer_read_outside();
    const int at = src->curr + idx;
    return src->data[at < 0 ? at + src->capacity : at];
}
void sgm_ringbuffer_readchunk(const sgm_ringbuffer* src, int lag, int size, float* dst);
void sgm_ringbuffer_writechunk(sgm_ringbuffer* dst, int lag, int size, const float* src);
void sgm_ringbuffer_addchunk(sgm_ringbuffer* dst, int lag, int size, const float* src);
void sgm_ringbuffer_appendchunk(sgm_ringbuffer* dst, int size, const float* src);
void sgm_ringbuffer_appendblank(sgm_ringbuffer* dst, int size);

sgm_dualbuffer* sgm_create_dualbuffer(int capacity);
void sgm_delete_dualbuffer(sgm_dualbuffer* buffer);
void sgm_dualbuffer_readchunk(const sgm_dualbuffer* src, int lag, int size, float* dst);
void sgm_dualbuffer_addchunk(sgm_dualbuffer* dst, int lag, int size, const float* src);
void sgm_dualbuffer_advance(sgm_dualbuffer* buffer, int n);
