/*
 * Panels are told apart here by the address of their kind's descriptor, and toggling and restoring
 * both rely on the same search for an open item of a kind. A toggle either removes the item found
 * or builds a fresh model, gives it its preferred place and hands it to the container. When a
 * saved layout is restored, createItem turns a saved entry into a model, and null means that
 * nothing is to be added for it.
 */
#include "appmodel/panels/SidePanelContainerModel.h"

#include "appmodel/panels/SidePanelKinds.h"
#include "appmodel/panels/SidePanelLaunchBarModel.h"

SidePanelContainerModel::SidePanelContainerModel (PanelSettings settings) : ResizableContainerModel (Stack), panelSettings (std::move (settings)) {}

SidePanelContainerModel::~SidePanelContainerModel() = default;

SidePanelItemModel* SidePanelContainerModel::findItemOfType (const SidePanelItemType& type) const
{
    // Goes through the left dock, the right dock and the floating list in that order; a child that
    // is not a side-panel model is passed over.
    for (int kind = ModeTLAttached; kind <= ModeDetached; ++kind)
        for (int i = 0; i < getNumItems (kind); ++i)
            if (auto* item = dynamic_cast<SidePanelItemModel*> (getChild (i, kind)); item != nullptr && &item->getItemType() == &type)
                return item;
    return nullptr;
}

bool SidePanelContainerModel::togglePanel (const SidePanelItemType& type)
{
    if (auto* open = findItemOfType (type))
    {
        removeItem (getChildKind (open), getChildIndex (open));
        return false;
    }

    auto model = type.createModel();
    // The mode must be set before addItem, which files the model under the list of its mode.
    // Without a callback or a stored value the model stays in the right dock.
    if (panelSettings)
        if (const auto section = panelSettings (model->getTypeName()); section.hasProperty ("preferredAttachment"))
            model->setAttachmentModeByName (section["preferredAttachment"].toString(), false);
    addItem (std::move (model));
    return true;
}

void SidePanelContainerModel::addLaunchBar() { addItem (std::make_unique<SidePanelLaunchBarModel>()); }

std::unique_ptr<ResizableItemModel> SidePanelContainerModel::createItem (const juce::ValueTree& state)
{
    const auto type = state.getType().toString();
    if (type == "SidePanelLaunchBar")
    {
        // A bar that is already there is moved to the front of the wanted dock and updated in
        // place. Returning null then keeps the restore from adding a second bar.
        if (auto* bar = findItemOfType (SidePanelLaunchBarModel::itemType))
        {
            const auto kind = getChildKind (bar);
            const auto index = getChildIndex (bar);
            const auto wanted = state["attachmentMode"].toString();
            if (wanted == "ModeBRAttached" && kind != ModeBRAttached)
                reinsertItem (kind, index, ModeBRAttached, 0);
            else if (wanted == "ModeTLAttached" && kind != ModeTLAttached)
                reinsertItem (kind, index, ModeTLAttached, 0);
            bar->restoreState (state);
            return nullptr;
        }
    }

    static const std::pair<const char*, const SidePanelItemType*> kinds[] = {
        { "SidePanelLaunchBar", &SidePanelLaunchBarModel::itemType },
        { "AIRetakesPanel", &DigitalRetakesModel::itemType },
        { "NotePropertiesPanel", &NotePropertiesModel::itemType },
        { "VoicePanel", &VoicePanelModel::itemType },
        { "LibraryPanel", &LibraryPanelModel::itemType },
        { "DictionaryPanel", &DictionaryPanelModel::itemType },
        { "RenderPanel", &RenderPanelModel::itemType },
        { "SettingsPanel", &SettingsPanelModel::itemType },
    };
    for (const auto& [name, kind] : kinds)
    {
        if (type != name)
            continue;
        // The first entry of a kind wins, and a later one is dropped.
        if (hasItemOfType (*kind))
            return nullptr;
        auto model = kind->createModel();
        model->restoreState (state);
        return model;
    }
    return nullptr;
}

juce::ValueTree SidePanelContainerModel::saveState() const
{
    auto state = ResizableContainerModel::saveState();
    state.removeProperty ("contentLength", nullptr);
    state.removeProperty ("collapsed", nullptr);
    return state;
}
