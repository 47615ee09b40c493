// The side-panel docks of the window: a component per item of the side-panel container, made,
// moved and destroyed as the container's lists change, placed at the extents the container
// computes, and the panels' share of the model events.
#include "app/MainComponent.h"
#include "app/MainComponentOverlay.h"

#include "appmodel/ApplicationUIModel.h"
#include "ui/panels/SidePanelFactory.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/SidePanelLaunchBar.h"

// Expects a path relative to the container, as handleUIModelMessage() passes it. An empty path
// means an event of the container itself, which changes sidePanels in step with the model's lists.
// A longer path belongs to one item, whose kind and index are read before descend() takes that
// level away.
void MainComponent::handleSidePanelMessage (ObjectPath path, const juce::Message& event)
{
    using Container = ResizableContainerModel;
    auto& docks = applicationModel->getUIModel().getSidePanelContainer();

    if (path.getNumLevels() == 0)
    {
        if (auto* change = dynamic_cast<const Container::EventAddRemoveItem*> (&event))
        {
            auto& list = sidePanels[(size_t) juce::jlimit (0, 2, change->kind)];
            if (change->added)
                addSidePanel (change->kind, change->index);
            else if (juce::isPositiveAndBelow (change->index, (int) list.size()))
            {
                // launchBar points to a component this list owns, so it is cleared before the
                // erase destroys the bar.
                if (list[(size_t) change->index].get() == launchBar)
                    launchBar = nullptr;
                list.erase (list.begin() + change->index);
            }
        }
        else if (auto* moved = dynamic_cast<const Container::EventReinsertion*> (&event))
            moveSidePanel (moved->fromKind, moved->fromIndex, moved->toKind, moved->toIndex);
        else if (dynamic_cast<const Container::EventToggleReinsertionHint*> (&event) != nullptr)
        {
            // The hint is drawn by the overlay alone, so no panel has to be laid out again.
            hintOverlay->update();
            return;
        }
        else
            return;
        if (launchBar != nullptr)
            launchBar->updateButtonStates();
        updateLayout();
        return;
    }

    const auto kind = path.getKind (-1);
    const auto index = path.getIndex (-1);
    if (dynamic_cast<const ResizableItemModel::EventContentResized*> (&event) != nullptr
        || dynamic_cast<const ResizableItemModel::EventCollapseStatusChange*> (&event) != nullptr)
        updateLayout();
    path.descend (1);
    // The frame at this place gets the event only if it shows the very item the container holds
    // there, so lists out of step cannot hand an event to the wrong panel. Components that are not
    // frames are passed over.
    if (juce::isPositiveAndBelow (kind, 3) && juce::isPositiveAndBelow (index, (int) sidePanels[(size_t) kind].size()))
        if (auto* frame = dynamic_cast<SidePanelFrame*> (sidePanels[(size_t) kind][(size_t) index].get());
            frame != nullptr && frame->getItemModel() == docks.getItem (kind, index))
            frame->handleMessageItemModel (path, event);
}

void MainComponent::forEachSidePanelFrame (const std::function<void (SidePanelFrame&)>& call)
{
    // A handler may open or close panels: walk a snapshot and skip frames gone meanwhile.
    std::vector<juce::Component::SafePointer<SidePanelFrame>> frames;
    for (auto& list : sidePanels)
        for (auto& component : list)
            if (auto* frame = dynamic_cast<SidePanelFrame*> (component.get()))
                frames.emplace_back (frame);
    for (auto& frame : frames)
        if (frame != nullptr)
            call (*frame);
}

void MainComponent::addSidePanel (int kind, int index)
{
    auto& ui = applicationModel->getUIModel();
    auto& docks = ui.getSidePanelContainer();
    if (! juce::isPositiveAndBelow (kind, 3))
        return;
    auto component = createSidePanelComponent (docks.getItem (kind, index), docks, ui.getEditorModel());
    if (component == nullptr)
        return;
    if (auto* bar = dynamic_cast<SidePanelLaunchBar*> (component.get()))
        launchBar = bar;
    // This has to come before the list takes the pointer over, which leaves component null.
    addAndMakeVisible (*component);
    // A newly added child lies on top of its siblings, so the hint layer is raised above it again,
    // without taking the keyboard focus.
    hintOverlay->toFront (false);
    auto& list = sidePanels[(size_t) kind];
    // An index past the end appends: with two panels in the list, index 5 inserts at 2.
    list.insert (list.begin() + juce::jlimit (0, (int) list.size(), index), std::move (component));
}

// Hands the component over without destroying it, so a moved panel keeps its state. toIndex counts
// places after the removal: in one list of A, B, C, moving 0 to 2 gives B, C, A.
void MainComponent::moveSidePanel (int fromKind, int fromIndex, int toKind, int toIndex)
{
    if (! juce::isPositiveAndBelow (fromKind, 3) || ! juce::isPositiveAndBelow (toKind, 3))
        return;
    auto& from = sidePanels[(size_t) fromKind];
    if (! juce::isPositiveAndBelow (fromIndex, (int) from.size()))
        return;
    auto component = std::move (from[(size_t) fromIndex]);
    from.erase (from.begin() + fromIndex);
    auto& to = sidePanels[(size_t) toKind];
    to.insert (to.begin() + juce::jlimit (0, (int) to.size(), toIndex), std::move (component));
}

// The component at place i is given the extent of the container's item i, which is why the lists
// must keep the container's order. Components of a kind not named in the loop keep the bounds they
// had.
void MainComponent::layOutSidePanels (int height)
{
    auto& docks = applicationModel->getUIModel().getSidePanelContainer();
    for (int kind : { ResizableItemModel::ModeTLAttached, ResizableItemModel::ModeBRAttached })
        for (size_t i = 0; i < sidePanels[(size_t) kind].size(); ++i)
            if (auto* item = docks.getItem (kind, (int) i))
            {
                // The extent runs across the window: (200, 450) puts the panel at x 200 with a
                // width of 250.
                const auto [start, end] = item->getExtentInContainer();
                sidePanels[(size_t) kind][i]->setBounds (start, 0, end - start, height);
            }
}
