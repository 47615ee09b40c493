/*
 * Keeps one row per merged take and turns clicks, likes, deletions and slider edits into changes
 * on the retake lists behind them. A row holds a copy of its take context and passes the take or
 * its id to the container, which gathers the lists afresh, opens one undo record on the first list
 * and then changes each list in turn. The rows are not updated by these actions; they change when
 * updateContent is called with newly gathered takes. The header works separately and runs its crop
 * commands through the application's command manager.
 */
#include "ui/panels/retakes/TakeList.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "model/Note.h"
#include "model/NoteGroupReference.h"
#include "services/analytics/SessionAnalytics.h"

// The two slopes meet at e = 1, which gives 0. For example, 0.5 gives -50 and 1.25 gives 50, and
// the function below turns these back into 0.5 and 1.25. A change to one must be matched in the
// other, or a stored take would come back at a different slider position.
double expressivenessToSliderValue (double e) { return e <= 1.0 ? (e - 1.0) * 100.0 : (e - 1.0) * 200.0; }
double sliderValueToExpressiveness (double v) { return v <= 0.0 ? v / 100.0 + 1.0 : v / 200.0 + 1.0; }

juce::String expressivenessSliderText (double v)
{
    // Adding a half and taking the floor sends halves upward for negative values too: 0.5 becomes
    // 1 and -1.5 becomes -1. Values such as -0.4 round to 0 and read "Default".
    const auto rounded = (int) std::floor (v + 0.5);
    if (rounded == 0)
        return juce::translate ("Default");
    return rounded > 0 ? "+" + juce::String (rounded) : juce::String (rounded);
}

//==============================================================================
TakeListItem::TakeListItem (TakeListContainer& l)
    : SimpleSidePanelListItem (l, false), list (l),
      slider ("Expressiveness", expressivenessSliderText, {}, {}, -100.0, 100.0, 1.0, 0.0)
{
    slider.onValueChange = [this] (double value, bool, bool final) { sliderChanged (value, final); };
    // Hovering the slider counts as hovering the row; a press on it does not select the row.
    slider.addMouseListener (this, true);
    // The slider is added hidden; resized shows it once the row is selected.
    addChildComponent (slider);
}

void TakeListItem::updateContent (const GroupedRetakables::TakeContext& newContext, bool selected, bool isGlobal)
{
    // This has to be worked out before the context is replaced, since it compares the old take
    // with the new one. Rows are reused by position, so a row may be given a different take, and
    // an edit in progress must not carry over to that one.
    const auto sameTake = context != nullptr && context->take.id == newContext.take.id;
    context = std::make_unique<GroupedRetakables::TakeContext> (newContext);
    global = isGlobal;
    // A refresh while the user drags or types keeps the gesture going.
    if (! (sameTake && (slider.isDraggingValue() || slider.isEditingText())))
    {
        slider.setValue (expressivenessToSliderValue (context->take.expr), false);
        // Takes merged under one id can differ between lists. The slider then shows "(multiple)"
        // instead of a number that would hold for only some of them.
        slider.setTextOverride (context->isMixed ? juce::translate ("(multiple)") : juce::String());
    }
    setSelected (selected);
    setButtonsShown (true, ! global);
}

juce::String TakeListItem::getTitle() const
{
    if (context == nullptr)
        return {};
    const auto id = context->take.id;
    // Take 0 is the base entry: "Global Settings" for the group's own takes, "Default Take" for a
    // selection. Take 3 reads "Take 3" in both.
    if (global && id == 0)
        return juce::translate ("Global Settings");
    if (id <= 0)
        return juce::translate ("Default Take");
    return juce::translate ("Take _").replace ("_", juce::String (id));
}

juce::String TakeListItem::getDetailText() const
{
    if (context == nullptr)
        return {};
    const auto v = expressivenessToSliderValue (context->take.expr);
    // The default expressiveness shows no detail text. An expressiveness of 1.25 shows "+50" and
    // 0.5 shows "-50".
    if (v == 0.0)
        return {};
    const auto rounded = (int) std::floor (v + 0.5);
    return v > 0.0 ? "+" + juce::String (rounded) : juce::String (rounded);
}

void TakeListItem::likeButtonClicked()
{
    // The button toggles on the merged state. If only some of the lists like the take, allLiked is
    // false, so the first click likes it everywhere and the next one removes the like everywhere.
    if (context != nullptr)
        list.setLiked (context->take.id, ! context->allLiked);
}

void TakeListItem::deleteButtonClicked()
{
    if (context != nullptr)
        list.removeTake (context->take.id);
}

