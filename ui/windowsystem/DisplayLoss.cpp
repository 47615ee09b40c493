#include "ui/windowsystem/DisplayLoss.h"

// The framework declares the window system that owns its X connection only beside the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace windowsystem
{
namespace
{
std::function<void()> lastWordsOnLoss;

// Called by the X library after the framework's handler of the broken connection, in place of
// its exit().
void endAfterLoss (Display*, void*)
{
    if (lastWordsOnLoss)
        lastWordsOnLoss();
    std::_Exit (1);
}
} // namespace

void endProcessWhenDisplayIsLost (std::function<void()> lastWords)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (windowSystem == nullptr || ! windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
        return;
    lastWordsOnLoss = std::move (lastWords);
    XSetIOErrorExitHandler (windowSystem->getDisplay(), endAfterLoss, nullptr);
}
} // namespace windowsystem
