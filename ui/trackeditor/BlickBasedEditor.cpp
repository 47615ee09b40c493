/*
 * Assembles the editor's frame (title bar with its tool buttons, ruler, piano roll, transport,
 * playhead, loop pieces and two stacks of parameter panels) and keeps it in step with the editor
 * model. Messages are sorted by where their path leads and passed on to the children they concern,
 * while clicks on the controls write to the model, whose messages then refresh the controls. The
 * two panel lists mirror the model's item lists index by index, so add, remove and reinsertion
 * events have to be applied in the order they arrive. resized() places the fixed parts first, then
 * the panels, then the overlays, which read the bounds just set.
 */
#include "ui/trackeditor/BlickBasedEditor.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/StatusBarMessages.h"
#include "model/Project.h"
#include "lyrics/LyricsProcessor.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/toolkit/UIResourceManager.h"
#include "ui/toolkit/UnaliasingContext.h"
#include "ui/trackeditor/BlickBasedEditorIcons.h"

namespace
{
constexpr int editorKeyStripWidth = PianoRollComponent::keyboardWidth;
constexpr int editorTransportWidth = 174;

// The constructor dereferences the result while initialising its members, so the editor model must
// already hang below an application model when the frame is built.
ApplicationModel* editorApplicationOf (BlickBasedEditorModel* model)
{
    auto* application = dynamic_cast<ApplicationModel*> (model->getRoot());
    jassert (application != nullptr); // the editor model lives in an application model
    return application;
}

// Gives null when the message is of another type, which lets the handlers test one type after
// another. The pointer refers into the message and is good only as long as the message lives.
template <typename Event>
const Event* editorEventAs (const juce::Message& message)
{
    return dynamic_cast<const Event*> (&message);
}
} // namespace

// Members are initialised in the order the class declares them, so applicationModel has to be
// declared ahead of the ruler, the transport, the loop pieces and the instant mode button, which
// are built from it.
BlickBasedEditor::BlickBasedEditor (BlickBasedEditorModel* model)
    : editorModel (model),
      applicationModel (editorApplicationOf (model)),
      title (model, false),
      edge (model),
      ruler (applicationModel),
      pianoRoll (model),
      transport (&applicationModel->getPlaybackModel()),
      loopStart (new LoopCursor (applicationModel, true)),
      loopEnd (new LoopCursor (applicationModel, false)),
      loopFill (new LoopRegionFill (applicationModel)),
      instantModeButton (applicationModel)
{
    setOpaque (true);
    // The playhead lies over the piano roll; without this it would swallow the clicks meant for
    // what is beneath it.
    playhead.setInterceptsMouseClicks (false, false);
    addButtons();

    for (auto* set : { &visualisationButtons, &editingModeButtons, &toolButtons })
        set->listener = this;
    linkButton.addListener (this);
    instantModeButton.addListener (this);
    snappingBox.setListener (this);

    updateControls();

    // The order matters: later children lie above earlier ones, so the playhead and the loop
    // pieces are drawn over the ruler and the piano roll.
    for (auto* child : std::initializer_list<juce::Component*> { &ruler, &pianoRoll, &playhead, loopFill.get(), loopStart.get(), loopEnd.get(),
                                                                 &title, &transport, &visualisationButtons, &editingModeButtons, &toolButtons,
                                                                 &linkButton, &snappingBox, &instantModeButton, &edge })
        addAndMakeVisible (child);

    // A frame made for a model that already shows a track and holds panels (a window layout
    // restored, or the panel inserted again) starts where the model stands.
    const CoordinateSystem::EventUpdate view (editorModel->getCoordinateSystem(), false);
    // The ruler needs the view even when no track is shown. The piano roll gets the track first,
    // then the group within it, then the view.
    ruler.handleMessage (view);
    if (auto* track = editorModel->getCurrentTrack())
    {
        pianoRoll.trackSwitched (track);
        pianoRoll.groupSwitched (editorModel->getCurrentGroupIndex());
        pianoRoll.handleMessage ({}, view);
    }
    // Slots are filled in index order, and an item that yields no panel still takes a null slot,
    // so a position in the list equals the item's index in the model.
    for (const auto kind : { (int) ResizableItemModel::ModeTLAttached, (int) ResizableItemModel::ModeBRAttached })
        for (int i = 0; i < editorModel->getNumItems (kind); ++i)
            panelsOf (kind)->push_back (makePanel (kind, i));
}

