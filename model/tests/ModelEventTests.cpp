/*
 * Checks how model events reach listeners, how a shared spin lock admits readers and writers, and
 * how trace lines are laid out and filtered. In the event tests, listeners append to one log, so
 * the order of its strings is the order of delivery. A value set with false is heard before the
 * call returns, while an event sent with true waits for the message loop. The trace tests capture
 * output through a logger that must be installed before the first line they expect.
 */
#include "model/DebugTrace.h"
#include "model/SharedSpinLock.h"
#include "model/tests/TestTree.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace test_tree;
using Recorder = RecordingListener<Leaf::EventValueChanged>;

TEST (ModelEvents, SynchronousEventsReachListenersByPriorityThenRegistration)
{
    std::vector<std::string> log;
    Recorder zero (0, log, "zero"), mainComponent (1, log, "main"), appModel (2, log, "app"), second (2, log, "app2");
    // Priority 7 is expected to hear nothing: its name is missing from the log checked below.
    Recorder invalid (7, log, "invalid");

    Root root;
    root.appendLeaf().setValue (1, false);

    // Higher priorities come first (2, 2, 1, 0), and the two of priority 2 keep the order they
    // were constructed in. "zero" registered first and is still heard last.
    EXPECT_EQ (log, (std::vector<std::string> { "app", "app2", "main", "zero" }));
    EXPECT_EQ (appModel.paths.at (0), root.leaves[0]->getPath());
}

TEST (ModelEvents, DetachedObjectsPostToNobody)
{
    std::vector<std::string> log;
    Recorder listener (2, log, "app");
    Leaf orphan;
    // The child has a parent but no Root above it, so even a synchronous event finds no listener.
    orphan.addChild().setValue (3, false);
    EXPECT_TRUE (log.empty());
}

TEST (ModelEvents, AsyncEventsArriveLaterToTheListenersRegisteredThen)
{
    std::vector<std::string> log;
    Root root;
    auto& leaf = root.appendLeaf();
    auto early = std::make_unique<Recorder> (2, log, "early");

    leaf.sendEvent (std::make_unique<Leaf::EventValueChanged> (5), true);
    EXPECT_TRUE (log.empty());

    // One listener leaves and another joins while the event is still queued. Only "late" hears it,
    // so recipients are chosen at delivery, not at sending.
    early.reset();
    Recorder late (1, log, "late");
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! log.empty(); }));
    EXPECT_EQ (log, (std::vector<std::string> { "late" }));
    EXPECT_EQ (late.paths.at (0), leaf.getPath());
}

TEST (ModelEvents, EventsPostedDuringDeliveryAreDeliveredNested)
{
    Root root;
    auto& leaf = root.appendLeaf();
    std::vector<std::string> log;

    struct Reposter : TopLevelMessageListener
    {
        Reposter (Leaf& l, std::vector<std::string>& lg) : TopLevelMessageListener (2), leaf (l), log (lg) {}
        void handleMessage (ObjectPath, const juce::Message& event) override
        {
            const auto value = dynamic_cast<const Leaf::EventValueChanged&> (event).value;
            log.push_back ("reposter " + std::to_string (value));
            // Only value 1 is answered; without this condition each nested event would post
            // another without end.
            if (value == 1)
                leaf.setValue (2, false);
        }
        Leaf& leaf;
        std::vector<std::string>& log;
    } reposter (leaf, log);

    struct Tail : TopLevelMessageListener
    {
        explicit Tail (std::vector<std::string>& lg) : TopLevelMessageListener (1), log (lg) {}
        void handleMessage (ObjectPath, const juce::Message& event) override
        {
            log.push_back ("tail " + std::to_string (dynamic_cast<const Leaf::EventValueChanged&> (event).value));
        }
        std::vector<std::string>& log;
    } tail (log);

    leaf.setValue (1, false);
    // Value 2 is posted while the reposter still handles 1, so it runs through both listeners
    // before the outer delivery goes on to the tail.
    EXPECT_EQ (log, (std::vector<std::string> { "reposter 1", "reposter 2", "tail 2", "tail 1" }));
}

