// What the studio says about the JACK sound server. Looking for audio devices asks the JACK
// library for its server; without one running, the library printed its own connection errors on
// the terminal at every start. Its messages are taken here instead, and the studio says once per
// process, in its own words, that no server was found. Message thread; the library may hand its
// messages over on any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace SoundServerMessages
{
// Takes the library's messages from now on (when the library is installed). Call before the
// audio devices are looked for.
void takeLibraryMessages();

// After the devices were looked for: the line to log when the library found no server and
// nothing has said so yet in this process (empty otherwise). Once given, never again.
juce::String takeMissingServerNotice();
} // namespace SoundServerMessages
