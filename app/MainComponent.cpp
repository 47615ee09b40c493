#include "app/MainComponent.h"

#include "appmodel/ApplicationUIModel.h"
#include "ui/toolkit/StatusBar.h"
#include "ui/toolkit/TooltipSingleton.h"

MainComponent::MainComponent (ApplicationModel::UIModel* windowModel) : TopLevelMessageListener (1), uiModel (windowModel)
{
    TooltipSingleton::getInstance (uiModel != nullptr ? uiModel->getTooltipKey() : 0)->attachTo (*this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

MainComponent::~MainComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (ApplicationModel::getFocusedModel() == getApplicationModel())
        ApplicationModel::setFocusedModel (nullptr);
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    ApplicationModel::setFocusedModel (findApplicationModelAbove (focused));
}

void MainComponent::handleMessage (ObjectPath, const juce::Message& event)
{
    ++eventsHeard;
    if (auto* toggle = dynamic_cast<const ApplicationModel::UIModel::EventToggleStatusBar*> (&event))
    {
        if (toggle->statusBarShown && statusBar == nullptr)
        {
            statusBar = std::make_unique<StatusBar> (uiModel);
            addAndMakeVisible (*statusBar);
        }
        else if (! toggle->statusBarShown)
            statusBar.reset();
        resized();
    }
    else if (auto* message = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&event))
    {
        if (statusBar != nullptr)
        {
            if (message->kind != 0)
                statusBar->setTimedText (message->text, message->timeStamp);
            else
                statusBar->setText (message->text);
        }
    }
    repaint();
}

void MainComponent::resized()
{
    // The panels above take the rest of the height once they exist.
    if (statusBar != nullptr)
        statusBar->setBounds (getLocalBounds().removeFromBottom (statusBar->preferredHeight));
}

ApplicationModel* MainComponent::getApplicationModel() const
{
    return uiModel != nullptr ? dynamic_cast<ApplicationModel*> (uiModel->getParent()) : nullptr;
}

ApplicationModel* findApplicationModelAbove (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* main = dynamic_cast<MainComponent*> (c))
            return main->getApplicationModel();
    return nullptr;
}

ApplicationModel* getFocusedApplicationModel()
{
    return findApplicationModelAbove (juce::Component::getCurrentlyFocusedComponent());
}
