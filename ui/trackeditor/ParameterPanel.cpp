/*
 * Keeps a title bar of buttons and selectors, the curve lane below or above it and the panel model
 * in step. User actions write to the model, which sends an event only when a value really changes;
 * handlePanelModelMessage then brings lane and controls in line with the model. The interpolation
 * method is the exception, as it is stored in the edited curve itself. Editor, track and library
 * group messages go to the lane first, and those that change the current group, its voice database
 * or its vocal modes also refresh the selectors, which may in turn correct the types in the model.
 */
#include "ui/trackeditor/ParameterPanel.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/StatusBarMessages.h"
#include "model/NoteGroup.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/UIResourceManager.h"
#include "ui/trackeditor/ParameterPanelIcons.h"

namespace
{
// Positions of the buttons in their set, not factors. The model stores 1, 2 or 4, and 1 is shown
// with neither button on.
enum Magnification
{
    twice = 0,
    fourTimes = 1
};

const ParameterType pitchDeviation { ParameterType::pitchDelta, {} };
const ParameterType toneShift { ParameterType::toneShift, {} };
} // namespace

ParameterPanel::ParameterPanel (ParameterPanelModel* panel, BlickBasedEditorModel* model) : panelModel (panel), editorModel (model)
{
    // The order is the stacking order: the lane lies at the bottom and the edge on top of
    // everything.
    for (auto* child : std::initializer_list<juce::Component*> { &lane, &title, &magnificationButtons, &interpolationButtons, &toolButtons,
                                                                 &editSelector, &displaySelector, &swapButton, &edge })
        addAndMakeVisible (child);
    // Presses anywhere in the lane reach the panel too.
    lane.addMouseListener (this, true);
    // Set before the buttons below, which are handed this pointer with their messages. It is null
    // when the root is not an ApplicationModel, and postStatus then does nothing.
    applicationModel = dynamic_cast<ApplicationModel*> (panelModel->getRoot());

    // A button's position is stored in the curve as its interpolation method, so the order of
    // these calls must stay 0 linear, 1 cosine, 2 adaptive spline.
    interpolationButtons.addButton (ParameterPanelIcons::linear);
    interpolationButtons.addButton (ParameterPanelIcons::cosine);
    interpolationButtons.addButton (ParameterPanelIcons::adaptiveSpline);
    interpolationButtons.setButtonMessage (0, "Parameter interpolation mode: linear (straight lines)", applicationModel);
    interpolationButtons.setButtonMessage (1, "Parameter interpolation mode: cosine (smoother)", applicationModel);
    interpolationButtons.setButtonMessage (2, "Parameter interpolation mode: adaptive spline (smoothest)", applicationModel);
    interpolationButtons.listener = this;

    magnificationButtons.addButton (ParameterPanelIcons::magnifyTwice);
    magnificationButtons.addButton (ParameterPanelIcons::magnifyFourTimes);
    magnificationButtons.setButtonMessage (twice, "Parameter vertical zooming: 2X", applicationModel);
    magnificationButtons.setButtonMessage (fourTimes, "Parameter vertical zooming: 4X", applicationModel);
    magnificationButtons.listener = this;

    struct ToolText
    {
        const char* templateText;
        const char* whenOn;
    };
    // Static, because the hover callbacks read it long after the constructor has returned.
    static const ToolText toolTexts[] { { "Multi-editing tool: _.", " Double-click to create a control point." },
                                        { "Freehand tool: _.", " Drag to draw a new parameter curve over the existing one." },
                                        { "Line tool: _.", " Drag to set the parameter curve to a straight line." } };
    for (int mode = 0; mode < 3; ++mode)
    {
        toolButtons.addButton (UIResourceManager::getPaintFunction (2 + mode));
        toolButtons.setButtonMouseEnterCallback (mode, [this, mode] {
            const auto on = panelModel->editingMode == mode;
            // ON or OFF is put in after translation, so a translated template must keep its
            // underscore, and have no other.
            auto text = juce::translate (toolTexts[mode].templateText).replace ("_", on ? "ON" : "OFF");
            if (on)
                text += juce::translate (toolTexts[mode].whenOn);
            postStatus (text);
        });
    }
    toolButtons.listener = this;

    const auto swapGlyph = [this] (juce::uint32 colourId) {
        return [this, colourId] (juce::Graphics& g, UnaliasingContext*) { drawSwapGlyph (g, 14, swapButton.getHeight(), 4, findColour ((int) colourId)); };
    };
    swapButton.normalPaint = swapGlyph (0xFF110001);
    swapButton.downPaint = swapGlyph (0xFF110001);
    swapButton.overPaint = swapGlyph (0xFF110002);
    swapButton.onClick = [this] { swapParameters(); };
    swapButton.onMouseEnter = [this] { postStatus (juce::translate ("Swap edit/display parameters.")); };

    editSelector.setPrefix ("EDIT:", 36);
    displaySelector.setPrefix ("DISP:", 36);
    editSelector.setListener (this);
    displaySelector.setListener (this);
    editSelector.statusMessageFunction = [this] { postStatus (juce::translate ("Click to set the parameter on the foreground to be edited.")); };
    displaySelector.statusMessageFunction = [this] { postStatus (juce::translate ("Click to set the parameter on the background to be displayed.")); };

    // Setting the size runs resized() at once, which measures the selectors; their prefixes
    // therefore have to be in place by now.
    setSize (300, panelModel->getExtent());

    updateInterpolationButtons();
    updateToolButtons();
    updateSelectors();
    showMagnification();
}

