// The one-off steps a main window runs after it opens, one at a time by priority (highest first,
// equal priorities in the order added). Each task starts the next when it, or its dialog, is
// done; a task that fails or is missing is noted and the sequence goes on. Held by a shared
// pointer: the window keeps one reference and every pending task another. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class StartupTaskList : public std::enable_shared_from_this<StartupTaskList>
{
public:
    using Task = std::function<void()>;

    void addTask (int32_t priority, Task task);
    // Removes the first task and runs it; nothing when the list is empty.
    void runNextTask();

    // The window the tasks belong to is going: a task that ends later (a box answered after the
    // window closed) starts none of the rest, which would use the window's session.
    void dropRemainingTasks() { entries.clear(); }

    // A task that cannot complete notes why here and then runs the next task itself.
    void taskFailed (const juce::String& reason);

    bool isEmpty() const noexcept { return entries.empty(); }
    int getNumTasks() const noexcept { return (int) entries.size(); }
    const juce::StringArray& getFailures() const noexcept { return failures; }

    // Told about every failure (the factory shows it in the status bar).
    std::function<void (const juce::String&)> onFailure;

private:
    struct Entry
    {
        int32_t priority;
        Task task;
    };

    std::vector<Entry> entries;
    juce::StringArray failures;
    // Counts started tasks, so that a task which throws after continuing the sequence itself
    // does not continue it a second time.
    uint64_t tasksStarted = 0;
};
