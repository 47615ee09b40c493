/*
 * Picks the component for a side-panel item by testing the model's dynamic type, one kind after
 * another. The first match that meets its conditions returns, and the caller owns the result. An
 * item that matches no kind gets the plain frame if it is a side-panel model.
 */
#include "ui/panels/SidePanelFactory.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationUIModel.h"
#include "ui/panels/NotePropertiesPanel.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/SidePanelLaunchBar.h"
#include "ui/panels/VoicePanel.h"
#include "ui/panels/dictionary/DictionaryPanel.h"
#include "ui/panels/library/LibraryPanel.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/panels/render/RenderPanel.h"
#include "ui/panels/retakes/DigitalRetakesPanel.h"
#include "ui/panels/settings/SettingsPanel.h"

std::unique_ptr<juce::Component> createSidePanelComponent (ResizableItemModel* item, SidePanelContainerModel& container,
                                                           BlickBasedEditorModel* editorModel)
{
    if (auto* bar = dynamic_cast<SidePanelLaunchBarModel*> (item))
        return std::make_unique<SidePanelLaunchBar> (bar, &container);
    if (auto* notes = dynamic_cast<NotePropertiesModel*> (item))
        return std::make_unique<NotePropertiesPanel> (notes, editorModel);
    if (auto* voice = dynamic_cast<VoicePanelModel*> (item))
        return std::make_unique<VoicePanel> (voice, editorModel);
    if (auto* retakes = dynamic_cast<DigitalRetakesModel*> (item))
        return std::make_unique<DigitalRetakesPanel> (retakes, editorModel);
    if (auto* render = dynamic_cast<RenderPanelModel*> (item))
        return std::make_unique<RenderPanel> (render);
    if (auto* dictionary = dynamic_cast<DictionaryPanelModel*> (item))
        return std::make_unique<DictionaryPanel> (dictionary, editorModel);
    // The library list belongs to the application's UI model, so this panel can be made only when
    // the model's root is an ApplicationModel. Otherwise control falls through to the checks
    // below.
    if (auto* library = dynamic_cast<LibraryPanelModel*> (item))
        if (auto* application = dynamic_cast<ApplicationModel*> (library->getRoot()))
            return std::make_unique<LibraryPanel> (library, &application->getUIModel().getLibraryList());
    // The settings panel has the same condition on its root.
    if (auto* settings = dynamic_cast<SettingsPanelModel*> (item); settings != nullptr && dynamic_cast<ApplicationModel*> (settings->getRoot()) != nullptr)
        return std::make_unique<SettingsPanel> (settings);
    // Reached by kinds without a panel above and by those whose root did not fit. A null item
    // fails every cast and ends here with nullptr.
    auto* model = dynamic_cast<SidePanelItemModel*> (item);
    if (model == nullptr)
        return nullptr;
    return std::make_unique<SidePanelFrame> (model);
}
