// The CPU time of each live thread of this process by thread id, read from /proc: after a
// parallel render it shows how evenly the work spread over the scheduler's threads, which a
// loaded machine's wall time cannot. (Thread names cannot pick them out: names longer than
// Linux's 15 characters are not set at all.)
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::map<long, double> threadCpuSeconds()
{
    std::map<long, double> seconds;
    auto* tasks = opendir ("/proc/self/task");
    if (tasks == nullptr)
        return seconds;
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    while (const auto* entry = readdir (tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        const auto folder = std::string ("/proc/self/task/") + entry->d_name;
        std::string stat;
        std::getline (std::ifstream (folder + "/stat"), stat);
        const auto nameEnd = stat.rfind (')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size())
            continue; // the thread ended while being read
        // The fields after the name, which is in parentheses and may hold spaces: state is the
        // 3rd field, user and system time the 14th and 15th.
        std::istringstream fields (stat.substr (nameEnd + 2));
        std::string field;
        double userTicks = 0.0, systemTicks = 0.0;
        for (int number = 3; number <= 15 && fields >> field; ++number)
        {
            if (number == 14)
                userTicks = std::stod (field);
            else if (number == 15)
                systemTicks = std::stod (field);
        }
        seconds[std::stol (entry->d_name)] = (userTicks + systemTicks) / ticksPerSecond;
    }
    closedir (tasks);
    return seconds;
}

// Sums, over iterations, the CPU time of the busiest and the idlest of the threads started
// between start() and stop() and still alive (a scheduler's, and the worker of an AI engine
// whose job has not been let go yet: the busiest `threads` of them are the scheduler's). The
// busiest thread's time bounds what the threads can gain in wall time on enough idle cores.
struct NewThreadsCpu
{
    void start() { before = threadCpuSeconds(); }
    void stop (int threads)
    {
        std::vector<double> perThread;
        for (const auto& [thread, seconds] : threadCpuSeconds())
            if (before.count (thread) == 0)
                perThread.push_back (seconds * 1000.0);
        std::sort (perThread.rbegin(), perThread.rend());
        perThread.resize (std::min (perThread.size(), (size_t) threads));
        if (! perThread.empty())
        {
            busiestMs += perThread.front();
            idlestMs += perThread.back();
        }
    }

    std::map<long, double> before;
    double busiestMs = 0.0, idlestMs = 0.0;
};