ParameterPanel::~ParameterPanel()
{
    lane.removeMouseListener (this);
}

void ParameterPanel::postStatus (const juce::String& text)
{
    if (applicationModel != nullptr)
        postStatusBarMessage (applicationModel, text, 0, true);
}

// Gives null without a current reference or target group, or when the group has no curve for the
// edited type, so callers have to test the result.
Automation* ParameterPanel::getEditedAutomation() const
{
    auto* reference = editorModel->getCurrentReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    return group != nullptr ? group->getParameter (panelModel->getEditType()) : nullptr;
}

void ParameterPanel::selectAllEditedPoints()
{
    editorModel->getSelection().selectAllPoints (panelModel->getEditType());
}

// Refills both menus for the current reference, then settles differences between selectors and
// model. Without a reference everything stays as it was.
void ParameterPanel::updateSelectors()
{
    auto* reference = editorModel->getCurrentReference();
    if (reference == nullptr)
        return;
    editSelector.updateItems (reference, true);
    displaySelector.updateItems (reference, true);

    // Only one backend type keeps tone shift; with the others a selected tone shift is replaced by
    // pitch deviation, on either side.
    if (reference->getEffectiveDatabase().backendType != "QLR2AI")
    {
        if (panelModel->getEditType() == toneShift)
            editSelector.setParameter (pitchDeviation, true);
        if (panelModel->getViewType() == toneShift)
            displaySelector.setParameter (pitchDeviation, true);
    }

    // A type the menu cannot offer gives way to what the selector shows.
    const auto reconcile = [this] (ParameterSelector& selector, ParameterType type) {
        if (selector.getParameter() == type)
            return;
        if (selector.isParameterEnabled (type))
        {
            selector.setParameter (type, true);
        }
        else
        {
            storeType (&selector == &editSelector, selector.getParameter());
        }
    };
    // The model's types are read only now, since the replacement above may have changed them. If
    // the menu offers the model's type the selector follows the model, otherwise the model follows
    // the selector.
    reconcile (editSelector, panelModel->getEditType());
    reconcile (displaySelector, panelModel->getViewType());
}

void ParameterPanel::updateInterpolationButtons()
{
    // With no curve to ask, the buttons keep their last state.
    if (const auto* curve = getEditedAutomation())
        interpolationButtons.setButtonState (curve->getInterpolationMethod(), true, false);
}

void ParameterPanel::showMagnification()
{
    magnificationButtons.setButtonState (twice, panelModel->magnification == 2, false);
    magnificationButtons.setButtonState (fourTimes, panelModel->magnification == 4, false);
}

// The early return on an unchanged value spares the lane a needless update and keeps a repeated
// request from sending another event.
void ParameterPanel::setMagnification (int magnification)
{
    if (panelModel->magnification == magnification)
        return;
    panelModel->magnification = magnification;
    panelModel->sendEvent (std::make_unique<ParameterPanelModel::EventMagnificationChanged>());
}