BlickBasedEditor::~BlickBasedEditor()
{
    // A focused child (an open lyric field, say) tells this frame of its focus loss as it goes;
    // give the focus away while every member still stands, not halfway through their teardown.
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();
    linkButton.removeListener (this);
    instantModeButton.removeListener (this);
    // The panels are destroyed here, while the piano roll and the other members still exist.
    bottomPanels.clear();
    topPanels.clear();
    // The loop pieces go first: they draw over the piano roll.
    loopFill.reset();
    loopStart.reset();
    loopEnd.reset();
}

void BlickBasedEditor::addButtons()
{
    struct Visualisation
    {
        void (*icon) (juce::Graphics&);
        const char* hover;
    };
    // The order of this table fixes the button indexes. updateControls() and
    // buttonSetStateChanged() address the same five buttons as 0 to 4, so a new entry has to be
    // placed alike in all three.
    static const Visualisation visualisations[] { { BlickBasedEditorIcons::engineInputPitch, "Visualization: Engine Input Pitch" },
                                                  { BlickBasedEditorIcons::engineOutputPitch, "Visualization: Engine Output Pitch" },
                                                  { BlickBasedEditorIcons::engineOutputWaveform, "Visualization: Engine Output Waveform" },
                                                  { BlickBasedEditorIcons::phonemeTiming, "Visualization: Phoneme Timing" },
                                                  { BlickBasedEditorIcons::aiRetakes, "Visualization: AI Retakes" } };
    for (const auto& v : visualisations)
        visualisationButtons.setButtonMessage (visualisationButtons.addButton (v.icon), v.hover, applicationModel);

    // The hover texts show the state at the moment the pointer enters.
    const auto& flags = editorModel->getPianoRollModel();
    // The underscore is replaced after translation, so a translated text has to keep it: "Freehand
    // tool: _." becomes "Freehand tool: ON." when the flag is set.
    const auto onOff = [] (const char* text, bool on) { return juce::translate (text).replace ("_", on ? "ON" : "OFF"); };
    editingModeButtons.addButton (BlickBasedEditorIcons::noteEditing);
    editingModeButtons.addButton (BlickBasedEditorIcons::directPitchEditing);
    // The callbacks outlive this method. Their reference is bound to the model's own flags, not to
    // a local copy, so they read the current state and need that model to stay alive.
    editingModeButtons.setButtonMouseEnterCallback (noteEditing, [this, &flags, onOff] {
        postHover (onOff ("Note Editing mode: _", ! flags.modeDirectPitchEditing));
    });
    editingModeButtons.setButtonMouseEnterCallback (directPitchEditing, [this, &flags, onOff] {
        postHover (onOff ("Direct Pitch Editing mode: _", flags.modeDirectPitchEditing));
    });

    toolButtons.addButton (UIResourceManager::getPaintFunction (UIResourceManager::multiEditToolIcon));
    toolButtons.addButton (UIResourceManager::getPaintFunction (UIResourceManager::freehandToolIcon));
    toolButtons.setButtonMouseEnterCallback (multiEditTool, [this, &flags, onOff] {
        // The usage hint is added only while the tool is on, and its wording depends on whether
        // notes or pitch are being edited.
        auto text = onOff ("Multi-editing tool: _.", ! flags.modeFreehand);
        if (! flags.modeFreehand)
            text += juce::translate (flags.modeDirectPitchEditing ? " Double-click to create a control point." : " Double-click to create a note.");
        postHover (text);
    });
    toolButtons.setButtonMouseEnterCallback (freehandTool, [this, &flags, onOff] {
        auto text = onOff ("Freehand tool: _.", flags.modeFreehand);
        if (flags.modeFreehand)
            text += juce::translate (flags.modeDirectPitchEditing ? " Drag to draw a new pitch curve over the existing one." : " Drag to create a note.");
        postHover (text);
    });

    linkButton.onMouseEnter = [this] { postHover (juce::translate ("Link editing tool with note/pitch editing mode.")); };
}

