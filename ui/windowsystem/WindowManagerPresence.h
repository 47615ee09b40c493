// Whether a window manager that tells the frames it puts around windows (an EWMH one, which
// names itself on the root window) runs on the framework's display. Until such a manager has
// framed a window, the framework does not know the frame, and a place it gives the window is
// taken by the manager as the frame's, not the window's. Message thread only.
#pragma once

namespace windowsystem
{
// False without a display.
bool hasFramingWindowManager();
} // namespace windowsystem