void TakeListItem::sliderChanged (double value, bool final)
{
    if (context == nullptr)
        return;
    // Once the user sets a value it applies to all the lists, so "(multiple)" is dropped. While
    // dragging, only the row's copy changes; the model is written on the final call, which makes a
    // whole drag one undo step.
    slider.setTextOverride ({});
    context->take.expr = (float) sliderValueToExpressiveness (value);
    if (final)
        list.storeTake (context->take, global);
}

void TakeListItem::resized()
{
    if (context == nullptr)
        return;
    slider.setVisible (isSelected());
    if (isSelected())
    {
        // The top 24 pixels keep the normal row and the slider goes below them. A selected row of
        // height 60 gives it 60 - 24 - 4 = 32 pixels. The limits prevent negative sizes when the
        // row is smaller than that.
        const auto top = std::min (getHeight(), 24);
        slider.setBounds (16, top, std::max (getWidth() - 24, 0), std::max (getHeight() - top - 4, 0));
    }
    layOutButtons();
}

//==============================================================================
TakeListContainer::TakeListContainer (BlickBasedEditorModel* editor, std::function<Gathered()> gather)
    : editorModel (editor), gatherTakes (std::move (gather))
{
}

TakeListContainer::Takes TakeListContainer::currentTakes() const
{
    auto current = gatherTakes();
    // Every row action starts from this result, so an empty one makes the action return without
    // opening an undo record.
    return current.global == shownGlobal ? std::move (current.takes) : Takes();
}

bool TakeListContainer::showsPitchTakes() const { return editorModel == nullptr || editorModel->getPianoRollModel().retakeTargetPitch; }

bool TakeListContainer::holdsPitchTakes (const RetakeList& list)
{
    // A list without a parent counts as a pitch list; otherwise the kind under which the parent
    // holds it decides.
    const auto* parent = list.getParent();
    if (parent == nullptr)
        return true;
    const auto kind = parent->getChildKind (&list);
    return kind == 0 || kind == 3;
}

TakeListItem* TakeListContainer::findRow (int32_t id) const
{
    for (int i = 0; i < getNumItems(); ++i)
        if (auto* row = getRow (i); row != nullptr && row->getItemId() == id)
            return row;
    return nullptr;
}

void TakeListContainer::updateContent (const Takes& takes, bool global)
{
    shown = takes;
    shownGlobal = global;
    // The selected row is kept only while its take is still present and active. If take 3 is
    // selected but take 5 is now the active one, the selection moves to 5. When no take is active,
    // the index stays as it was.
    const auto selectedEntry = std::find_if (shown.begin(), shown.end(), [this] (const auto& c) { return c.take.id == selectedIndex; });
    if (selectedEntry == shown.end() || ! selectedEntry->isActive)
        if (const auto active = std::find_if (shown.begin(), shown.end(), [] (const auto& c) { return c.isActive; }); active != shown.end())
            selectedIndex = active->take.id;

    // Only the difference in count is removed or created, so existing rows and their sliders
    // survive a refresh, including one that arrives during a drag.
    while (items.size() > (int) shown.size())
        items.removeLast();
    while (items.size() < (int) shown.size())
        addAndMakeVisible (items.add (new TakeListItem (*this)));
    for (size_t i = 0; i < shown.size(); ++i)
        getRow ((int) i)->updateContent (shown[i], shown[i].take.id == selectedIndex, global);
    // Row heights depend on the selection just set, so the layout has to come after the rows are
    // updated.
    resized();
    onContentChanged();
}

std::vector<RetakeList*> TakeListContainer::currentListsHolding (int32_t id) const
{
    for (const auto& context : currentTakes())
        if (context.take.id == id)
            return context.retakeLists;
    return {};
}

void TakeListContainer::itemSelected (SimpleSidePanelListItem& item)
{
    const auto* row = dynamic_cast<TakeListItem*> (&item);
    const auto* context = row != nullptr ? row->getContext() : nullptr;
    if (context != nullptr)
        switchToTake (context->take);
    SessionAnalytics::getInstance().logSelectTake (showsPitchTakes(), "panel");
}

void TakeListContainer::switchToTake (const RetakeList::Take& take)
{
    // These are the lists behind all the gathered takes, not just those holding the chosen one, so
    // that the whole selection ends up on the same take.
    const auto lists = RetakeList::gatherTakeLists (currentTakes());
    if (lists.empty())
        return;
    lists.front()->newUndoRecord();
    for (auto* list : lists)
    {
        // A list must hold the take before it can switch to it. If one note has takes 0 and 1 and
        // another only 0, choosing 1 adds it to the second note first.
        if (list->findTake (take.id) == nullptr)
            list->addTake (take, true);
        list->switchTake (take.id, true);
    }
}