void BlickBasedEditor::postHover (const juce::String& text)
{
    postStatusBarMessage (applicationModel, text, 0, true);
}

// Copies the model's state into the controls. It runs at construction, after a piano roll model
// message and after a change of snapping, and it builds the snapping list anew each time, so it
// may be called repeatedly.
void BlickBasedEditor::updateControls()
{
    const auto& flags = editorModel->getPianoRollModel();
    const bool shown[] { flags.showBasePitchCurve, flags.showRenderedPitchCurve, flags.showWaveform, flags.showPhonemes, flags.showRetakes };
    for (int i = 0; i < 5; ++i)
        visualisationButtons.setButtonState (i, shown[i], false);
    editingModeButtons.setButtonState (noteEditing, ! flags.modeDirectPitchEditing, false);
    editingModeButtons.setButtonState (directPitchEditing, flags.modeDirectPitchEditing, false);
    toolButtons.setButtonState (freehandTool, flags.modeFreehand, false);
    toolButtons.setButtonState (multiEditTool, ! flags.modeFreehand, false);
    // Without dontSendNotification this would call buttonClicked(), which posts a change of the
    // flags, and that change would lead back here.
    linkButton.setToggleState (flags.linkEditingAndPitchModes, juce::dontSendNotification);

    snappingBox.clear();
    snappingBox.setTextHeights (15, 16);
    snappingBox.setCaption ("SNAP:", 40);
    juce::StringArray names;
    // An item's id is its position among the names, and lightComboBoxChanged() uses that id as an
    // index into the values, so both lists must keep the same order.
    CoordinateSystem::getSnappingChoiceNames (names);
    for (int i = 0; i < names.size(); ++i)
        snappingBox.addItem (i, names[i]);
    const auto values = CoordinateSystem::getSnappingChoiceValues();
    // An unlisted snapping keeps the previous choice.
    if (const auto chosen = values.indexOf (editorModel->getCoordinateSystem().getSnapping()); chosen >= 0)
        snappingBox.setSelectedId (chosen, false);
}

//==============================================================================
void BlickBasedEditor::buttonSetStateChanged (ButtonSet* set, int index, bool isOn)
{
    auto& flags = editorModel->getPianoRollModel();
    if (set == &visualisationButtons)
    {
        // These pointers stand in the same order as the states in updateControls(); the index
        // check below guards the access.
        bool* shown[] { &flags.showBasePitchCurve, &flags.showRenderedPitchCurve, &flags.showWaveform, &flags.showPhonemes, &flags.showRetakes };
        if (! juce::isPositiveAndBelow (index, 5))
            return;
        *shown[index] = isOn;
        flags.postChanged (index == showAiRetakes, false);
    }
    else if (set == &editingModeButtons)
    {
        // Each button toggles by itself, so a click on either one always flips the mode.
        flags.setDirectPitchEditing (index == noteEditing ? ! isOn : isOn);
    }
    else if (set == &toolButtons)
    {
        // Either button can flip the tool: switching multi-edit off arrives as isOn = false and
        // sets freehand to true, and switching freehand off sets it to false.
        flags.setFreehand (index == multiEditTool ? ! isOn : isOn);
    }
}

void BlickBasedEditor::buttonClicked (juce::Button* button)
{
    // The instant mode button reports to this listener as well, and its clicks are ignored here.
    if (button != &linkButton)
        return;
    auto& flags = editorModel->getPianoRollModel();
    flags.linkEditingAndPitchModes = linkButton.getToggleState();
    flags.postChanged (false, false);
}

void BlickBasedEditor::lightComboBoxChanged (LightComboBox* box, int itemId)
{
    if (box != &snappingBox || itemId < 0)
        return;
    const auto values = CoordinateSystem::getSnappingChoiceValues();
    editorModel->getCoordinateSystem().setSnapping (values[itemId]); // 0, no snapping, past the list
}

