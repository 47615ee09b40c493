/*
 * Pins down the addressing and bounds of the two sample buffers and the failure of the allocator.
 * Ring buffer lags are negative and count back from the newest sample at -1, while dual buffer
 * offsets are signed around a boundary between past and future. An access outside the valid range
 * must throw sgm_error.
 */
#include "engine/signal/buffer.h"
#include "engine/signal/errors.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RingBuffer, LagsAddressTheNewestSamplesAndBoundsThrow)
{
    sgm_ringbuffer* r = sgm_create_ringbuffer(4);
    const float a[] = {1, 2, 3};
    sgm_ringbuffer_appendchunk(r, 3, a);
    EXPECT_EQ(sgm_ringbuffer_read(r, -1), 3.0f);
    EXPECT_EQ(sgm_ringbuffer_read(r, -3), 1.0f);
    // Lag 0 would be the sample after the newest, and -5 lies beyond the capacity of 4.
    EXPECT_THROW(sgm_ringbuffer_read(r, 0), sgm_error);
    EXPECT_THROW(sgm_ringbuffer_read(r, -5), sgm_error);

    float out[4];
    EXPECT_THROW(sgm_ringbuffer_readchunk(r, -4, 2, out), sgm_error); // reads may not start at -capacity
    const float ones[] = {1, 1, 1, 1, 1};
    // Adds 1 at lags -4 and -3 without moving the write position, so the sample at -3 goes from 1
    // to 2 and the newest two stay 2 and 3.
    sgm_ringbuffer_addchunk(r, -4, 2, ones); // writes may
    sgm_ringbuffer_readchunk(r, -3, 3, out);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_THROW(sgm_ringbuffer_addchunk(r, -1, 2, ones), sgm_error);

    const float whole[] = {5, 6, 7, 8};
    sgm_ringbuffer_appendchunk(r, 4, whole);
    sgm_ringbuffer_writechunk(r, -4, 1, whole);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sgm_ringbuffer_read(r, -4 + i), whole[i]);
    EXPECT_THROW(sgm_ringbuffer_appendchunk(r, 5, ones), sgm_error);
    // Two zeros push out 5 and 6, leaving 7, 8, 0, 0, so the 8 is now at lag -3.
    sgm_ringbuffer_appendblank(r, 2);
    EXPECT_EQ(sgm_ringbuffer_read(r, -1), 0.0f);
    EXPECT_EQ(sgm_ringbuffer_read(r, -3), 8.0f);
    sgm_delete_ringbuffer(r);
    EXPECT_THROW(sgm_create_ringbuffer(0), sgm_error);
}

TEST(DualBuffer, ChunksStraddleTheBoundaryAndAdvanceSettlesThem)
{
    sgm_dualbuffer* d = sgm_create_dualbuffer(16);
    const float v[] = {1, 2, 3, 4, 5};
    sgm_dualbuffer_addchunk(d, -3, 5, v);
    // Offset -3 is past[16 - 3]. The values 1, 2, 3 fill the end of the past and 4, 5 the start of
    // the future.
    EXPECT_EQ(d->past[13], 1.0f);
    EXPECT_EQ(d->future[1], 5.0f);
    // Advancing by 2 moves 4 and 5 into the past, so the chunk that began at -3 now begins at -5.
    sgm_dualbuffer_advance(d, 2);
    float out[5];
    sgm_dualbuffer_readchunk(d, -5, 5, out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], v[i]);
    std::vector<float> big(16, 1.0f);
    // Offsets -8 .. 7 would lie inside the buffer, yet a chunk as long as the capacity is refused.
    EXPECT_THROW(sgm_dualbuffer_addchunk(d, -8, 16, big.data()), sgm_error);
    EXPECT_THROW(sgm_dualbuffer_addchunk(d, -20, 4, big.data()), sgm_error);
    EXPECT_THROW(sgm_dualbuffer_readchunk(d, 14, 4, out), sgm_error);
    sgm_delete_dualbuffer(d);
}

TEST(Allocation, ARequestNoAllocatorCanMeetThrowsRatherThanGivingNull)
{
    // SIZE_MAX / 2 elements of 4 bytes overflow size_t, so the request cannot be met on any
    // machine.
    EXPECT_THROW(sgm_calloc(SIZE_MAX / 2, sizeof(float)), std::bad_alloc);
    void* small = sgm_calloc(3, sizeof(float));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(static_cast<float*>(small)[2], 0.0f);
    std::free(small);
}
