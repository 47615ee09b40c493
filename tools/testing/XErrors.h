// Windows on a bare X server (Xvfb, no window manager) trigger harmless X errors that Xlib's
// default handler turns into an exit; the studio's application class installs the framework's
// handler, and test executables call this before putting a window on screen.
#pragma once

namespace ql::testing
{
void tolerateXErrors();
} // namespace ql::testing
