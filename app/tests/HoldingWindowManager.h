// A window manager of the test's own on the test's X server, for the moment a real one leaves to
// chance: a window the program has asked to map is held, unframed and unmapped, until the test
// frames it, as a busy or slow manager holds it. It names itself on the root as managers do, and
// frames as the X conventions say: the frame goes where the window's gravity puts it (static: the
// window's own area stays where it is; north-west, the default: the frame's corner goes there).
// Started where no other manager runs. Message thread (the test's) only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace window_test
{
class HoldingWindowManager
{
public:
    // Null, with the reason, when the server has a manager already.
    static std::unique_ptr<HoldingWindowManager> start (juce::String& failure);
    ~HoldingWindowManager();

    // What the manager read as the window asked to be mapped: where it was, and whether its size
    // hints ask for its own area to stay there when it is framed (static gravity).
    struct AskedToMap
    {
        juce::Rectangle<int> area;
        bool keepsOwnArea = false;
    };
    // Waits for the component's window to ask to be mapped; none when it did not.
    std::optional<AskedToMap> awaitMapRequest (juce::Component& window);
    // Frames the held window with a frame of these edges, maps it and tells it so.
    void frame (juce::Component& window, juce::BorderSize<int> edges);
    // Handles what the server sent the manager so far: the program's requests to move or resize
    // its windows, carried out by their gravity.
    void handlePending();
    // The window's own area on the screen, framed or not.
    juce::Rectangle<int> ownAreaOf (juce::Component& window);
    // How often a framed window was moved or resized since it was framed.
    int movesAfterFraming() const noexcept { return moves; }

private:
    HoldingWindowManager() = default;
    void syncProgramConnection();
    void handle (const ::_XEvent& event);

    _XDisplay* display = nullptr;
    unsigned long check = 0;
    struct Framed
    {
        unsigned long window, frame;
        juce::BorderSize<int> edges;
    };
    std::vector<Framed> framed;
    int moves = 0;
};
} // namespace window_test