// Decides from the edited type which zoom steps can be used: pitch deviation and loudness have 2x
// and 4x, four further types only 2x, the rest none.
void ParameterPanel::updateMagnificationButtons()
{
    const auto kind = panelModel->editParameterType;
    const auto both = kind == ParameterType::pitchDelta || kind == ParameterType::loudness;
    const auto twiceOnly = kind == ParameterType::tension || kind == ParameterType::breathiness || kind == ParameterType::gender
                           || kind == ParameterType::toneShift;
    magnificationButtons.setButtonEnabled (twice, both || twiceOnly);
    magnificationButtons.setButtonEnabled (fourTimes, both);
    // A step the new type lacks falls back to 1, not to the next lower step: going from loudness
    // at 4x to tension gives 1, while 2x would be kept.
    if ((twiceOnly && panelModel->magnification == 4) || (! both && ! twiceOnly && panelModel->magnification != 1))
        setMagnification (1);
    // Rap intonation is edited without zoom, interpolation or tools, so all three button sets are
    // switched off together.
    const auto enabled = kind != ParameterType::rapIntonation;
    for (auto* set : { &magnificationButtons, &interpolationButtons, &toolButtons })
        set->setEnabled (enabled);
}

void ParameterPanel::updateToolButtons()
{
    for (int mode = 0; mode < 3; ++mode)
        toolButtons.setButtonState (mode, panelModel->editingMode == mode, false);
}

void ParameterPanel::swapParameters()
{
    // Both types are read before either selector is set, as the first call overwrites the edited
    // one. With loudness edited and tension displayed, tension ends up edited and loudness
    // displayed.
    const auto edited = editSelector.getParameter();
    const auto displayed = displaySelector.getParameter();
    editSelector.setParameter (displayed, true);
    displaySelector.setParameter (edited, true);
}

void ParameterPanel::parameterSelected (ParameterSelector* selector, const ParameterType& type)
{
    // The parameter selection is dropped before the type changes. This happens for either
    // selector, even if storeType then finds the type unchanged.
    editorModel->getSelection().clearParameters (true);
    storeType (selector == &editSelector, type);
}

void ParameterPanel::storeType (bool edit, const ParameterType& type)
{
    // Ends the round trip from selector to model and back: storing the type already held sends no
    // event. Index and vocal mode name are compared and written together, since both identify a
    // type.
    if ((edit ? panelModel->getEditType() : panelModel->getViewType()) == type)
        return;
    (edit ? panelModel->editParameterType : panelModel->viewParameterType) = type.index;
    (edit ? panelModel->editVocalMode : panelModel->viewVocalMode) = type.name;
    panelModel->sendEvent (std::make_unique<ParameterPanelModel::EventEditViewTypeChanged>());
}

void ParameterPanel::buttonSetStateChanged (ButtonSet* set, int index, bool isOn)
{
    if (set == &magnificationButtons)
    {
        // Turning a button on selects its factor, and turning the active one off returns to 1.
        setMagnification (isOn ? (index == twice ? 2 : 4) : 1);
    }
    else if (set == &interpolationButtons)
    {
        if (auto* curve = getEditedAutomation())
        {
            // The undo record is opened before the change, so that the new method can be undone as
            // a step of its own.
            curve->newUndoRecord();
            curve->setInterpolationMethod (index, true);
        }
    }
    else if (set == &toolButtons && isOn && panelModel->editingMode != index)
    {
        panelModel->editingMode = index;
        panelModel->sendEvent (std::make_unique<ParameterPanelModel::EventEditingModeChanged>());
    }
}

void ParameterPanel::handlePanelModelMessage (const ObjectPath&, const juce::Message& event)
{
    if (dynamic_cast<const ParameterPanelModel::EventEditViewTypeChanged*> (&event) != nullptr)
    {
        lane.editViewTypeChanged();
        // Passed false here, unlike the calls that start a change, because the model already holds
        // these types.
        editSelector.setParameter (panelModel->getEditType(), false);
        displaySelector.setParameter (panelModel->getViewType(), false);
        updateInterpolationButtons();
        // May reset the magnification, which sends a further event that the next branch handles.
        updateMagnificationButtons();
        // The edit selector's width depends on the text it shows, so everything to its right may
        // have to move.
        resized();
    }
    else if (dynamic_cast<const ParameterPanelModel::EventMagnificationChanged*> (&event) != nullptr)
    {
        lane.magnificationChanged();
        showMagnification();
    }
    else if (dynamic_cast<const ParameterPanelModel::EventEditingModeChanged*> (&event) != nullptr)
    {
        lane.editingModeChanged();
        updateToolButtons();
    }
}

