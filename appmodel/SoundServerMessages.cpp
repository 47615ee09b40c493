#include "appmodel/SoundServerMessages.h"

#include <atomic>

#include <dlfcn.h>

namespace
{
std::atomic<bool> serverMissing { false };
bool noticeGiven = false;

// The library reports a missing server in these words; its other messages (the cleanup after the
// failed connection among them) say nothing the user can act on.
void takeMessage (const char* message)
{
    if (message != nullptr && juce::String (message).contains ("server is not running"))
        serverMissing.store (true);
}
} // namespace

void SoundServerMessages::takeLibraryMessages()
{
    // The same library instance the framework opens by this name later; it stays loaded.
    static void* const library = dlopen ("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        return;
    using SetFunction = void (*) (void (*) (const char*));
    for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* set = reinterpret_cast<SetFunction> (dlsym (library, name)))
            set (takeMessage);
}

juce::String SoundServerMessages::takeMissingServerNotice()
{
    if (noticeGiven || ! serverMissing.load())
        return {};
    noticeGiven = true;
    return "No JACK sound server was found: the studio offers the ALSA audio devices.";
}
