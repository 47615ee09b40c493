/*
 * Replaces Xlib's process-wide error handler with one that ignores errors.
 */
#include "tools/testing/XErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace ql::testing
{
void tolerateXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    juce::Desktop::getInstance(); // opens the display
    // RTLD_NOLOAD only finds a library already in the process, so the desktop must come first;
    // otherwise nothing is changed.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}
} // namespace ql::testing
