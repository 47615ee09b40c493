/*
 * Keeps one deadline and function per owner and calls each function from a single background
 * thread when its time comes. Setting an entry wakes that thread, which works out the nearest
 * deadline again and sleeps until then. One mutex guards the entries and is held during the calls,
 * so an arming function must not call set, cancel or fireAll: it would deadlock.
 */
#include "scripting/engines/ScriptRunAlarm.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

class Alarm
{
public:
    ~Alarm()
    {
        {
            // Taken so that the flag cannot change between the thread's test of it and its wait,
            // which would lose the wake-up.
            const std::lock_guard lock (mutex);
            quitting = true;
        }
        changed.notify_one();
        if (thread.joinable())
            thread.join();
    }

    void set (const void* owner, int delayMs, ScriptRunAlarm::Arm arm)
    {
        {
            const std::lock_guard lock (mutex);
            settings[owner] = { Clock::now() + std::chrono::milliseconds (delayMs), std::move (arm) };
            // Started by the first set only; the new thread blocks on the mutex until this scope
            // ends.
            if (! thread.joinable())
                thread = std::thread ([this] { run(); });
        }
        changed.notify_one();
    }

    // The owner's function runs under the lock, so after this no call of it is under way.
    void cancel (const void* owner)
    {
        const std::lock_guard lock (mutex);
        // No wake-up is needed: at the old deadline the thread finds nothing due and waits again.
        settings.erase (owner);
    }

    void fireAll()
    {
        const std::lock_guard lock (mutex);
        for (auto& [owner, setting] : settings)
            setting.arm();
        // Cleared so that the thread does not call them a second time.
        settings.clear();
    }

private:
    struct Setting
    {
        Clock::time_point deadline;
        ScriptRunAlarm::Arm arm;
    };

    void run()
    {
        std::unique_lock lock (mutex);
        while (! quitting)
        {
            // Stays at max when nothing is set, which selects the wait without a deadline below.
            auto next = Clock::time_point::max();
            for (auto it = settings.begin(); it != settings.end();)
            {
                if (it->second.deadline <= Clock::now())
                {
                    it->second.arm();
                    it = settings.erase (it);
                    continue;
                }
                next = std::min (next, it->second.deadline);
                ++it;
            }
            // Both waits release the mutex; an early or spurious wake-up merely repeats the scan.
            if (next == Clock::time_point::max())
                changed.wait (lock);
            else
                changed.wait_until (lock, next);
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<const void*, Setting> settings;
    bool quitting = false;
    std::thread thread;
};

Alarm& sharedAlarm()
{
    static Alarm instance;
    return instance;
}
} // namespace

void ScriptRunAlarm::set (const void* owner, int delayMs, Arm arm) { sharedAlarm().set (owner, delayMs, std::move (arm)); }
void ScriptRunAlarm::cancel (const void* owner) { sharedAlarm().cancel (owner); }
void ScriptRunAlarm::fireAll() { sharedAlarm().fireAll(); }
