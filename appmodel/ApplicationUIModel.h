// The layout model of one main window: the track editor's and the arrangement's view models in
// their order, and whether the status bar is shown. Embedded in the window's application model
// (its child of kind 1); saved into the settings at the end of a session that initialised it.
// A panel stack without a title bar that fills the window; both view models are attached at its
// bottom-right end (index 0 lowest), so the window mirrors that list. Its side-panel container
// (child of kind 3) holds the docks of side panels beside them; the group library's list (child of
// kind 4) lives here rather than in its panel, so it survives the panel's closing. Message thread.
#pragma once

#include "appmodel/ApplicationModel.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/LibraryListContainerModel.h"
#include "appmodel/panels/SidePanelContainerModel.h"

class ApplicationModel::UIModel : public ResizableContainerModel
{
public:
    struct EventToggleStatusBar : juce::Message
    {
        explicit EventToggleStatusBar (bool shown) : statusBarShown (shown) {}
        bool statusBarShown;
    };

    static constexpr int32_t itemKind = ModeBRAttached;
    static constexpr int32_t sidePanelsKind = 3;
    static constexpr int32_t libraryListKind = 4;

    explicit UIModel (NestedObject* owner, int windowKey = 0);
    ~UIModel() override;

    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    juce::String getTitle() const override { return {}; }
    int getTitleBarHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 300; }
    juce::String getTypeName() const override { return "UIModel"; }

    // Builds the two view models, the editor's first, and puts the launch bar into the right
    // dock; once per window. Each addition is an event.
    void createViewModels();
    // The view models while they are items of the stack: the user may close the arrangement with
    // its title bar's close button, which deletes its model, and from then on it is null.
    BlickBasedEditorModel* getEditorModel() const noexcept { return findItem<BlickBasedEditorModel>(); }
    ArrangementViewModel* getArrangementViewModel() const noexcept { return findItem<ArrangementViewModel>(); }
    SidePanelContainerModel& getSidePanelContainer() const noexcept { return *sidePanels; }
    LibraryListContainerModel& getLibraryList() const noexcept { return *libraryList; }

    // Posts EventToggleStatusBar when the state changes.
    void setStatusBarShown (bool shown);
    bool isStatusBarShown() const noexcept { return statusBarShown; }
    // One per main window: the window's tooltip and its views share it.
    int getTooltipKey() const noexcept { return key; }

    // "UIModel": one child per view model in order, the side-panel container, and
    // "statusBarShown".
    juce::ValueTree saveState() const override;
    // Reorders the view models as saved (each move an event) and shows the status bar unless told
    // otherwise.
    void restoreState (const juce::ValueTree& state) override;
    bool isLayoutInitialised() const noexcept { return layoutInitialised; }
    void setLayoutInitialised() noexcept { layoutInitialised = true; }

private:
    template <typename Model>
    Model* findItem() const noexcept
    {
        for (auto kind : { ModeTLAttached, ModeBRAttached, ModeDetached })
            for (int i = 0; i < getNumItems (kind); ++i)
                if (auto* model = dynamic_cast<Model*> (getItem (kind, i)))
                    return model;
        return nullptr;
    }

    int key;
    bool statusBarShown = false;
    bool layoutInitialised = false;
    bool viewModelsCreated = false;
    std::unique_ptr<SidePanelContainerModel> sidePanels;
    std::unique_ptr<LibraryListContainerModel> libraryList = std::make_unique<LibraryListContainerModel>();
};
