/*
 * Ends sessions through callbacks rather than in a blocking loop. Each step takes the first live
 * entry from its index, returns, and resumes at the next index once scripts have stopped and the
 * question is answered in favour. Entries are safe pointers, so a deleted window reads as null and
 * is skipped. Shutdown takes a separate path over the desktop's own components.
 */
#include "app/MainWindowList.h"

#include "appmodel/ApplicationModel.h"

void MainWindowList::add (MainWindow* window)
{
    windows.add (window);
    window->onClosed = [this] { mainWindowClosed(); };
}

juce::Array<MainWindowList::MainWindow*> MainWindowList::getMainWindows() const
{
    juce::Array<MainWindow*> live;
    for (const auto& entry : windows)
        if (auto* window = dynamic_cast<MainWindow*> (entry.getComponent()))
            live.add (window);
    return live;
}

void MainWindowList::checkUnsavedChangesAndQuit (int startIndex)
{
    for (int i = startIndex; i < windows.size(); ++i)
    {
        auto* window = dynamic_cast<MainWindow*> (windows[i].getComponent());
        if (window == nullptr)
            continue;
        juce::Component::SafePointer<MainWindow> target (window);
        auto endAndGoOn = [this, target, i] {
            // The window may vanish while a script or question is pending; endSession accepts
            // null, so the walk still moves on.
            auto end = [this, target, i] {
                MainWindow::endSession (target.getComponent());
                checkUnsavedChangesAndQuit (i + 1);
            };
            if (target != nullptr)
                target->afterScriptsHaveStopped (end);
            else
                end();
        };
        // The session's scripts stop before anything is asked; the walk then looks at this entry again.
        window->afterScriptsHaveStopped ([this, target, i, endAndGoOn] {
            if (target == nullptr)
            {
                checkUnsavedChangesAndQuit (i + 1);
                return;
            }
            target->askBeforeEndingSession (endAndGoOn, true);
        });
        // One live window per call: with entry 0 gone and 1 and 2 live, a call from 0 stops at 1,
        // whose callback calls again with 2.
        return;
    }
    // A window closed with its close button ends in this same walk: the end is told only once.
    if (! quitCalled)
    {
        quitCalled = true;
        if (quit)
            quit();
    }
}

void MainWindowList::mainWindowClosed()
{
    // Backwards, so that a removal does not shift entries still to be checked.
    for (int i = windows.size(); --i >= 0;)
        if (windows[i] == nullptr)
            windows.remove (i);
    if (windows.isEmpty())
        checkUnsavedChangesAndQuit (0);
}

void MainWindowList::closeAllTopLevelWindows()
{
    // Collected before anything is deleted, as deletions change the desktop's list; a component
    // that goes along with another turns null here, and deleting null does nothing.
    juce::Array<juce::Component::SafePointer<juce::Component>> dialogs, others;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* component = desktop.getComponent (i);
        if (dynamic_cast<juce::AlertWindow*> (component) != nullptr || dynamic_cast<juce::DialogWindow*> (component) != nullptr)
            dialogs.add (component);
        else if (dynamic_cast<juce::TopLevelWindow*> (component) != nullptr)
            others.add (component);
    }
    for (auto* list : { &dialogs, &others })
        for (int i = list->size(); --i >= 0;)
        {
            auto* component = (*list)[i].getComponent();
            if (auto* window = dynamic_cast<MainWindow*> (component))
                MainWindow::endSession (window);
            else
                delete component;
        }
}
