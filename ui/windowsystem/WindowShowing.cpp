#include "ui/windowsystem/WindowShowing.h"

namespace windowsystem
{
void showInPlace (juce::Component& window)
{
    window.setVisible (true);
    if (auto* peer = window.getPeer(); peer != nullptr && &peer->getComponent() == &window)
        peer->performAnyPendingRepaintsNow();
}
} // namespace windowsystem
