/*
 * Checks a table of reader and writer locks, one per slot, and a wait that ends on a notification
 * or on its thread's exit request. Calls expected to block run through BlockingCall: a short
 * deadline that passes shows the call still waiting, then the test releases what it waits for and
 * finishes() shows that it returns. The wait is checked with a thread that counts its phases.
 */
#include "render/output/BroadcastedWait.h"
#include "render/output/SlotLockTable.h"
#include "render/output/tests/RunWithDeadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using ql::testing::BlockingCall;

TEST (SlotLockTable, WriteRangeTakesWhatExists)
{
    struct Case
    {
        int slots, start, end, expected;
    };
    // The result is the exclusive end of what was locked, the requested end cut to the slot count:
    // 3..10 of 6 slots gives 6. With 3 slots, or for the empty range 5..5, nothing is locked and
    // the start comes back.
    for (const auto& c : { Case { 6, 3, 10, 6 }, Case { 3, 3, 10, 3 }, Case { 6, 5, 5, 5 }, Case { 6, 0, 2, 2 } })
    {
        SCOPED_TRACE (testing::Message() << c.slots << " slots, " << c.start << ".." << c.end);
        SlotLockTable table;
        table.setNumSlots (c.slots);
        EXPECT_EQ (table.lockWriteRange (c.start, c.end), c.expected);
        for (int i = c.start; i < c.expected; ++i)
            EXPECT_FALSE (table.tryLockRead (i));
        // Unlocking gets the requested range again, end 10 included, so it has to pass over slots
        // that do not exist. Afterwards each slot must be free for a writer.
        table.unlockWriteRange (c.start, c.end);
        for (int i = 0; i < c.slots; ++i)
            EXPECT_TRUE (table.tryLockWrite (i));
    }
}

TEST (SlotLockTable, WriterWaitsForEveryReader)
{
    auto table = std::make_shared<SlotLockTable>();
    table->setNumSlots (4);
    ASSERT_TRUE (table->lockRead (2));
    // Reads of one slot are counted, so the first unlockRead below must not let the writer in yet.
    ASSERT_TRUE (table->lockRead (2));
    EXPECT_FALSE (table->tryLockWrite (2));

    BlockingCall<int> writer ([table] { return table->lockWriteRange (0, 4); });
    EXPECT_FALSE (writer.finishesWithin (30ms)); // nothing is taken while slot 2 is read
    EXPECT_TRUE (table->tryLockWrite (0));
    // The writer needs this slot too and would go on waiting if it stayed locked.
    table->unlockWrite (0);
    table->unlockRead (2);
    EXPECT_FALSE (writer.finishesWithin (20ms));
    table->unlockRead (2);
    ASSERT_TRUE (writer.finishes());
    EXPECT_EQ (writer.get(), 4);
    // The lock outlasts the call, and the thread, that took it.
    EXPECT_FALSE (table->tryLockRead (0));
}

TEST (SlotLockTable, ShrinkingWaitsForHoldersAndInvalidatesWaiters)
{
    auto table = std::make_shared<SlotLockTable>(); // outlives a call that misses its deadline
    table->setNumSlots (5);
    ASSERT_TRUE (table->lockRead (4));

    BlockingCall<void> shrink ([table] { table->setNumSlots (2); });
    // On a loaded machine the shrinking thread may start late: await its mark on slot 3.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ql::testing::eventTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline && table->tryLockRead (3))
    {
        // A successful probe is a read lock of its own, which the shrink would have to wait for.
        table->unlockRead (3);
        std::this_thread::yield();
    }
    EXPECT_FALSE (shrink.finishesWithin (30ms)); // slots 2 and 3 are marked, 4 is read
    // Slot 3 is marked but not yet removed, so this read waits. Once the shrink is done the slot
    // is gone and the call returns false.
    BlockingCall<bool> reader ([table] { return table->lockRead (3); });
    EXPECT_FALSE (reader.finishesWithin (20ms));
    table->unlockRead (4);
    ASSERT_TRUE (shrink.finishes());
    ASSERT_TRUE (reader.finishes());
    EXPECT_FALSE (reader.get());
    EXPECT_EQ (table->getNumSlots(), 2);

    table->setNumSlots (0);
    EXPECT_EQ (table->getNumSlots(), 0);
    EXPECT_FALSE (table->lockWrite (0));
}

TEST (BroadcastedWait, WakesOnNotifyOrExitAndOtherwiseTimesOut)
{
    // Nothing notifies exitWait, so only the exit request can end its wait.
    BroadcastedWait wait, exitWait;
    wait.notifyAll(); // nobody waits: no effect on the next wait

    std::atomic<int> phase { 0 };
    juce::WaitableEvent done;
    struct Waiter : juce::Thread
    {
        Waiter (BroadcastedWait& w, BroadcastedWait& x, std::atomic<int>& p, juce::WaitableEvent& d)
            : juce::Thread ("waiter"), wait (w), exitWait (x), phase (p), done (d) {}
        void run() override
        {
            wait.wait (0);
            phase = 1;
            wait.wait (-1); // until notified
            phase = 2;
            exitWait.wait (-1); // until asked to exit
            phase = 3;
            done.signal();
        }
        BroadcastedWait& wait;
        BroadcastedWait& exitWait;
        std::atomic<int>& phase;
        juce::WaitableEvent& done;
    } waiter (wait, exitWait, phase, done);

    waiter.startThread();
    // Polls until the phase is reached or the time is up. It notifies anew in each round, because
    // a notification sent before the waiter sleeps is lost.
    const auto until = [&] (int value, bool notifying) {
        for (const auto until = juce::Time::getMillisecondCounter() + ql::testing::eventTimeoutMs; phase != value && juce::Time::getMillisecondCounter() < until;)
        {
            if (notifying)
                wait.notifyAll();
            juce::Thread::sleep (5);
        }
        return phase == value;
    };
    EXPECT_TRUE (until (1, false)) << "a wait without time waited for a notification";
    ASSERT_TRUE (until (2, true));
    juce::Thread::sleep (20);
    EXPECT_EQ (phase, 2); // no notify, no exit: still asleep
    waiter.signalThreadShouldExit();
    // The signal comes after phase is set to 3, so the value read next is final.
    EXPECT_TRUE (done.wait (ql::testing::eventTimeoutMs));
    EXPECT_EQ (phase, 3);
    EXPECT_TRUE (waiter.stopThread (ql::testing::eventTimeoutMs));
}
