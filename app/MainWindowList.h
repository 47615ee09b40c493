// The application's main windows in creation order, and the walk that ends their sessions when
// the studio quits: window by window, asking before unsaved changes are lost, until every
// window is gone (the studio then quits once) or the user cancels. Message thread only.
#pragma once

#include "app/MainWindow.h"

class MainWindowList
{
public:
    using MainWindow = QLStudioApplication::MainWindow;

    // Called once when a walk has ended every session: the application stops its message loop.
    explicit MainWindowList (std::function<void()> quitNow) : quit (std::move (quitNow)) {}

    // The window reports its close button's end here.
    void add (MainWindow* window);
    // The live windows, in creation order.
    juce::Array<MainWindow*> getMainWindows() const;

    // Ends the sessions from the given entry on; a "Cancel" leaves that window and the ones
    // after it open.
    void checkUnsavedChangesAndQuit (int startIndex = 0);
    // After a window closed itself: forgets the windows that are gone and quits after the last.
    void mainWindowClosed();
    bool hasQuit() const noexcept { return quitCalled; }

    // At shutdown, after the message loop: dialogs first, then every other top-level window, all
    // without a question; a main window still open ends its session so that its settings are kept.
    static void closeAllTopLevelWindows();

private:
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    std::function<void()> quit;
    bool quitCalled = false;
};