//==============================================================================
void BlickBasedEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The title bar never gets taller than the frame, which keeps the heights worked out from h -
    // t at zero or more.
    const auto t = juce::jmin (editorModel->getTitleBarHeight(), h);
    title.setBounds (0, 0, w, t);
    const auto pw = title.getPreferredWidth();
    edge.setEdgeBounds (getLocalBounds());

    const auto b = juce::jmax (t - 10, 0);
    // Each x is the previous right edge plus a gap, measured from the title's preferred width: the
    // tools end at 52, the link button spans 56 to 74, the modes 78 to 126 and the visualisations
    // 138 to 258. Changing one width means shifting all that follow, including the snapping box
    // and the transport.
    toolButtons.setBounds (pw + 4, 4, 48, b);
    linkButton.setBounds (pw + 56, 4, 18, b);
    editingModeButtons.setBounds (pw + 78, 4, 48, b);
    visualisationButtons.setBounds (pw + 138, 4, 120, b);
    const auto snapWidth = juce::jmax (snappingBox.getPreferredWidth(), 0);
    snappingBox.setBounds (pw + 270, 4, snapWidth, b);
    // Keeps 32 pixels free at the right edge. At a width of 1000 and a button width of 90, u is
    // 968 and the button starts at 878; in a frame narrower than 32 pixels u is 0 and the button
    // shrinks to nothing.
    const auto u = w - juce::jmin (w, 32);
    const auto iw = juce::jmin (InstantModeButton::getPreferredWidth(), u);
    instantModeButton.setBounds (u - iw, 4, juce::jmax (iw, 0), b);

    // The transport shows only while the frame or one of its children has the keyboard focus, so a
    // change of focus has to run this method again.
    transport.setVisible (hasKeyboardFocus (true));
    if (transport.isVisible())
        transport.setBounds (pw + 270 + snapWidth + 12, 0, editorTransportWidth, juce::jmax (t - 2, 0));

    // While collapsed, everything below the title bar keeps its former bounds.
    if (editorModel->isCollapsed())
        return;
    const auto r = juce::jmax (0, juce::jmin (editorModel->getTopLeftMargin(), h - t));
    // The ruler starts at the right edge of the keyboard, so that its left end is where the time
    // area begins.
    const auto k = pianoRoll.getKeyboardBounds().getRight();
    ruler.setBounds (k, t, juce::jmax (w - k, 0), r);
    pianoRoll.setBounds (0, t + r, w, juce::jmax (h - t - r, 0));
    // Both calls depend on the bounds set above: the first lays out the piano roll's scroll bars,
    // and the second reads the ruler's and the piano roll's edges.
    layoutPanels();
    updateOverlays();
}

void BlickBasedEditor::layoutPanels()
{
    const auto w = getWidth();
    for (const auto kind : { (int) ResizableItemModel::ModeBRAttached, (int) ResizableItemModel::ModeTLAttached })
    {
        auto& panels = *panelsOf (kind);
        // Stops at the shorter of the two lists, so neither is read past its end if their lengths
        // differ for a moment. Null slots are passed over but still count as positions.
        for (int i = 0; i < (int) panels.size() && i < editorModel->getNumItems (kind); ++i)
            if (auto* panel = panels[(size_t) i].get())
            {
                // The extent is vertical: one from 400 to 520 puts the panel at y = 400 with a
                // height of 120.
                const auto [start, end] = editorModel->getItem (kind, i)->getExtentInContainer();
                panel->setBounds (editorKeyStripWidth, start, juce::jmax (w - editorKeyStripWidth, 0), end - start);
            }
    }
    pianoRoll.layoutScrollBars();
    // The lines between the stacks are painted by this frame, not by the panels, so moving the
    // panels alone would leave them where they were.
    repaint();
}

