// The end of a program whose display's connection broke (the X server ended or was killed). The
// framework then stops its loop, and the X library would exit(): the destructors of static
// objects would run while the program's threads (rendering, audio, backups) still use them.
// Instead the program's last words run and the process ends at once with status 1, as after a
// crash, with nothing torn down under its threads. Message thread.
#pragma once

#include <functional>

namespace windowsystem
{
// From now on a broken connection of the framework's display runs `lastWords` (which must not
// touch the display) and ends the process. Does nothing without a display.
void endProcessWhenDisplayIsLost (std::function<void()> lastWords);
} // namespace windowsystem
