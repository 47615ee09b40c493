#include "app/AboutWindow.h"

#include "app/AboutContents.h"

AboutWindow::AboutWindow (juce::Colour background, juce::Component* centreOn)
    : juce::DocumentWindow (juce::translate ("About"), background, juce::DocumentWindow::closeButton, true)
{
    setVisible (true);
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    centreAroundComponent (centreOn, 350, 285);
    setContentOwned (new AboutContents(), true);
    setAlwaysOnTop (true);
}

void AboutWindow::closeButtonPressed()
{
    delete this;
}
