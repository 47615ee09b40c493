// The lower part of the AI retakes panel: a "Takes" header with the crop commands, and one row
// per take of the selection, merged by id. Clicking a row makes its take active everywhere, the
// row's buttons like or delete it, and the selected row shows an "Expressiveness" slider. Rows
// keep what they show, but every action gathers the take lists of what is selected at that
// moment, so a note deleted since the last rebuild is never touched. Each action is one undo
// step. Message thread only.
#pragma once

#include "model/RetakeList.h"
#include "ui/panels/SimpleSidePanelList.h"
#include "ui/toolkit/LabelValueSlider.h"

class ApplicationModel;
class BlickBasedEditorModel;

// The shown value of a take's expressiveness e: (e - 1) x 100 up to 1, (e - 1) x 200 above, so
// -100 to 100 covers 0 to 1.5.
double expressivenessToSliderValue (double e);
double sliderValueToExpressiveness (double v);
// "Default" for 0, "+n" above, "n" below; halves round upward.
juce::String expressivenessSliderText (double v);

class TakeListContainer;

class TakeListItem : public SimpleSidePanelListItem
{
public:
    explicit TakeListItem (TakeListContainer& list);

    void updateContent (const GroupedRetakables::TakeContext& context, bool selected, bool global);

    int getItemId() const override { return context != nullptr ? context->take.id : 0; }
    int getItemHeight() const override { return isSelected() ? 60 : 24; }
    bool isLiked() const override { return context != nullptr && context->allLiked; }
    bool hasMarker() const override { return context != nullptr && context->isActive; }
    juce::String getTitle() const override;
    juce::String getDetailText() const override;
    void likeButtonClicked() override;
    void deleteButtonClicked() override;
    void resized() override;

    const GroupedRetakables::TakeContext* getContext() const noexcept { return context.get(); }
    LabelValueSlider& getSlider() noexcept { return slider; }

private:
    void sliderChanged (double value, bool final);

    TakeListContainer& list;
    std::unique_ptr<GroupedRetakables::TakeContext> context;
    bool global = false;
    // Made once and kept: a rebuild sets its value, so a drag survives a refresh of the list.
    LabelValueSlider slider;
};

class TakeListContainer : public SimpleSidePanelListContainer
{
public:
    using Takes = std::vector<GroupedRetakables::TakeContext>;
    // The merged takes of what is selected now; global when nothing is selected and the takes
    // are the group's own.
    struct Gathered
    {
        Takes takes;
        bool global = false;
    };

    TakeListContainer (BlickBasedEditorModel* editorModel, std::function<Gathered()> gatherTakes);

    void updateContent (const Takes& takes, bool global);
    void itemSelected (SimpleSidePanelListItem&) override;

    // The actions of the rows, on the lists gathered now.
    void switchToTake (const RetakeList::Take& take);
    void setLiked (int32_t id, bool liked);
    void removeTake (int32_t id);
    void storeTake (const RetakeList::Take& take, bool global);

    bool showsPitchTakes() const;
    TakeListItem* getRow (int index) const { return dynamic_cast<TakeListItem*> (getItem (index)); }
    TakeListItem* findRow (int32_t id) const;

    static bool holdsPitchTakes (const RetakeList& list);

private:
    // What the rows act on: the takes gathered now, or nothing when the selection has changed
    // between notes and the group's own takes since the rows were made (a rebuild is on its way).
    Takes currentTakes() const;
    std::vector<RetakeList*> currentListsHolding (int32_t id) const;

    BlickBasedEditorModel* editorModel;
    std::function<Gathered()> gatherTakes;
    Takes shown;
    bool shownGlobal = false;
};

// "Takes" and a menu button offering the crop commands.
class TakeListHeaderComponent : public juce::Component
{
public:
    TakeListHeaderComponent (TakeListContainer& list, ApplicationModel* applicationModel);

    void paint (juce::Graphics&) override;
    void resized() override;
    void enablementChanged() override;
    juce::Button& getMenuButton() noexcept { return menuButton; }

private:
    void showMenu();

    TakeListContainer& list;
    ApplicationModel* applicationModel;
    GraphicalButton menuButton { GraphicalButton::plainTemplate };
};
