#include "appmodel/ApplicationUIModel.h"

int32_t ApplicationModel::UIModel::getChildIndex (const NestedObject* child) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == child)
            return (int32_t) i;
    return -1;
}

int32_t ApplicationModel::UIModel::getChildKind (const NestedObject* child) const
{
    return getChildIndex (child) >= 0 ? itemKind : -1;
}

NestedObject* ApplicationModel::UIModel::getChild (int32_t index, int32_t kind) const
{
    return kind == itemKind && index >= 0 && (size_t) index < items.size() ? items[(size_t) index].get() : nullptr;
}

void ApplicationModel::UIModel::createViewModels()
{
    if (editorModel != nullptr)
        return;
    auto editor = std::make_unique<BlickBasedEditorModel>();
    editor->setParent (this);
    auto arrangement = std::make_unique<ArrangementViewModel> (this);
    editorModel = editor.get();
    arrangementViewModel = arrangement.get();
    items.push_back (std::move (editor));
    items.push_back (std::move (arrangement));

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

juce::Identifier ApplicationModel::UIModel::typeNameOf (const NestedObject* item)
{
    return dynamic_cast<const BlickBasedEditorModel*> (item) != nullptr ? "BlickBasedEditor" : "ArrangementView";
}

juce::ValueTree ApplicationModel::UIModel::saveState() const
{
    juce::ValueTree state ("UIModel");
    for (const auto& item : items)
        state.appendChild (item.get() == editorModel ? editorModel->saveState() : juce::ValueTree (typeNameOf (item.get())), nullptr);
    state.setProperty ("statusBarShown", statusBarShown, nullptr);
    return state;
}

void ApplicationModel::UIModel::restoreState (const juce::ValueTree& state)
{
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        const auto type = state.getChild (i).getType();
        for (size_t from = 0; from < items.size(); ++from)
            if (typeNameOf (items[from].get()) == type && (size_t) i < items.size() && from != (size_t) i)
                std::swap (items[from], items[(size_t) i]);
    }
    if (const auto editorLayout = state.getChildWithName ("BlickBasedEditor"); editorLayout.isValid() && editorModel != nullptr)
        editorModel->restoreState (editorLayout);
    setStatusBarShown (state.getProperty ("statusBarShown", true));
    layoutInitialised = true;
}
