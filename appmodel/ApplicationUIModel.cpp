#include "appmodel/ApplicationUIModel.h"

void ApplicationModel::UIModel::createViewModels()
{
    if (editorModel != nullptr)
        return;
    auto editor = std::make_unique<BlickBasedEditorModel>();
    auto arrangement = std::make_unique<ArrangementViewModel> (this);
    editorModel = editor.get();
    arrangementViewModel = arrangement.get();
    addItem (std::move (editor));
    addItem (std::move (arrangement));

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
    state.setProperty ("statusBarShown", statusBarShown, nullptr);
    return state;
}

void ApplicationModel::UIModel::restoreState (const juce::ValueTree& state)
{
    for (int i = 0; i < state.getNumChildren() && i < getNumItems (itemKind); ++i)
    {
        const auto type = state.getChild (i).getType().toString();
        for (int from = i + 1; from < getNumItems (itemKind); ++from)
            if (getItem (itemKind, from)->getTypeName() == type)
            {
                reinsertItem (itemKind, from, itemKind, i);
                break;
            }
    }
    if (const auto editorLayout = state.getChildWithName ("BlickBasedEditor"); editorLayout.isValid() && editorModel != nullptr)
        editorModel->restoreState (editorLayout);
    if (const auto arrangementLayout = state.getChildWithName ("ArrangementView"); arrangementLayout.isValid() && arrangementViewModel != nullptr)
        arrangementViewModel->restoreState (arrangementLayout);
    setStatusBarShown (state.getProperty ("statusBarShown", true));
    layoutInitialised = true;
}
