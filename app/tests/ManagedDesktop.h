// The test's X server with a window manager on it, as a user's desktop has one: openbox, started
// for a suite and ended with it (a manager already running is used as it is), and what the
// server says of the program's windows: which window owns which, how they stack, where they are.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace window_test
{
class ManagedDesktop
{
public:
    // Null, with the reason, when no manager could be had.
    static std::unique_ptr<ManagedDesktop> start (juce::String& failure);
    ~ManagedDesktop();

    // The native window the server names as the owner of the component's window (its
    // WM_TRANSIENT_FOR); 0 for none.
    unsigned long ownerOf (juce::Component& window);
    static unsigned long nativeWindowOf (juce::Component& window);
    // The place of the window's frame in the server's stacking order, 0 lowest; -1 when unknown.
    int stackingIndexOf (juce::Component& window);
    // The window's area on the screen as the server has it.
    juce::Rectangle<int> screenBoundsOf (juce::Component& window);
    // Returns once the manager has handled everything the server sent it so far (a click a test
    // made, a window mapped): false when it did not answer.
    bool awaitManager();

    // How a window came onto the screen, from what the server told of its frame since
    // watchAppearances: its own area when its frame was mapped, and how often the frame moved or
    // changed size after (0 for a window that stayed where it appeared).
    struct Appearance
    {
        juce::Rectangle<int> whenMapped;
        int changesAfterMapping = 0;
    };
    // Forgets what the server told so far: appearances are of windows mapped after.
    void watchAppearances();
    // Empty `whenMapped` for a window whose frame has not been mapped since watchAppearances.
    Appearance appearanceOf (juce::Component& window);
    // Asks the manager to move and resize the window's own area, as a user's drag of the frame or
    // of its edge does (_NET_MOVERESIZE_WINDOW).
    void moveThroughManager (juce::Component& window, juce::Rectangle<int> area);
    // Asks the manager to maximise or unmaximise the window, as its button does.
    void maximiseThroughManager (juce::Component& window, bool maximised);
    // Asks the manager to close the main window (the one no other owns) of the process, as its
    // close button does; false when the manager lists no such window.
    bool closeThroughManager (int processId);
    // Alt+F4 pressed and let go on the server's keyboard, as a hand does: the manager closes the
    // window that has the keyboard.
    void pressAltF4();

private:
    ManagedDesktop() = default;
    // Waits for an event that `wanted` accepts, up to the bound (the tests' own by default),
    // keeping what the server tells of the windows on the root.
    bool awaitEvent (const std::function<bool (const ::_XEvent&)>& wanted, int timeoutMs = -1);
    void keepStructureEvent (const ::_XEvent& event);
    void sendToManager (unsigned long window, const char* messageType, std::initializer_list<long> data);

    struct FrameEvent
    {
        int type;
        unsigned long window;
        juce::Rectangle<int> geometry;
    };
    std::vector<FrameEvent> frameEvents;
    void syncProgramConnection();
    // The windows the manager manages, oldest first.
    juce::Array<unsigned long> managedClients();

    _XDisplay* display = nullptr;
    unsigned long probe = 0;
    unsigned long managerCheck = 0; // the window the manager we started names as its own
    std::unique_ptr<juce::ChildProcess> manager;
    juce::TemporaryFile scratch;
};
} // namespace window_test
