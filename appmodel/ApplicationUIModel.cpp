/*
 * Assembles the layout of one main window, then saves and restores it. The two view models are
 * items of the inherited stack, while the side-panel container and the library list are extra
 * children reached through kinds of their own; the index and kind lookups must agree with getChild
 * for these, and other children go to the base class. createViewModels has to run before
 * restoreState, which only reorders and fills items that already exist.
 */
#include "appmodel/ApplicationUIModel.h"

#include "appmodel/ApplicationSettings.h"

ApplicationModel::UIModel::UIModel (NestedObject* owner, int windowKey) : ResizableContainerModel (Fill), key (windowKey)
{
    setParent (owner);
    // The callback fetches the settings section whenever it is called, so no section is held here.
    sidePanels = std::make_unique<SidePanelContainerModel> (
        [] (const juce::String& typeName) { return ApplicationSettings::getInstance().getSidePanelsSection (typeName); });
    sidePanels->setParent (this);
    libraryList->setParent (this);
}

ApplicationModel::UIModel::~UIModel() = default;

int32_t ApplicationModel::UIModel::getChildIndex (const NestedObject* child) const
{
    // Each of the two is the single child of its kind, so both have index 0 and only the kind
    // tells them apart.
    if (child != nullptr && (child == sidePanels.get() || child == libraryList.get()))
        return 0;
    return ResizableContainerModel::getChildIndex (child);
}

int32_t ApplicationModel::UIModel::getChildKind (const NestedObject* child) const
{
    if (child != nullptr && child == sidePanels.get())
        return sidePanelsKind;
    if (child != nullptr && child == libraryList.get())
        return libraryListKind;
    return ResizableContainerModel::getChildKind (child);
}

NestedObject* ApplicationModel::UIModel::getChild (int32_t index, int32_t kind) const
{
    if (kind == sidePanelsKind)
        return index == 0 ? sidePanels.get() : nullptr;
    if (kind == libraryListKind)
        return index == 0 ? libraryList.get() : nullptr;
    return ResizableContainerModel::getChild (index, kind);
}

void ApplicationModel::UIModel::createViewModels()
{
    if (viewModelsCreated)
        return;
    // Set before the items are added and never reset, so a later call does not bring back an
    // arrangement the user closed.
    viewModelsCreated = true;
    auto editor = std::make_unique<BlickBasedEditorModel>();
    auto arrangement = std::make_unique<ArrangementViewModel> (this);
    addItem (std::move (editor));
    addItem (std::move (arrangement));
    sidePanels->addLaunchBar();

    if (auto* owner = dynamic_cast<ApplicationModel*> (getParent()))
        owner->connectEditingTools();
}

void ApplicationModel::UIModel::setStatusBarShown (bool shown)
{
    if (shown == statusBarShown)
        return;
    statusBarShown = shown;
    sendEvent (std::make_unique<EventToggleStatusBar> (shown));
}

juce::ValueTree ApplicationModel::UIModel::saveState() const
{
    juce::ValueTree state ("UIModel");
    for (int i = 0; i < getNumItems (itemKind); ++i)
        state.appendChild (getItem (itemKind, i)->saveState(), nullptr);
    state.appendChild (sidePanels->saveState(), nullptr);
    state.setProperty ("statusBarShown", statusBarShown, nullptr);
    return state;
}

void ApplicationModel::UIModel::restoreState (const juce::ValueTree& state)
{
    for (int i = 0; i < state.getNumChildren() && i < getNumItems (itemKind); ++i)
    {
        const auto type = state.getChild (i).getType().toString();
        // The search starts after i, so places already settled stay untouched. With the editor at
        // 0 and the arrangement at 1, and the arrangement saved first, step 0 moves index 1 to 0
        // and step 1 finds nothing left to move.
        for (int from = i + 1; from < getNumItems (itemKind); ++from)
            if (getItem (itemKind, from)->getTypeName() == type)
            {
                reinsertItem (itemKind, from, itemKind, i);
                break;
            }
    }
    if (const auto editorLayout = state.getChildWithName ("BlickBasedEditor"); editorLayout.isValid() && getEditorModel() != nullptr)
        getEditorModel()->restoreState (editorLayout);
    if (const auto arrangementLayout = state.getChildWithName ("ArrangementView"); arrangementLayout.isValid() && getArrangementViewModel() != nullptr)
        getArrangementViewModel()->restoreState (arrangementLayout);
    if (const auto docks = state.getChildWithName (sidePanels->getTypeName()); docks.isValid())
        sidePanels->restoreState (docks);
    // A state without the property counts as shown although the member starts false, so restoring
    // an empty state into a new model still posts the event.
    setStatusBarShown (state.getProperty ("statusBarShown", true));
    layoutInitialised = true;
}