void BlickBasedEditor::updateOverlays()
{
    auto* project = applicationModel->getProject();
    // Without a project there is no time axis to convert the playhead with, so the overlays stay
    // where they are.
    if (project == nullptr)
        return;
    const auto& system = editorModel->getCoordinateSystem();
    // Playback counts in seconds while the view is laid out in blicks, so the position goes
    // through the project's time axis before it becomes a pixel. The key strip's width is then
    // added, because the view's pixels start to the right of the keyboard.
    const auto playheadBlick = project->getTimeAxis().getBlickFromSeconds (applicationModel->getPlaybackModel().getPlayhead());
    const auto x = editorKeyStripWidth + (int) system.timeToPixel ((double) playheadBlick);
    // A playhead scrolled out to the left would lie over the keyboard, so it is hidden: a view
    // position of -5 falls 5 pixels inside the key strip.
    playhead.setVisible (x >= editorKeyStripWidth);
    if (playhead.isVisible())
        playhead.setPosition (x, ruler.getBottom(), 3, juce::jmax (pianoRoll.getBottom() - ruler.getBottom(), 0));

    const auto top = juce::jmin (ruler.getY(), pianoRoll.getBottom());
    // The loop pieces span the ruler and the piano roll together, whereas the playhead starts
    // below the ruler.
    const juce::Rectangle<int> area (ruler.getX(), top, ruler.getWidth(), juce::jmax (pianoRoll.getBottom() - ruler.getY(), 0));
    loopStart->updatePosition (system, area);
    loopEnd->updatePosition (system, area);
    loopFill->updatePosition (system, area);
}

// The whole layout runs again because resized() is where the transport's visibility is decided
// from the keyboard focus.
void BlickBasedEditor::focusOfChildComponentChanged (FocusChangeType)
{
    resized();
}

void BlickBasedEditor::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    g.setColour (findColour (0x0FF10001));
    // Fills only the band down to the ruler's lower edge; resized() puts the piano roll directly
    // below it.
    g.fillRect (pixels.snapRectangle ({ 0.0f, 0.0f, (float) getWidth(), (float) juce::jmax (ruler.getBottom(), 0) }, true));
}

void BlickBasedEditor::paintOverChildren (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    const auto w = (float) getWidth();
    g.setColour (findColour (0x0FF05002));
    g.fillRect (pixels.verticalLine ((float) editorKeyStripWidth, (float) pianoRoll.getY(), (float) pianoRoll.getHeight()));

    const auto h = editorModel->getTitleBarHeight();
    // Both edges are measured from the frame's top. With a title of 34, a margin of 30, a top
    // stack of 100, a content length of 600 and a bottom stack of 120, the top stack ends at 164
    // and the bottom one starts at 514. A collapsed editor counts as having no content, which
    // pulls the second edge up towards the title.
    const auto topStackBottom = h + editorModel->getTopLeftMargin() + editorModel->getTopLeftStackLength();
    const auto bottomStackTop = h + (editorModel->isCollapsed() ? 0 : editorModel->getContentLength()) - editorModel->getBottomRightStackLength();
    const auto lineA = pixels.horizontalLine (false, 52.0f, (float) bottomStackTop, w - 52.0f);
    const auto lineB = pixels.horizontalLine (true, 52.0f, (float) topStackBottom, w - 52.0f);

    // Stays empty when there is no hint range, and then it intersects neither line below.
    juce::Rectangle<float> hint;
    if (const auto [s, e] = editorModel->getReinsertionHintRange(); e > s)
    {
        // The hint reaches one pixel beyond its range on both sides and is cut to the frame: 200
        // to 203 is drawn from 199 to 204.
        const auto top = juce::jlimit (0, getHeight(), s - 1), bottom = juce::jlimit (0, getHeight(), e + 1);
        hint = pixels.snapRectangle ({ lineA.getX(), (float) top, lineA.getWidth(), (float) (bottom - top) }, false);
        g.setColour (findColour (0x0FF0B002));
        g.fillRect (hint);
    }
    // When the stacks overlap there is no gap to mark, so no separators are drawn. The hint is
    // painted before this test and still shows.
    if (bottomStackTop < topStackBottom)
        return;
    g.setColour (findColour (0x0FF0B001));
    // A separator needs at least one item in its stack and gives way where the hint already covers
    // it.
    if (editorModel->getNumItems (ResizableItemModel::ModeBRAttached) > 0 && ! lineA.intersects (hint))
        g.fillRect (lineA);
    if (editorModel->getNumItems (ResizableItemModel::ModeTLAttached) > 0 && ! lineB.intersects (hint))
        g.fillRect (lineB);
}