void TakeListContainer::setLiked (int32_t id, bool liked)
{
    const auto lists = currentListsHolding (id);
    if (lists.empty())
        return;
    lists.front()->newUndoRecord();
    for (auto* list : lists)
        if (const auto* own = list->findTake (id))
        {
            // Each list's own version is copied and only its like is changed, so notes whose takes
            // share an id but differ in expressiveness keep their own values.
            auto take = *own;
            take.liked = liked;
            list->modifyTake (take, true);
            SessionAnalytics::getInstance().logLikeTake (holdsPitchTakes (*list), ! liked, *list);
        }
}

void TakeListContainer::removeTake (int32_t id)
{
    const auto lists = currentListsHolding (id);
    // Only takes with a positive id can be deleted, so the default or global entry always remains.
    if (lists.empty() || id <= 0)
        return;
    lists.front()->newUndoRecord();
    for (auto* list : lists)
        list->removeTake (id, true);
}

void TakeListContainer::storeTake (const RetakeList::Take& take, bool global)
{
    const auto lists = currentListsHolding (take.id);
    if (lists.empty())
        return;
    lists.front()->newUndoRecord();
    bool pitch = false;
    for (auto* list : lists)
    {
        // The same take goes into every list that holds its id, so expressiveness values that
        // differed before become equal here.
        list->modifyTake (take, true);
        pitch = pitch || holdsPitchTakes (*list);
    }
    SessionAnalytics::getInstance().logTakeExpressiveness (pitch, global, take.expr);
}

//==============================================================================
TakeListHeaderComponent::TakeListHeaderComponent (TakeListContainer& l, ApplicationModel* model) : list (l), applicationModel (model)
{
    juce::Path icon;
    icon.addRectangle (0.0f, 0.0f, 10.0f, 2.0f);
    icon.addRectangle (0.0f, 4.5f, 10.0f, 2.0f);
    icon.addRectangle (0.0f, 9.0f, 10.0f, 2.0f);
    // The three bars span 10 by 11 units, the same size as the target area, so the transform only
    // moves them by 3 in each direction. The paint functions capture the path by value because
    // they run long after this constructor has ended.
    icon.applyTransform (icon.getTransformToScaleToFit ({ 3.0f, 3.0f, 10.0f, 11.0f }, false));
    const auto paintIn = [this, icon] (int colourId) {
        return [this, icon, colourId] (juce::Graphics& g, UnaliasingContext*) {
            g.setColour (menuButton.findColour (colourId));
            g.fillPath (icon);
        };
    };
    menuButton.normalPaint = paintIn (0x0FF32004);
    menuButton.overPaint = paintIn (0x0FF32003);
    menuButton.downPaint = paintIn (0x0FF32004);
    menuButton.onClick = [this] { showMenu(); };
    addAndMakeVisible (menuButton);
}

void TakeListHeaderComponent::showMenu()
{
    // The panel enables the header only while a take can be generated, so the menu does not open
    // without a usable selection.
    if (! isEnabled() || applicationModel == nullptr)
        return;
    juce::PopupMenu menu;
    auto* commands = applicationModel->getCommandManager();
    menu.addCommandItem (commands, ApplicationCommands::autoCropToActiveTakes);
    menu.addCommandItem (commands, ApplicationCommands::autoCropToActiveOrLikedTakes);
    // The menu opens asynchronously and this call returns at once. The chosen command is then
    // carried out by the command manager, so no result is handled here.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton));
}

void TakeListHeaderComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (0x0FF32004));
    g.setFont (17.0f);
    g.drawFittedText (juce::translate ("Takes"), getLocalBounds(), juce::Justification::centredLeft, 1);
}

void TakeListHeaderComponent::resized()
{
    // The button is at most 16 wide and stays 4 from the right edge: at width 200 it starts at
    // 180. At width 10 it shrinks to 6 and starts at 0.
    const auto b = std::min (std::max (getWidth() - 4, 0), 16);
    menuButton.setBounds (getWidth() - 4 - b, 4, b, std::max (getHeight() - 8, 0));
}

// A component is also told when a parent's enablement changes, so the button dims in that case
// too.
void TakeListHeaderComponent::enablementChanged() { menuButton.setAlpha (isEnabled() ? 1.0f : 0.5f); }
