#include "appmodel/StartupTaskList.h"

#include <algorithm>

void StartupTaskList::addTask (int32_t priority, Task task)
{
    entries.push_back ({ priority, std::move (task) });
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.priority > b.priority; });
}

void StartupTaskList::runNextTask()
{
    if (entries.empty())
        return;

    // The task may run the next one inside its own call, so it leaves the list first.
    auto task = std::move (entries.front().task);
    entries.erase (entries.begin());
    const auto started = ++tasksStarted;
    // Keeps the list alive should the task drop the last other reference to it.
    const auto self = weak_from_this().lock();

    if (! task)
    {
        taskFailed ("an unknown start-up task");
        return;
    }
    try
    {
        task();
    }
    catch (const std::exception& e)
    {
        if (tasksStarted == started)
            taskFailed (e.what());
        else
            failures.add (e.what());
    }
}

void StartupTaskList::taskFailed (const juce::String& reason)
{
    failures.add (reason);
    if (onFailure)
        onFailure (reason);
    runNextTask();
}