void ParameterPanel::handleEditorMessage (const ObjectPath& path, const juce::Message& event)
{
    lane.handleMessage (path, event);
    if (dynamic_cast<const BlickBasedEditorModel::EventGroupSwitched*> (&event) != nullptr)
    {
        // Both the edited curve and the menu's vocal modes belong to the current reference, so a
        // group switch can change either.
        updateInterpolationButtons();
        updateSelectors();
    }
}

void ParameterPanel::handleTrackMessage (const ObjectPath& path, const juce::Message& event)
{
    lane.handleTrackMessage (path, event);
    if (dynamic_cast<const Automation::EventInterpolationMethodChanged*> (&event) != nullptr)
        updateInterpolationButtons();
    // A new database can change the backend type, and with it whether tone shift may stay
    // selected.
    if (dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event) != nullptr
        || dynamic_cast<const NoteGroup::EventAddRemoveVocalMode*> (&event) != nullptr)
        updateSelectors();
}

void ParameterPanel::handleLibraryGroupMessage (const ObjectPath& path, const juce::Message& event)
{
    lane.handleLibraryGroupMessage (path, event);
    if (dynamic_cast<const NoteGroup::EventAddRemoveVocalMode*> (&event) != nullptr)
        updateSelectors();
}

void ParameterPanel::handleApplicationMessage (const juce::Message& event)
{
    // Translated texts differ in width, so the title bar is laid out again.
    if (dynamic_cast<const ApplicationSettings::EventInterfaceLanguageChanged*> (&event) != nullptr)
        resized();
}

void ParameterPanel::mouseDown (const juce::MouseEvent& e)
{
    // The event may come from the lane or one of its children, so its position is converted to the
    // panel's coordinates before it is kept.
    lastMouseDownPosition = e.getEventRelativeTo (this).getPosition();
}

void ParameterPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto th = std::min (panelModel->getTitleBarHeight(), h);
    const auto bh = std::max (th - 2, 0);
    // Attached at the bottom-right, the title bar lies on top of the lane.
    const auto titleOnTop = panelModel->getAttachmentMode() == 1;
    const auto titleY = titleOnTop ? 0 : h - th;
    const auto laneY = titleOnTop ? th : 0;

    title.setBounds (0, titleY, w, th);
    // When collapsed, the lane keeps its former bounds instead of being squeezed to what is left.
    if (! panelModel->isCollapsed())
        lane.setBounds (0, laneY, w, h - th);

    const auto tw = title.getPreferredWidth();
    const auto setTop = titleY + 5, setHeight = std::max (bh - 8, 0);
    // Each button gets 24: three take 72, two take 48. The sets are 12 apart, and 16 follow before
    // the edit selector at tw + 236.
    toolButtons.setBounds (tw + 4, setTop, 72, setHeight);
    interpolationButtons.setBounds (tw + 88, setTop, 72, setHeight);
    magnificationButtons.setBounds (tw + 172, setTop, 48, setHeight);

    const auto left = tw + 236;
    const auto space = std::max (w - left, 0);
    // Space is handed out from left to right, so later items shrink first. With 464 free and an
    // ideal width of 100, the selector gets 130, then gap 6, button 14 and gap 10; with 134 free,
    // only a gap of 4 remains and the swap button has no width.
    const auto ew = std::min (std::max (editSelector.getIdealWidth() + 8, 130), space);
    const auto rest = space - ew;
    const auto gap1 = std::min (rest, 6);
    const auto sw = std::min (rest - gap1, 14);
    const auto gap2 = std::min (rest - gap1 - sw, 10);

    // Lines the selector texts up with the title: at th 30 and bh 28 the box is 1 less than the
    // title text's bottom, which makes up for the selectors starting 1 lower.
    const auto textBoxHeight = title.getTitleTextArea().getBottom() + bh + 1 - th;
    editSelector.setTextLayout (textBoxHeight, 16);
    displaySelector.setTextLayout (textBoxHeight, 16);
    editSelector.setBounds (left, titleY + 1, ew, bh);
    swapButton.setBounds (left + ew + gap1, titleY, sw, bh);
    // Unlike the edit selector, this one is not narrowed to the free space and may run past the
    // panel's right edge.
    displaySelector.setBounds (left + ew + gap1 + sw + gap2, titleY + 1, std::max (displaySelector.getIdealWidth() + 8, 130), bh);
    edge.setEdgeBounds (getLocalBounds());
}
