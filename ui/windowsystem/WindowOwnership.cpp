// The framework declares the window system that owns its X connection only beside the X headers,
// which must come before any other inclusion of the framework's module.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/windowsystem/WindowOwnership.h"

namespace
{
// A window of its own on the desktop that the user sees and a manager manages: pop-ups (menus,
// tooltips) are neither owned nor owners.
bool isManagedWindow (const juce::Component* c)
{
    auto* peer = c != nullptr ? c->getPeer() : nullptr;
    return peer != nullptr && &peer->getComponent() == c && c->isVisible()
           && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) == 0;
}

const juce::Identifier givesWayToBoxes { "windowsystemGivesWayToBoxes" };
const juce::Identifier isBox { "windowsystemIsBox" };

// A box that has been answered is about to go, even while its answer runs (and may show the
// next box): it would take the new box's owner away with it.
bool isGoing (const juce::Component& window)
{
    return window.getProperties().contains (isBox) && ! window.isCurrentlyModal (false);
}

juce::Component* windowOf (juce::Component* c, const juce::Component& box)
{
    auto* top = c != nullptr ? c->getTopLevelComponent() : nullptr;
    return top != &box && isManagedWindow (top) && ! top->getProperties().contains (givesWayToBoxes) && ! isGoing (*top) ? top : nullptr;
}
} // namespace

namespace windowsystem
{
juce::Component* findOwnerFor (const juce::Component& box, juce::Component* preferred)
{
    auto& modals = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modals.getNumModalComponents(); ++i)
        if (auto* window = windowOf (modals.getModalComponent (i), box))
            return window;
    if (auto* window = windowOf (preferred, box))
        return window;
    if (auto* window = windowOf (juce::TopLevelWindow::getActiveTopLevelWindow(), box))
        return window;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = windowOf (desktop.getComponent (i), box))
            return window;
    return nullptr;
}

void giveWayToBoxes (juce::Component& window)
{
    window.getProperties().set (givesWayToBoxes, true);
}

void setOwner (juce::Component& box, juce::Component& owner)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* boxPeer = box.getPeer();
    auto* ownerPeer = owner.getPeer();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || boxPeer == nullptr || ownerPeer == nullptr || boxPeer == ownerPeer)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSetTransientForHint (windowSystem->getDisplay(), (::Window) boxPeer->getNativeHandle(), (::Window) ownerPeer->getNativeHandle());
}

void ownByWindowBeneath (juce::Component& box, juce::Component* preferred)
{
    box.getProperties().set (isBox, true);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != &box && window->getProperties().contains (givesWayToBoxes))
            window->setVisible (false);
    if (auto* owner = findOwnerFor (box, preferred))
        setOwner (box, *owner);
}
} // namespace windowsystem
