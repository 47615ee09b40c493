/*
 * Builds one window's views around its application model, places them by that model's layout and
 * takes them down again. The constructor lets the view models announce themselves, then queues a
 * first layout and a first title update. A resize passes the new lengths to the interface model
 * before updateLayout reads the stack lengths and extents back from it to place the views. Focus
 * changes anywhere on the desktop end up in the one focused model that all windows share.
 */
#include "app/MainComponent.h"

#include "app/AboutWindow.h"
#include "app/MainComponentOverlay.h"
#include "appmodel/ApplicationUIModel.h"
#include "model/Project.h"
#include "services/updates/ProgramUpdateCheck.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/toolkit/HoverTooltipWindow.h"
#include "ui/toolkit/StatusBar.h"
#include "ui/trackeditor/BlickBasedEditor.h"
#include "ui/toolkit/TooltipSingleton.h"

juce::Array<MainComponent*> MainComponent::instances;
std::function<void (const MainComponent::DisplayInfo&)> MainComponent::displayReporter;

MainComponent::MainComponent (ApplicationModel* model) : TopLevelMessageListener (1), applicationModel (model)
{
    jassert (model != nullptr);
    setOpaque (true);

    separatorOverlay = std::make_unique<OverlayComponent> (*this, false);
    hintOverlay = std::make_unique<OverlayComponent> (*this, true);
    addAndMakeVisible (*separatorOverlay);
    addAndMakeVisible (*hintOverlay);
    // Children added later go in front of earlier ones but stay behind an always-on-top one, so
    // views built afterwards do not cover this overlay.
    hintOverlay->setAlwaysOnTop (true);

    auto& ui = applicationModel->getUIModel();
    TooltipSingleton::getInstance (ui.getTooltipKey())->attachTo (*this);
    tooltipWindow = std::make_unique<HoverTooltipWindow> (*this);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Each view model announces itself, and the routing builds its view.
    ui.createViewModels();
    applicationModel->newProject();

    layoutUpdater.function = [this] { applicationModel->initialiseLayout(); };
    titleUpdater.function = [this] { updateWindowTitle(); };
    buildProjectRoute();
    layoutUpdater.triggerAsyncUpdate();
    titleUpdater.triggerAsyncUpdate();

    // This calls resized() at once, which uses both overlays without a null test, so they must
    // exist by now.
    setSize (1280, 720);

    displayReportTimer.startTimer (displayReportDelayMs);
    instances.add (this);
}

MainComponent::~MainComponent()
{
    instances.removeAllInstancesOf (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // Another window's model may be the focused one by now, and that must stay published.
    if (ApplicationModel::getFocusedModel() == applicationModel)
        ApplicationModel::setFocusedModel (nullptr);

    tooltipWindow.reset();
    launchBar = nullptr;
    for (auto& list : sidePanels)
        list.clear();
    // These are plain pointers that own nothing, so they are dropped before the views are
    // destroyed.
    mainArea.clear();
    trackEditor.reset();
    arrangementView.reset();
    titleUpdater.cancelPendingUpdate();
    layoutUpdater.cancelPendingUpdate();
    statusBar.reset();
    hintOverlay.reset();
    separatorOverlay.reset();
}

void MainComponent::resized()
{
    separatorOverlay->setBounds (getLocalBounds());
    hintOverlay->setBounds (getLocalBounds());
    const auto barHeight = statusBar != nullptr ? statusBarHeight : 0;
    // A height of 720 with the status bar shown leaves 696 for the main area; a window lower than
    // the bar gives 0, not a negative length.
    applicationModel->getUIModel().setContentLength (juce::jmax (0, getHeight() - barHeight), false);
    applicationModel->getUIModel().getSidePanelContainer().setContentLength (getWidth(), false);
    updateLayout();
}

void MainComponent::updateLayout()
{
    if (getWidth() == 0 || getHeight() == 0)
        return;

    auto& ui = applicationModel->getUIModel();
    const auto& docks = ui.getSidePanelContainer();
    const int left = docks.getTopLeftStackLength(), right = docks.getBottomRightStackLength();
    // With a width of 1280, a left dock of 200 and a right dock of 300, the main area and status
    // bar get 780, starting at x = 200. The docks keep the full height.
    const int width = juce::jmax (0, getWidth() - right - left);
    layOutSidePanels (getHeight());

    for (size_t i = 0; i < mainArea.size(); ++i)
        if (auto* item = ui.getItem (ApplicationModel::UIModel::itemKind, (int) i); item != nullptr && mainArea[i] != nullptr)
        {
            // The main area is stacked vertically, so an extent is a top and a bottom edge.
            const auto [start, end] = item->getExtentInContainer();
            mainArea[i]->setBounds (left, start, width, end - start);
        }

    if (statusBar != nullptr)
        statusBar->setBounds (left, getHeight() - statusBarHeight, width, statusBarHeight);

    separatorOverlay->update();
    hintOverlay->update();
}

void MainComponent::updateWindowTitle()
{
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getParentComponent()))
        window->setName (getWindowTitle());
}

juce::String MainComponent::getWindowTitle() const
{
    auto* project = applicationModel->getProject();
    // A project without a path, so never saved or loaded, shows the translated placeholder;
    // unsaved changes add an asterisk to either form.
    const auto fileName = project != nullptr && project->filePath.isNotEmpty() ? juce::File (project->filePath).getFileName()
                                                                                : juce::translate ("untitled");
    return "Quillora Studio Pro - " + fileName + (applicationModel->hasUnsavedChanges() ? "*" : "");
}

void MainComponent::reportDisplay()
{
    if (displayReporter)
        displayReporter (SessionAnalytics::describeDisplay (*this));
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // Focus outside every main window, or on nothing, publishes null.
    ApplicationModel::setFocusedModel (findApplicationModelAbove (focused));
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
