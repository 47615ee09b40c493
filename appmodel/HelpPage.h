// Where "Show Help (Online)" leads: an address the build configuration gives (QL_HELP_ADDRESS),
// empty by default, in which case the command is disabled. Any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace HelpPage
{
juce::String getAddress();
}