// Escape switches to group 0 only when nothing is selected. Otherwise false is returned, and JUCE
// goes on to offer the key to the parent components.
bool BlickBasedEditor::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey || editorModel->getSelection().hasSelectedContent())
        return false;
    editorModel->switchToGroup (0, false);
    return true;
}

//==============================================================================
bool BlickBasedEditor::takesCommandWithoutFocus (juce::CommandID id)
{
    // The comparison relies on the numeric order of the command ids: any command numbered between
    // these two is accepted as well, so the ids cannot be reordered freely.
    return id == ApplicationCommands::editSelectAllParameters
           || (id >= ApplicationCommands::viewMultiEditTool && id <= ApplicationCommands::viewMelodyOutline);
}

void BlickBasedEditor::forwardToChildren (const ObjectPath& path, const juce::Message& message)
{
    pianoRoll.handleMessage (path, message);
    ruler.handleMessage (message);
    forEachPanel ([&] (ParameterPanel& panel) { panel.handleEditorMessage (path, message); });
}

// An empty path means the editor model itself sent the message; otherwise the path's last level
// names the child of the model it came through.
void BlickBasedEditor::handleMessageEditorModel (ObjectPath path, const juce::Message& message)
{
    if (path.getNumLevels() == 0)
    {
        // Events that add, remove or move an item change the panel lists, and the hint needs only
        // a repaint. The editor's own reattachment, resizing and collapsing are dropped here, and
        // whatever remains goes to all children.
        if (auto* change = editorEventAs<ResizableContainerModel::EventAddRemoveItem> (message))
            handleAddRemoveItem (*change);
        else if (auto* move = editorEventAs<ResizableContainerModel::EventReinsertion> (message))
            handleReinsertion (*move);
        else if (editorEventAs<ResizableContainerModel::EventToggleReinsertionHint> (message) != nullptr)
            repaint();
        else if (editorEventAs<ResizableItemModel::EventReattachment> (message) == nullptr
                 && editorEventAs<ResizableItemModel::EventContentResized> (message) == nullptr
                 && editorEventAs<ResizableItemModel::EventCollapseStatusChange> (message) == nullptr)
            forwardToChildren (path, message);
        return;
    }

    const auto kind = path.getKind (-1);
    if (kind == BlickBasedEditorModel::coordinateSystemKind)
    {
        forwardToChildren (path, message);
        if (auto* update = editorEventAs<CoordinateSystem::EventUpdate> (message))
        {
            updateOverlays();
            if (update->snappingChanged)
            {
                // The snapping list is rebuilt first, since resized() places the controls by the
                // box's preferred width.
                updateControls();
                resized();
            }
        }
    }
    else if (kind == BlickBasedEditorModel::selectionKind)
    {
        pianoRoll.handleMessage (path, message);
        forEachPanel ([&] (ParameterPanel& panel) { panel.handleEditorMessage (path, message); });
    }
    else if (kind == BlickBasedEditorModel::pianoRollKind)
    {
        // This is where a click on a tool or mode button comes back: the handler changes the
        // model, and the model's message sets the buttons to match.
        updateControls();
        pianoRoll.handleMessage (path, message);
    }

    // An item's own resizing moves the panels; anything else below an item is its panel's.
    if (path.getNumLevels() == 1
        && (editorEventAs<ResizableItemModel::EventContentResized> (message) != nullptr
            || editorEventAs<ResizableItemModel::EventCollapseStatusChange> (message) != nullptr))
        layoutPanels();
    else if (kind == ResizableItemModel::ModeTLAttached || kind == ResizableItemModel::ModeBRAttached)
        if (auto* panel = getPanel (kind, path.getIndex (-1)))
            panel->handlePanelModelMessage (path, message);
}

