/*
 * Checks that a queue of heap-allocated ints hands items out in the order they went in, first on
 * one thread, then with one thread adding while another removes. Items carry a running number, so
 * a lost, repeated or swapped one differs from the next expected number.
 */
#include "render/output/BlockQueue.h"
#include "render/output/tests/RunWithDeadline.h"

#include <gtest/gtest.h>

#include <thread>

using LRS::BlockQueue;

TEST (BlockQueue, KeepsOrderWhileGrowingAndReusingRings)
{
    BlockQueue<int> queue (4); // 3 items per ring at first
    int next = 0, expected = 0;
    // Fill past several rings, drain part, refill: the emptied rings are used again.
    for (const auto& [add, take] : { std::pair { 20, 7 }, std::pair { 30, 40 }, std::pair { 5, 8 } })
    {
        for (int i = 0; i < add; ++i)
            ASSERT_TRUE (queue.enqueue (new int (next++)));
        // The adds bring the queue to 20, 43 and 8 items and the takes leave 13, 3 and 0, so it
        // ends empty.
        EXPECT_EQ ((int) queue.sizeEstimate(), next - expected);
        for (int i = 0; i < take; ++i)
        {
            ASSERT_NE (queue.peek(), nullptr);
            EXPECT_EQ (*queue.peek(), expected);
            std::unique_ptr<int> item (queue.dequeue());
            EXPECT_EQ (*item, expected++);
        }
    }
    EXPECT_EQ (queue.peek(), nullptr);
    EXPECT_EQ (queue.dequeue(), nullptr);
    queue.enqueue (new int (1)); // left in the queue: freed with it
}

TEST (BlockQueue, OneProducerAndOneConsumerSeeEveryItemInOrder)
{
    constexpr int count = 200000;
    BlockQueue<int> queue;
    ql::testing::BlockingCall<bool> run ([&queue] {
        std::thread producer ([&queue] {
            for (int i = 0; i < count; ++i)
                while (! queue.enqueue (new int (i)))
                    std::this_thread::yield();
        });
        bool inOrder = true;
        for (int expected = 0; expected < count;)
        {
            // The comparison stands left of inOrder so that expected advances even after a
            // mismatch; the other way round the loop would never reach count.
            if (std::unique_ptr<int> item { queue.dequeue() })
                inOrder = (*item == expected++) && inOrder;
            else
                std::this_thread::yield();
        }
        producer.join();
        return inOrder;
    });
    ASSERT_TRUE (run.finishes());
    EXPECT_TRUE (run.get());
}
