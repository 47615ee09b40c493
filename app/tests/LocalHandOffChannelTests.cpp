// The hand-off channel against a busy message thread and a sender that stops waiting. This test's
// thread is the listener's message thread: it takes a request only while the test runs the
// message loop, so holding it busy is not running the loop. The sender's patience is ended by the
// test, and the listener's thread is held at chosen points by its hooks.
#include "app/LocalHandOffChannel.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

namespace
{
// A count one thread raises and another awaits.
class Count
{
public:
    void raise()
    {
        const std::lock_guard lock (mutex);
        ++count;
        changed.notify_all();
    }

    bool reaches (int target)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (ql::testing::eventTimeoutMs), [&] { return count >= target; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// A listening channel in a temporary folder that records what its message thread carried out.
struct Listener
{
    explicit Listener (bool holdWithdrawalUntilTaken = false) : holdWithdrawal (holdWithdrawalUntilTaken) {}
    ~Listener()
    {
        channel.reset();
        folder.getFile().deleteRecursively();
    }

    juce::File socket() const { return folder.getFile().getChildFile ("hand-off.socket"); }

    juce::TemporaryFile folder;
    bool folderMade = folder.getFile().createDirectory().wasOk();
    const bool holdWithdrawal;
    Count queued, withdrawalsSeen, takes;
    // Message thread only.
    juce::StringArray received;
    bool accept = true;
    std::function<void()> duringTake;

    std::unique_ptr<LocalHandOffChannel> channel = std::make_unique<LocalHandOffChannel> (
        socket(),
        [this] (const juce::String& message) {
            received.add (message);
            takes.raise();
            if (duringTake)
                duringTake();
            return accept;
        },
        LocalHandOffChannel::Hooks { [this] { queued.raise(); },
                                     [this] {
                                         withdrawalsSeen.raise();
                                         if (holdWithdrawal)
                                         {
                                             EXPECT_TRUE (takes.reaches (1)) << "the message thread did not take the request";
                                         }
                                     } });
};

// A second start sending from its own thread; it waits for the answer until the test ends its
// patience.
class Sender
{
public:
    Sender (const juce::File& socket, const juce::String& message)
    {
        if (::pipe2 (patienceEnd, O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipe";
        sent = std::async (std::launch::async, [this, socket, message] {
            return LocalHandOffChannel::send (socket, message, [this] (int answer) {
                pollfd entries[] = { { answer, POLLIN, 0 }, { patienceEnd[0], POLLIN, 0 } };
                return ::poll (entries, 2, -1) > 0 && (entries[0].revents & POLLIN) != 0;
            });
        });
    }

    ~Sender()
    {
        giveUp();
        if (sent.valid())
            sent.wait();
        for (const auto fd : patienceEnd)
            ::close (fd);
    }

    void giveUp()
    {
        if (! gaveUp && ::write (patienceEnd[1], "x", 1) != 1)
            ADD_FAILURE() << "the sender's patience could not be ended";
        gaveUp = true;
    }

    bool isAnswered() { return sent.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }
    bool hasAnswerWithoutTheMessageThread() { return sent.wait_for (std::chrono::milliseconds (ql::testing::eventTimeoutMs)) == std::future_status::ready; }
    bool hasAnswerRunningTheMessageThread() { return ql::testing::runMessageLoopUntil ([this] { return isAnswered(); }); }
    bool result() { return sent.get(); }

private:
    int patienceEnd[2] = { -1, -1 };
    bool gaveUp = false;
    std::future<bool> sent;
};

// A sender that writes its request and is gone, as a second start that was killed.
void sendAndVanish (const juce::File& socket, const std::string& line)
{
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socket.getFullPathName().toStdString();
    std::memcpy (address.sun_path, path.c_str(), std::min (path.size(), sizeof (address.sun_path) - 1));
    EXPECT_EQ (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    EXPECT_EQ (::write (fd, line.data(), line.size()), (ssize_t) line.size());
    ::close (fd);
}
} // namespace

TEST (LocalHandOffChannel, ARequestWaitsForABusyMessageThreadAsLongAsItsSenderWaits)
{
    Listener listener;
    ASSERT_TRUE (listener.channel->isListening());
    Sender sender (listener.socket(), "open /tmp/busy.qlp");
    // The message thread is busy until the request waits for it and beyond; nothing but the
    // message thread taking it may answer.
    ASSERT_TRUE (listener.queued.reaches (1));
    EXPECT_FALSE (sender.isAnswered()) << "answered while the message thread was busy";
    ASSERT_TRUE (sender.hasAnswerRunningTheMessageThread());
    EXPECT_TRUE (sender.result()) << "the second start would open the file itself";
    EXPECT_EQ (listener.received.joinIntoString ("|").toStdString(), "open /tmp/busy.qlp");
}

TEST (LocalHandOffChannel, ExactlyOneOfTheSenderAndTheRunningStudioCarriesOutAWithdrawnRequest)
{
    enum class Order
    {
        withdrawnBeforeTheTake,
        takenJustBeforeTheWithdrawal,
        takenAfterTheWithdrawalBeforeItIsTakenBack,
    };
    struct Case
    {
        const char* what;
        Order order;
        bool accept;
        bool carriedOutByTheStudio;
    };
    const Case cases[] = {
        { "withdrawn while the message thread is busy", Order::withdrawnBeforeTheTake, true, false },
        { "taken just before the withdrawal", Order::takenJustBeforeTheWithdrawal, true, true },
        { "taken just before the withdrawal, then declined", Order::takenJustBeforeTheWithdrawal, false, false },
        { "taken after the withdrawal was sent", Order::takenAfterTheWithdrawalBeforeItIsTakenBack, true, true },
        { "taken after the withdrawal was sent, then declined", Order::takenAfterTheWithdrawalBeforeItIsTakenBack, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Listener listener (c.order == Order::takenAfterTheWithdrawalBeforeItIsTakenBack);
        listener.accept = c.accept;
        Sender sender (listener.socket(), "open /tmp/late.qlp");
        ASSERT_TRUE (listener.queued.reaches (1));
        switch (c.order)
        {
            case Order::withdrawnBeforeTheTake:
                sender.giveUp();
                ASSERT_TRUE (sender.hasAnswerWithoutTheMessageThread());
                break;
            case Order::takenJustBeforeTheWithdrawal:
                listener.duringTake = [&] {
                    sender.giveUp();
                    EXPECT_TRUE (listener.withdrawalsSeen.reaches (1));
                };
                ASSERT_TRUE (sender.hasAnswerRunningTheMessageThread());
                break;
            case Order::takenAfterTheWithdrawalBeforeItIsTakenBack:
                sender.giveUp();
                ASSERT_TRUE (listener.withdrawalsSeen.reaches (1));
                ASSERT_TRUE (sender.hasAnswerRunningTheMessageThread());
                break;
        }
        const auto senderOpensItItself = ! sender.result();
        // A request queued before this message has had its turn once this one has run.
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        const auto studioCarriedItOut = ! listener.received.isEmpty() && listener.accept;
        EXPECT_EQ (studioCarriedItOut, c.carriedOutByTheStudio);
        EXPECT_NE (senderOpensItItself, studioCarriedItOut) << "the file would be open in both studios, or in none";
        EXPECT_LE (listener.received.size(), 1);
    }
}

TEST (LocalHandOffChannel, ARequestWhoseSenderOrListenerIsGoneBeforeTheTakeIsNeverCarriedOut)
{
    // The message thread is held busy until the listener's thread has moved on from the request.
    {
        SCOPED_TRACE ("the sender vanished");
        Listener listener;
        sendAndVanish (listener.socket(), "open /tmp/vanished.qlp\n");
        Sender next (listener.socket(), "open /tmp/next.qlp");
        ASSERT_TRUE (listener.queued.reaches (2));
        ASSERT_TRUE (next.hasAnswerRunningTheMessageThread());
        EXPECT_TRUE (next.result());
        EXPECT_EQ (listener.received.joinIntoString ("|").toStdString(), "open /tmp/next.qlp");
    }
    {
        SCOPED_TRACE ("the listener closed");
        auto listener = std::make_unique<Listener>();
        Sender sender (listener->socket(), "open /tmp/closing.qlp");
        ASSERT_TRUE (listener->queued.reaches (1));
        listener.reset();
        ASSERT_TRUE (sender.hasAnswerWithoutTheMessageThread());
        EXPECT_FALSE (sender.result()) << "the second start opens the file itself";
        // The request still queued finds it taken back and touches nothing of the listener.
        EXPECT_TRUE (ql::testing::dispatchPostedMessages());
    }
}