void BlickBasedEditor::handleMessageProject (ObjectPath path, const juce::Message& message)
{
    if (path.getNumLevels() == 0)
        return;
    const auto kind = path.getKind (-1);
    if (kind == Project::trackKind)
    {
        auto* project = applicationModel->getProject();
        auto* current = editorModel->getCurrentTrack();
        const bool isCurrent = project != nullptr && current != nullptr && path.getIndex (-1) == project->getChildIndex (current);
        // May be null, either without a project or if the project has no track at that index.
        auto* sender = project != nullptr ? project->getTrack (path.getIndex (-1)) : nullptr;
        // The track's index has to be read before this step, because from here on the path is
        // relative to the track.
        path.descend (1);
        // The piano roll hears about every track and is told whether it is another one than the
        // current; the panels hear only about the current track.
        pianoRoll.handleTrackEvent (path, message, ! isCurrent, sender);
        if (isCurrent)
            forEachPanel ([&] (ParameterPanel& panel) { panel.handleTrackMessage (path, message); });
    }
    else if (kind == Project::libraryKind)
    {
        // Unlike a track's path, this one is passed on whole, with the library level still in it.
        pianoRoll.handleLibraryGroupEvent (path, message);
        forEachPanel ([&] (ParameterPanel& panel) { panel.handleLibraryGroupMessage (path, message); });
    }
    else if (kind == Project::timeAxisKind)
    {
        ruler.handleMessage (message);
        pianoRoll.handleTimeAxisChange();
    }
}

// A change of language runs the layout again because the title and the snapping box are placed by
// their preferred widths. The panels receive every application message, including those handled
// here for the ruler or the piano roll.
void BlickBasedEditor::handleMessageApplication (const juce::Message& message)
{
    if (editorEventAs<ApplicationModel::EventProjectChanged> (message) != nullptr)
        ruler.handleMessage (message);
    else if (editorEventAs<ApplicationSettings::EventInterfaceLanguageChanged> (message) != nullptr)
        resized();
    else if (auto* midi = editorEventAs<ApplicationModel::EventMidiMessageArrived> (message))
        pianoRoll.handleMidiMessage (midi->message);
    forEachPanel ([&] (ParameterPanel& panel) { panel.handleApplicationMessage (message); });
}

void BlickBasedEditor::handleMessageLyrics (const juce::Message& message)
{
    auto* update = editorEventAs<LyricsProcessor::EventLyricsUpdate> (message);
    if (update == nullptr)
        return;
    auto* track = editorModel->getCurrentTrack();
    auto* project = track != nullptr ? track->getProject() : nullptr;
    // Without a current track, or a project to find it in, the comparison is made with -1, so an
    // update for a real track index is not passed on.
    if (update->track == (project != nullptr ? project->getChildIndex (track) : -1))
        pianoRoll.handleLyricsUpdate (message);
}

void BlickBasedEditor::handleMessagePlayback (const juce::Message& message)
{
    if (editorEventAs<PlaybackModel::EventPlayheadMoved> (message) != nullptr)
    {
        updateOverlays();
    }
    else if (editorEventAs<PlaybackModel::EventStatusChanged> (message) != nullptr || editorEventAs<PlaybackModel::EventModeChanged> (message) != nullptr)
    {
        updateOverlays();
        transport.updateButtons();
    }
}

//==============================================================================
BlickBasedEditor::PanelList* BlickBasedEditor::panelsOf (int kind)
{
    // Any other kind gives null, and the callers that take a kind from a message or a parameter
    // test for it.
    return kind == ResizableItemModel::ModeTLAttached ? &topPanels : kind == ResizableItemModel::ModeBRAttached ? &bottomPanels : nullptr;
}

const BlickBasedEditor::PanelList* BlickBasedEditor::panelsOf (int kind) const
{
    // The other overload only takes the address of a member and changes nothing, and the result is
    // const again on return.
    return const_cast<BlickBasedEditor*> (this)->panelsOf (kind);
}