TEST (SharedSpinLock, ReadersShareAndWritersExclude)
{
    SharedSpinLock lock;
    ASSERT_TRUE (lock.tryEnterRead());
    EXPECT_TRUE (lock.tryEnterRead());
    EXPECT_FALSE (lock.tryEnterWrite());
    lock.exitRead();
    lock.exitRead();

    ASSERT_TRUE (lock.tryEnterWrite());
    EXPECT_FALSE (lock.tryEnterRead());
    EXPECT_FALSE (lock.tryEnterWrite());
    lock.exitWrite();
    EXPECT_TRUE (lock.tryEnterRead());
    lock.exitRead();
}

TEST (SharedSpinLock, AWaitingWriterEntersOnceTheLastReaderLeaves)
{
    SharedSpinLock lock;
    lock.enterRead();
    lock.enterRead();

    std::atomic<bool> entered { false };
    std::thread writer ([&] {
        lock.enterWrite();
        entered = true;
        lock.exitWrite();
    });

    lock.exitRead();
    // One reader still holds the lock, so this holds however far the writer thread has got; no
    // timing is involved.
    EXPECT_FALSE (entered);
    lock.exitRead();
    writer.join();
    EXPECT_TRUE (entered);
}

namespace
{
struct CapturingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

struct TraceToLogger
{
    TraceToLogger()
    {
        juce::Logger::setCurrentLogger (&logger);
        DebugTrace::setOutput (DebugTrace::currentLogger);
    }
    // The trace settings are static and outlast this object, so they are reset for later tests.
    // The body runs before the logger member is destroyed, so the current logger never points to a
    // dead object.
    ~TraceToLogger()
    {
        DebugTrace::setOutput (DebugTrace::standardOutput);
        DebugTrace::setLevel (2);
        DebugTrace::traceOnly ({});
        juce::Logger::setCurrentLogger (nullptr);
    }
    CapturingLogger logger;
};
} // namespace

TEST (DebugTrace, LinesCarryLabelAndIndentContinuations)
{
    TraceToLogger capture;
    DebugTrace trace ("Widget", 1, true);

    ASSERT_EQ (capture.logger.lines.size(), 1);
    EXPECT_TRUE (capture.logger.lines[0].endsWith ("\t" + trace.getLabel() + ": Constructor"));
    EXPECT_TRUE (trace.getLabel().startsWith ("Widget" + juce::String::repeatedString (" ", 14) + "["));
    EXPECT_TRUE (trace.getLabel().endsWith ("]"));
    // 6 letters and 14 spaces fill 20 columns, and the bracketed part takes the other 6.
    EXPECT_EQ (trace.getLabel().length(), 26);

    trace.trace ("one\ntwo");
    // Both text lines arrive in one logged message. The indent of 28 is the label's 26 characters
    // plus the colon and space, which puts "two" under "one".
    EXPECT_TRUE (capture.logger.lines[1].endsWith (": one\n" + juce::String::repeatedString (" ", 28) + "two"));
}

TEST (DebugTrace, LevelAndClassListsFilterLines)
{
    TraceToLogger capture;
    DebugTrace x ("X", 1, false), y ("Y", 0, false);

    DebugTrace::setLevel (0);
    // The level of x is 1, above the limit of 0, so its line is dropped.
    x.trace ("hidden by level");
    EXPECT_TRUE (capture.logger.lines.isEmpty());

    DebugTrace::setLevel (2);
    DebugTrace::exclude ({ "X" });
    x.trace ("suppressed");
    y.trace ("shown");
    ASSERT_EQ (capture.logger.lines.size(), 1);
    EXPECT_TRUE (capture.logger.lines[0].endsWith ("shown"));

    DebugTrace::traceOnly ({ "X" });
    // X was excluded a moment ago and is heard again, so the new list overrides the exclusion.
    x.trace ("only x");
    y.trace ("not y");
    ASSERT_EQ (capture.logger.lines.size(), 2);
    EXPECT_TRUE (capture.logger.lines[1].endsWith ("only x"));
}
