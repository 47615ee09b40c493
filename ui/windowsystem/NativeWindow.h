// The native window of one of the program's windows on the framework's X connection, for the
// window system's own sources, which include the framework's module with its X headers first.
// Message thread only.
#pragma once

namespace windowsystem::detail
{
struct NativeWindow
{
    ::Display* display = nullptr;
    ::Window window = 0;
    juce::ComponentPeer* peer = nullptr;
};

// The window of the component's peer; a null display without a window system or a peer.
inline NativeWindow nativeWindowOf (juce::Component& window)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* peer = window.getPeer();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || peer == nullptr)
        return {};
    return { windowSystem->getDisplay(), (::Window) peer->getNativeHandle(), peer };
}
} // namespace windowsystem::detail
