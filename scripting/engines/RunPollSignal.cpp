#include "scripting/engines/RunPollSignal.h"

#include <atomic>
#include <mutex>

#include <unistd.h>

namespace
{
std::atomic<RunPollSignal::Action> action { nullptr };
std::atomic<bool> requested { false };

// The handler found in the studio's place, in two slots: the one being replaced is never the
// one a handler running meanwhile reads.
struct sigaction others[2] {};
std::atomic<int> othersSlot { 0 };
// Set while this thread runs the other handler: should that one hand its signals back to the
// one it found (the studio's), they stop there.
thread_local bool inOthers = false;

bool isOwn (const siginfo_t* info)
{
    if (info == nullptr || info->si_value.sival_int != RunPollSignal::ownValue)
        return false;
    return info->si_code == SI_TIMER || (info->si_code == SI_QUEUE && info->si_pid == getpid());
}

void handOn (int signal, siginfo_t* info, void* context)
{
    const auto& other = others[othersSlot.load()];
    if (inOthers)
        return;
    inOthers = true;
    if ((other.sa_flags & SA_SIGINFO) != 0)
    {
        if (other.sa_sigaction != nullptr)
            other.sa_sigaction (signal, info, context);
    }
    else if (other.sa_handler != SIG_DFL && other.sa_handler != SIG_IGN && other.sa_handler != nullptr)
        other.sa_handler (signal);
    inOthers = false;
}

// Only lock-free atomics, the action, which promises to be safe in a signal handler, and the
// other program's handler, as that program had it called.
void handle (int signal, siginfo_t* info, void* context)
{
    if (! isOwn (info))
        return handOn (signal, info, context);
    requested = true;
    if (auto* act = action.load())
        act();
}

bool isInstalled (const struct sigaction& current)
{
    return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == handle;
}

sigset_t signalSet()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, RunPollSignal::number);
    return set;
}
} // namespace

void RunPollSignal::install()
{
    static_assert (std::atomic<Action>::is_always_lock_free && std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
    static std::mutex installing;
    const std::lock_guard lock (installing);
    struct sigaction current {};
    if (sigaction (number, nullptr, &current) != 0 || isInstalled (current))
        return;
    const int free = 1 - othersSlot.load();
    others[free] = current;
    othersSlot = free;
    struct sigaction handler {};
    handler.sa_sigaction = handle;
    handler.sa_flags = SA_SIGINFO | SA_RESTART; // the thread's system calls go on as if nothing happened
    sigemptyset (&handler.sa_mask);
    sigaction (number, &handler, nullptr);
}

RunPollSignal::Action RunPollSignal::setAction (Action next) { return action.exchange (next); }

bool RunPollSignal::isRequested() { return requested.load(); }

void RunPollSignal::clearRequest() { requested = false; }

void RunPollSignal::send (pthread_t thread)
{
    sigval value {};
    value.sival_int = ownValue;
    pthread_sigqueue (thread, number, value);
}

bool RunPollSignal::openOnThisThread()
{
    const auto set = signalSet();
    sigset_t previous;
    pthread_sigmask (SIG_UNBLOCK, &set, &previous);
    return sigismember (&previous, number) == 1;
}

void RunPollSignal::closeOnThisThread()
{
    const auto set = signalSet();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

bool RunPollSignal::reachesThisThread()
{
    sigset_t mask;
    struct sigaction current {};
    return pthread_sigmask (SIG_BLOCK, nullptr, &mask) == 0 && sigismember (&mask, number) == 0 && sigaction (number, nullptr, &current) == 0
           && isInstalled (current);
}
