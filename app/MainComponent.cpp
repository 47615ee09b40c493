#include "app/MainComponent.h"

MainComponent::MainComponent() : TopLevelMessageListener (1) {}

void MainComponent::handleMessage (ObjectPath, const juce::Message&)
{
    ++eventsHeard;
    repaint();
}