// Gives null for an unknown kind, for an index outside the list and for a slot without a panel, so
// callers have one test to make.
ParameterPanel* BlickBasedEditor::getPanel (int kind, int index) const
{
    const auto* panels = panelsOf (kind);
    return panels != nullptr && juce::isPositiveAndBelow (index, (int) panels->size()) ? (*panels)[(size_t) index].get() : nullptr;
}

// Null slots are counted too, so this matches the range of indexes and not necessarily the number
// of visible panels.
int BlickBasedEditor::getNumPanels (int kind) const
{
    const auto* panels = panelsOf (kind);
    return panels != nullptr ? (int) panels->size() : 0;
}

// Visits the bottom stack, then the top one, and skips null slots. The visitor must not add or
// remove panels, since that would invalidate the iterators in use.
template <typename Visit>
void BlickBasedEditor::forEachPanel (Visit&& visit)
{
    for (auto* panels : { &bottomPanels, &topPanels })
        for (auto& panel : *panels)
            if (panel != nullptr)
                visit (*panel);
}

// Returns null when the item is not a parameter panel model, and callers store that null to keep
// the indexes aligned. A new panel is given the current track and then the group, because it was
// not there to hear of earlier switches.
std::unique_ptr<ParameterPanel> BlickBasedEditor::makePanel (int kind, int index)
{
    auto* panelModel = dynamic_cast<ParameterPanelModel*> (editorModel->getChild (index, kind));
    if (panelModel == nullptr)
        return nullptr;
    auto panel = std::make_unique<ParameterPanel> (panelModel, editorModel);
    if (auto* track = editorModel->getCurrentTrack())
    {
        panel->getLane().trackSwitched (track);
        panel->getLane().groupSwitched (editorModel->getCurrentGroupIndex());
    }
    // Adding the panel as a child does not hand over ownership; the returned pointer keeps it, and
    // destroying the panel also takes it out of the frame.
    addAndMakeVisible (*panel);
    return panel;
}

void BlickBasedEditor::handleAddRemoveItem (const ResizableContainerModel::EventAddRemoveItem& event)
{
    auto* panels = panelsOf (event.kind);
    if (panels == nullptr)
        return;
    if (event.added)
    {
        // Only the position in the list is clamped: with two panels, an index of 5 inserts at 2.
        // The model is still asked for the event's own index, so the item has to be in the model
        // before the event arrives.
        const auto at = juce::jlimit (0, (int) panels->size(), (int) event.index);
        panels->insert (panels->begin() + at, makePanel (event.kind, event.index));
    }
    else if (juce::isPositiveAndBelow (event.index, (int) panels->size()))
    {
        // Erasing the slot destroys the panel, and the later ones move down by one, as the
        // mirrored indexes require.
        panels->erase (panels->begin() + event.index);
    }
    layoutPanels();
}

void BlickBasedEditor::handleReinsertion (const ResizableContainerModel::EventReinsertion& event)
{
    auto* from = panelsOf (event.fromKind);
    auto* to = panelsOf (event.toKind);
    if (from == nullptr || to == nullptr || ! juce::isPositiveAndBelow (event.fromIndex, (int) from->size()))
        return;
    // The panel is moved, not rebuilt, so it keeps its state and remains a child of the frame
    // throughout.
    auto moved = std::move ((*from)[(size_t) event.fromIndex]);
    from->erase (from->begin() + event.fromIndex);
    // The target index counts positions after the removal. Moving A from 0 to 2 within A, B, C
    // leaves B, C first and then inserts at 2, which gives B, C, A.
    const auto at = juce::jlimit (0, (int) to->size(), (int) event.toIndex);
    // Taken before the move into the list, which leaves the owning pointer empty.
    auto* panel = moved.get();
    to->insert (to->begin() + at, std::move (moved));
    if (from != to && panel != nullptr)
        panel->resized(); // its title bar changes sides with the stack
    layoutPanels();
}
