/*
 * Sets up the window around its contents and handles its end. Both ways of closing meet in
 * closeButtonPressed(), which deletes the object, so it must be created with new.
 */
#include "app/AboutWindow.h"

#include "app/AboutContents.h"

AboutWindow::AboutWindow (juce::Colour background, juce::Component* centreOn, std::function<void (const juce::File&)> revealFolder)
    : juce::DocumentWindow (juce::translate ("About"), background, juce::DocumentWindow::closeButton, true)
{
    setVisible (true);
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    centreAroundComponent (centreOn, 350, 285);
    auto contents = std::make_unique<AboutContents>();
    // Set while the pointer still has its concrete type; the next call hands ownership to the
    // window, which takes its size from the contents.
    contents->revealFolder = std::move (revealFolder);
    setContentOwned (contents.release(), true);
    setAlwaysOnTop (true);
}

void AboutWindow::closeButtonPressed()
{
    delete this;
}

bool AboutWindow::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return juce::DocumentWindow::keyPressed (key);
    // The window system is still delivering this key through the window's peer: close after it.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<AboutWindow> (this)] {
        // Null when the window was closed before this call ran.
        if (window != nullptr)
            window->closeButtonPressed();
    });
    return true;
}
