/*
 * Covers the storage that carries frames between stages: bitmap pools of reusable buffers, and
 * queues read by several consumers at their own pace. The pool tests fix which slot is handed out
 * and what a released buffer still holds. The queue tests follow vectors by address through
 * dropping, reuse, borrowing and return, which shows that the objects themselves move and are not
 * replaced by copies.
 */
#include "engine/inference/backend_fallback.h"
#include "engine/vocoder/intern/records.h"

#include <gtest/gtest.h>

namespace pool_tests {

TEST(BitmapPool, HandsOutTheLowestFreeSlotAndOverflowsToTheHeap)
{
    auto pool = nhv::cfg::create_frmbuf_pool(4);
    std::vector<nhv::float_handle> out;
    // Takes all 64 slots of the pool, so the next request has to come from the heap.
    for (int i = 0; i < 64; ++i)
        out.push_back(pool->acquire());
    EXPECT_EQ(pool->free_count(), 0);
    auto extra = pool->acquire();
    EXPECT_EQ(extra.pool(), nullptr);
    EXPECT_EQ(*extra, std::vector<float>(4, 0.0f));
    extra.release();
    // Releasing the heap buffer must not set a free bit, since no slot belongs to it.
    EXPECT_EQ(pool->word(0), 0u);

    // Released in descending order, so that slot 2 coming first shows the choice goes by lowest
    // index and not by latest release.
    out[5].release();
    out[2].release();
    EXPECT_EQ(pool->acquire().get(), pool->slot(2));
    // The handle above went back at once, so slot 2 is free again.
    auto a = pool->acquire();
    auto b = pool->acquire();
    EXPECT_EQ(a.get(), pool->slot(2));
    EXPECT_EQ(b.get(), pool->slot(5));
}

TEST(BitmapPool, ReleaseRestoresTheLengthAndKeepsTheValues)
{
    auto pool = nhv::cfg::create_frmbuf_pool(3);
    const std::vector<float>* where = nullptr;
    {
        // The address outlives the handle because the slot belongs to the pool. Release cuts the
        // five values back to three; the next acquire gets the same slot, and shrinking it to {7}
        // ends as {7, 0, 0}. A reused buffer is therefore not cleared, and its user must write
        // every sample.
        auto h = pool->acquire();
        *h = {7, 8, 9, 10, 11};
        where = h.get();
    }
    EXPECT_EQ(*where, (std::vector<float>{7, 8, 9}));
    {
        auto h = pool->acquire();
        h->resize(1);
    }
    EXPECT_EQ(*where, (std::vector<float>{7, 0, 0}));

    hnni::backend_fallback backend;
    auto vectors = nhv::cfg::create_hnni_vec_pool(&backend, 2);
    for (int k = 0; k < 3; ++k)
        vectors->set_word(k, 0);
    // Set bits mark free slots in 64-bit words. With words 0 to 2 empty, the lowest set bit is 7
    // in word 3, so slot 3 × 64 + 7 = 199.
    vectors->set_word(3, (1u << 7) | (1u << 9));
    EXPECT_EQ(vectors->acquire().get(), vectors->slot(199));
}

TEST(MultiConsumerQueue, DropsWhatEveryReaderHasTaken)
{
    nhv::multi_consumer_queue<int> q;
    for (int i = 0; i < 7; ++i)
        q.push(int(i));
    // The slowest reader decides: min(3, 5) = 3 items go, 7 - 3 = 4 stay, and both counts drop by
    // 3. Reader 1 then has 4 - 2 = 2 left.
    q.consumed = {3, 5};
    q.drop_consumed();
    EXPECT_EQ(q.items.size(), 4u);
    EXPECT_EQ(q.consumed, (std::vector<int>{0, 2}));
    EXPECT_EQ(q.remain(1), 2);

    // Without readers nothing holds an item back, so the whole queue is dropped.
    q.consumed.clear();
    q.drop_consumed();
    EXPECT_TRUE(q.items.empty());
}

// A queue of four one-element vectors for two readers; `seen` gets their addresses in order.
nhv::vector_queue two_readers_of_four_vectors(hnni::backend& backend, std::vector<hnni::vector*>& seen)
{
    nhv::vector_queue q;
    q.consumed = {0, 0};
    for (int i = 0; i < 4; ++i) {
        q.push(backend.new_vector(1, true, false));
        seen.push_back(q.items.back().get());
    }
    return q;
}

// Vectors every reader is done with go to the owner's spares, and from there into the next run
// in place of new ones; a slot emptied by a failed step is passed over.
TEST(MultiConsumerQueue, DroppedVectorsAreKeptForTheNextRun)
{
    hnni::backend_fallback backend;
    std::vector<hnni::vector*> seen;
    nhv::vector_queue q = two_readers_of_four_vectors(backend, seen);
    q.items[1].reset();
    q.consume(0, 4);
    q.consume(1, 3);
    std::vector<std::unique_ptr<hnni::vector>> kept;
    // Three slots are dropped, the emptied one included, so kept holds a null between two vectors.
    q.drop_consumed(&kept);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(q.items.size(), 1u);
    EXPECT_EQ(q.items[0].get(), seen[3]);
    EXPECT_EQ(q.consumed, (std::vector<int>{1, 0}));

    hnni::sequence run;
    // Spares are taken from the back, so seen[2] comes before seen[0]. Five are asked for but only
    // two exist, so the caller must supply the other three.
    nhv::reuse_vectors(kept, 5, run);
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].get(), seen[2]);
    EXPECT_EQ(run.frames[1].get(), seen[0]);
    EXPECT_TRUE(kept.empty());
}

TEST(MultiConsumerQueue, BorrowedVectorsComeBackToTheirSlots)
{
    hnni::backend_fallback backend;
    std::vector<hnni::vector*> seen;
    nhv::vector_queue q = two_readers_of_four_vectors(backend, seen);
    q.consume(0, 1);
    hnni::sequence run;
    // Reader 0 is at item 1 and borrows items 1 and 2, which counts them as consumed: 4 - 1 - 2 =
    // 1 remains. They must be returned before another reader needs those slots.
    nhv::borrow_vectors(q, 0, 2, run, true);
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].get(), seen[1]);
    EXPECT_TRUE(run.final);
    EXPECT_EQ(q.remain(0), 1);
    nhv::return_vectors(q, 0, run);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.items[static_cast<std::size_t>(i)].get(), seen[static_cast<std::size_t>(i)]);

    auto pool = nhv::cfg::create_frmbuf_pool(0);
    nhv::frame_queue frames;
    frames.consumed = {0};
    frames.push(pool->acquire());
    nhv::frmbuf_sequence copies;
    // Frame copies need a buffer of their own even when the frame length is 0.
    nhv::copy_frames(frames, 0, 1, *pool, copies, false);
    ASSERT_EQ(copies.data.size(), 1u);
    EXPECT_TRUE(copies.data[0]->empty());
    EXPECT_NE(copies.data[0].get(), frames.items[0].get());
}

} // namespace pool_tests
