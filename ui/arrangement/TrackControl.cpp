/*
 * Shows and edits one track in the header beside its lane: name, voice or audio file, mute, solo,
 * gain and pan. updateControls copies the track into the controls without notifying, and user
 * input goes the other way, with an undo record opened before each change to the model. Knob
 * movements share one open mixer edit from the first value change to the end of the drag. The
 * voice label reports its mouse events to the header, which tells the two apart by the event's
 * component.
 */
#include "ui/arrangement/TrackControl.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/TrackItemModel.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/TooltipSingleton.h"

namespace
{
constexpr float headerNameFontHeight = 17.0f;
constexpr int headerStripWidth = 24;
// Made up of the 32 pixels left of the label and the 84 pixels that resized reserves at the right
// edge, so it must change together with them.
constexpr int headerRightControls = 116; // knobs and buttons right of the voice label

// A 12 × 12 glyph: headphones for an audio track, a singing head for a vocal one.
juce::Path makeTrackIcon (bool instrumental)
{
    juce::Path p;
    if (instrumental)
    {
        // Angles run clockwise from twelve o'clock, so this is the upper half of the circle: the
        // headband.
        p.addCentredArc (6.0f, 7.0f, 5.0f, 5.0f, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
        // paint fills the whole icon, and a bare arc would fill as a half disc. The arc is
        // therefore turned into its 1.5 pixel outline before the ear pieces are added.
        p = [&p] {
            juce::Path stroked;
            juce::PathStrokeType (1.5f).createStrokedPath (stroked, p);
            return stroked;
        }();
        p.addRoundedRectangle (0.0f, 7.0f, 3.0f, 5.0f, 1.0f);
        p.addRoundedRectangle (9.0f, 7.0f, 3.0f, 5.0f, 1.0f);
    }
    else
    {
        p.addEllipse (1.0f, 0.0f, 6.0f, 6.0f);
        p.addRoundedRectangle (0.0f, 7.0f, 8.0f, 5.0f, 2.0f);
        p.addRectangle (9.0f, 2.0f, 1.0f, 3.0f);
        p.addRectangle (11.0f, 1.0f, 1.0f, 5.0f);
    }
    return p;
}

void paintMuteSoloButton (juce::Graphics& g, juce::Button& button, const Track& track, bool on, const char* letter)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // A lit button takes the colour of its track; an unlit one uses the theme's fill.
    g.setColour (on ? juce::Colour ((juce::uint32) track.dispColor).brighter (0.1f)
                    : button.findColour (ArrangementColourIds::muteSoloOffFill));
    g.fillRect (bounds);
    g.setColour (button.findColour (on ? ArrangementColourIds::muteSoloOnText : ArrangementColourIds::muteSoloOffText));
    g.setFont (14.0f);
    g.drawText (letter, bounds.translated (0.0f, -1.0f), juce::Justification::centred, false);
}
} // namespace

TrackControl::TrackControl (ApplicationModel* model, TrackItemModel* item)
    : application (*model),
      row (*item),
      dragArea (item, ReinsertionDragArea::VerticalRow),
      pulseTimer ([this] {
          // At 24 ticks a second, the 24 steps make one pulse per second.
          pulseTick = (pulseTick + 1) % 24;
          updateVoiceColour();
      })
{
    nameLabel.setFont (headerNameFontHeight);
    nameLabel.setEditable (false, true, false);
    nameLabel.addListener (this);
    // Clicks on the name fall through to the header, which selects the track or opens the name
    // editor on a double click. Children of the label still receive clicks, so the open text
    // editor stays usable.
    nameLabel.setInterceptsMouseClicks (false, true);
    nameLabel.setMinimumHorizontalScale (0.9f);
    // Presses and hovering on the voice label arrive in the header's own mouse methods with the
    // label as eventComponent. The destructor takes the registration back.
    voiceLabel.addMouseListener (this, false);
    voiceLabel.setMinimumHorizontalScale (0.9f);

    gainKnob.setRange (-24.0, 24.0, 0.1);
    panKnob.setRange (-1.0, 1.0, 0.01);
    for (auto* knob : { &gainKnob, &panKnob })
    {
        knob->setDoubleClickReturnValue (true, 0.0);
        knob->addListener (this);
    }
    muteButton.addListener (this);
    soloButton.addListener (this);
    icon = makeTrackIcon (isInstrumental());
    dragArea.onReinsert = [this] (const juce::MouseEvent&, ReinsertionDragArea::ReinsertDestination destination, ResizableContainerModel*) {
        // A negative index is no destination and leaves the order alone.
        if (destination.index >= 0)
            moveInDisplayOrder (destination.index);
    };

    for (auto* child : std::initializer_list<juce::Component*> { &dragArea, &muteButton, &soloButton, &gainKnob, &panKnob, &nameLabel, &voiceLabel })
        addAndMakeVisible (child);
    updateControls();
}

TrackControl::~TrackControl()
{
    voiceLabel.removeMouseListener (this);
}

// The row must have a track for as long as the header lives; the constructor already relies on it.
Track& TrackControl::getTrack() const { return *row.getTrack(); }

bool TrackControl::isInstrumental() const { return getTrack().mainRef.isInstrumental; }

//==============================================================================
void TrackControl::updateControls()
{
    auto& track = getTrack();
    nameLabel.setText (track.name, juce::dontSendNotification);
    voiceLabel.setText (voiceText(), juce::dontSendNotification);
    fitVoiceLabel();
    installMuteSoloPainters();
    // The knobs are set silently. A notification would reach sliderValueChanged and open a mixer
    // edit merely because the display was refreshed.
    panKnob.setValue (track.mixer.pan, juce::dontSendNotification);
    gainKnob.setValue (track.mixer.gainDecibel, juce::dontSendNotification);
    nameLabel.setColour (juce::Label::textColourId, findColour (ArrangementColourIds::headerName));
    updateVoiceColour();
    repaint();
}

void TrackControl::lookAndFeelChanged()
{
    // setColour stores a fixed colour in the label, so it has to be looked up again when the theme
    // changes.
    nameLabel.setColour (juce::Label::textColourId, findColour (ArrangementColourIds::headerName));
}

juce::String TrackControl::voiceText() const
{
    const auto& main = getTrack().mainRef;
    // An audio track has a file in place of a voice; each kind has its own text for when none is
    // set.
    if (main.isInstrumental)
        return main.getAudioFile() != juce::File() ? main.getAudioFile().getFileName() : TRANS ("(No audio)");
    return main.database.name.isNotEmpty() ? TRANS (main.database.name) : TRANS ("(No default voice)");
}

// Sizes the label to its text, so that only the text reacts to hovering and clicks. A header 300
// wide leaves 184: a text 150.5 wide gives 151 + 8 = 159, while one of 180 reaches the limit with
// its margin and is set in the smaller font.
void TrackControl::fitVoiceLabel()
{
    const auto available = getWidth() - headerRightControls;
    const auto text = voiceLabel.getText();
    juce::Font font (headerNameFontHeight);
    if (font.getStringWidthFloat (text) + 8.0f >= (float) available)
        font.setHeight (16.0f);
    voiceLabel.setFont (font);
    // The outer limit of 0 matters for headers narrower than the reserved controls, where
    // available is negative.
    const auto width = juce::jmax (0, juce::jmin ((int) std::ceil (font.getStringWidthFloat (text)) + 8, available));
    voiceLabel.setSize (width, voiceLabel.getHeight());
}

void TrackControl::updateVoiceColour()
{
    auto colour = voiceLabel.getLookAndFeel().findColour (juce::Label::textColourId);
    const auto& track = getTrack();
    // Only an unmuted vocal track without a voice pulses; for other tracks the timer may run, but
    // the colour stays plain.
    if (pulsing && ! track.mixer.mute && ! isInstrumental() && track.mainRef.database.name.isEmpty())
        colour = colour.interpolatedWith (findColour (ArrangementColourIds::transportIconOver),
                                          (float) (0.5 - 0.5 * std::cos (pulseTick * juce::MathConstants<double>::pi / 12.0)));
    if (voiceLabel.isMouseOver())
        colour = colour.brighter (0.4f);
    voiceLabel.setColour (juce::Label::textColourId, colour);
}

void TrackControl::setPulsing (bool shouldPulse)
{
    pulsing = shouldPulse;
    if (pulsing)
    {
        // Starting from tick 0 means that the pulse begins at the plain colour.
        pulseTick = 0;
        pulseTimer.startTimerHz (24);
    }
    else
    {
        pulseTimer.stopTimer();
    }
    // Applied in both cases: when pulsing stops, this restores the plain colour in place of the
    // last blended one.
    updateVoiceColour();
}

void TrackControl::installMuteSoloPainters()
{
    for (auto* button : { &muteButton, &soloButton })
    {
        const auto isMute = button == &muteButton;
        button->setPaint ([this, button, isMute] (juce::Graphics& g, UnaliasingContext*) {
            // The state is read at paint time, so a repaint is enough to show a changed mixer
            // without installing the painter again.
            const auto& mixer = getTrack().mixer;
            paintMuteSoloButton (g, *button, getTrack(), isMute ? mixer.mute : mixer.solo, isMute ? "M" : "S");
        });
        button->repaint();
    }
}

//==============================================================================
void TrackControl::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto c = juce::jmax (h - 12, 0);
    nameLabel.setBounds (32, 6, juce::jmax (juce::jmax (w - 32, 0) - 84, 0), c / 2);
    // The lower half takes the odd pixel when c is odd. The width set here is provisional, since
    // fitVoiceLabel shrinks it and keeps the height.
    voiceLabel.setBounds (32, 6 + c / 2, juce::jmax (w - 32, 0), c - c / 2);
    fitVoiceLabel();
    dragArea.setBounds (0, 0, headerStripWidth, h);

    // From a header width of 34 upwards this is 14; below that the buttons shrink, down to 0.
    const auto buttonWidth = juce::jmax (juce::jmin (w, 34) - 20, 0);
    muteButton.setBounds (w - 24, 9, buttonWidth, juce::jmax (juce::jmin (h - 18, 14), 0));
    const auto soloHeight = juce::jmax (juce::jmin (h - 32, 14), 0);
    soloButton.setBounds (w - 24, h - 9 - soloHeight, buttonWidth, soloHeight);

    // The space for both knobs is 46 at any width of 38 or more. At a width of 300 the pan knob is
    // placed from its right end at 243 and the gain knob at 216, each 19 wide.
    const auto a = juce::jmax (juce::jmax (w - 38, 0) - w + 84, 0);
    const auto knobHeight = juce::jmin (juce::jmax (h - 20, 0), 19);
    const auto panWidth = juce::jmin (a, 19);
    panKnob.setBounds (w - 84 + a - panWidth, 11, panWidth, knobHeight);
    gainKnob.setBounds (w - 84, 11, juce::jmin (a - panWidth, 19), knobHeight);
}

void TrackControl::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    const auto w = (float) getWidth();
    const auto h = getHeight();
    const auto current = application.getCurrentTrack() == &getTrack();
    g.setColour (findColour (current ? ArrangementColourIds::headerBackgroundCurrent : ArrangementColourIds::headerBackground));
    g.fillRect (pixels.getSnappedLocalBounds());
    g.setColour (juce::Colour ((juce::uint32) getTrack().dispColor));
    g.fillRect (pixels.snapRectangle ({ 0.0f, 0.0f, (float) headerStripWidth, (float) h }, false));
    g.setColour (findColour (ArrangementColourIds::lanesBorder));
    g.fillRect (pixels.horizontalLine (false, 0.0f, (float) h, w));

    g.setColour (findColour (ArrangementColourIds::headerIcon));
    // The icon is centred in the upper half of the strip and the grip lines fill the lower half.
    // With a height of 60 the icon starts at y = 13.
    g.fillPath (icon, icon.getTransformToScaleToFit ({ 6.0f, 4.0f + (float) ((h / 2 - 12) / 2), 12.0f, 12.0f }, true));
    drawGripLines (g, { 0, h / 2, headerStripWidth, h - h / 2 }, findColour (ArrangementColourIds::headerGrip));

    // The pan tick and the balance and level glyphs under the knobs.
    g.setColour (findColour (ArrangementColourIds::knobGlyph));
    // The half pixel puts the one pixel line on a pixel centre, which keeps it sharp; the glyph
    // positions below end in .5 for the same reason.
    const auto panCentre = (float) panKnob.getBounds().getCentreX() + 0.5f;
    g.drawLine (panCentre, (float) panKnob.getY() - 4.0f, panCentre, (float) panKnob.getY() - 2.0f, 1.0f);
    const auto e = (float) (h - 9);
    // Each offset plus half its length is 4, so all six bars share one centre line and form a bow
    // tie that narrows towards the middle. The level bars instead stand on one base and grow from
    // 1 to 6 pixels.
    const int balanceOffsets[] = { 1, 2, 3, 3, 2, 1 }, balanceLengths[] = { 6, 4, 2, 2, 4, 6 };
    for (int i = 0; i < 6; ++i)
    {
        const auto x = w - 52.5f + 2.0f * (float) i;
        g.drawLine (x, e - (float) balanceOffsets[i], x, e - (float) (balanceOffsets[i] + balanceLengths[i]), 1.0f);
        const auto levelX = w - 79.5f + 2.0f * (float) i;
        g.drawLine (levelX, e - 1.0f, levelX, e - 1.0f - (float) (i + 1), 1.0f);
    }
}

//==============================================================================
void TrackControl::mouseEnter (const juce::MouseEvent& e)
{
    if (e.eventComponent == &voiceLabel)
        updateVoiceColour();
}

void TrackControl::mouseExit (const juce::MouseEvent&) { updateVoiceColour(); }

void TrackControl::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &voiceLabel)
    {
        if (isInstrumental())
            chooseInstrumentalAudio();
        else
            chooseVoice();
        // A press on the voice label ends here, so it neither makes the track current nor opens
        // the header menu.
        return;
    }
    if (e.eventComponent != this)
        return;
    // An audio track is not made current from its header. For a vocal track this happens before
    // the menu, so a right click selects it too.
    if (! isInstrumental() && application.getCurrentTrack() != &getTrack())
        application.setCurrentTrack (&getTrack(), false);
    if (e.mods.isRightButtonDown())
        showHeaderMenu();
}

void TrackControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        nameLabel.showEditor();
}

void TrackControl::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel)
        return;
    auto& track = getTrack();
    // The record comes first so that the renaming is an undo step of its own.
    track.newUndoRecord();
    track.setName (nameLabel.getText(), true);
}

void TrackControl::buttonClicked (juce::Button* button)
{
    auto& mixer = getTrack().mixer;
    if (button != &muteButton && button != &soloButton)
        return;
    // The toggle is complete in itself: record, edit and finish happen within one click, unlike
    // the knobs, whose edit stays open across calls.
    mixer.newUndoRecord();
    mixer.beginEdit();
    if (button == &muteButton)
        mixer.mute = ! mixer.mute;
    else
        mixer.solo = ! mixer.solo;
    mixer.finishEdit (true);
}

void TrackControl::sliderValueChanged (juce::Slider* slider)
{
    auto& mixer = getTrack().mixer;
    // Only the first change of a gesture opens the record and the edit. Later ones just write the
    // value and send interim events, so a whole drag undoes in one step once sliderDragEnded
    // finishes it.
    if (! mixerEditOpen)
    {
        mixer.newUndoRecord();
        mixer.beginEdit();
        mixerEditOpen = true;
    }
    if (slider == &gainKnob)
        mixer.gainDecibel = gainKnob.getValue();
    else
        mixer.pan = panKnob.getValue();
    mixer.sendInterimEvents();
    showKnobValue (*slider);
}

void TrackControl::sliderDragEnded (juce::Slider* slider)
{
    // The framework also ends "drags" that changed nothing (a click, a wheel step, a double
    // click): only an edit this header opened is finished, never one opened elsewhere.
    if (! mixerEditOpen)
        return;
    mixerEditOpen = false;
    getTrack().mixer.finishEdit (true);
    showKnobValue (*slider);
}

void TrackControl::showKnobValue (juce::Slider& knob)
{
    const auto text = &knob == &gainKnob ? juce::String (knob.getValue()) + " dB" : juce::String (knob.getValue());
    // The window owns its tooltip; without one there is nothing to show the value in.
    if (auto* tooltip = TooltipSingleton::find (application.getUIModel().getTooltipKey()))
        tooltip->showTooltip (knob.localPointToGlobal (knob.getLocalBounds().getBottomRight() + juce::Point<int> (0, 8)), text, 500);
}

//==============================================================================
void TrackControl::showHeaderMenu()
{
    auto* project = getTrack().getProject();
    if (project == nullptr)
        return;
    const auto instrumental = isInstrumental();
    juce::PopupMenu menu;
    menu.addItem (TRANS ("Duplicate Track"), ! instrumental, false, [project, track = &getTrack(), dialogs = &application.getDialogs()] {
        // The copy's main group is its own; its placements share the library's groups.
        if (const auto crossed = ProjectBounds::findExcessOfTracks (*project, 1, track->mainGroup.getNumNotes()); crossed.isNotEmpty())
        {
            dialogs->refuseBeyondBound ("Duplicate Track", crossed);
            return;
        }
        project->newUndoRecord();
        project->addTrack (std::make_unique<Track> (*track), -1, true);
    });
    menu.addSeparator();
    // The last vocal track cannot be deleted; audio tracks always can.
    menu.addItem (TRANS ("Delete Track"), instrumental || project->countVocalTracks() > 1, false, [project, track = &getTrack()] {
        // The index is searched when the item is chosen, as the order may have changed while the
        // menu was open. The track is found by address alone, and if it is no longer in the
        // project nothing happens.
        for (int i = 0; i < project->getNumTracks(); ++i)
            if (project->getTrack (i) == track)
            {
                project->newUndoRecord();
                project->removeTrack (i, true);
                return;
            }
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void TrackControl::chooseVoice()
{
    auto& main = getTrack().mainRef;
    auto menu = DatabaseManager::getInstance()->getVoiceSelectorMenu (main.database.name, [reference = &main] (auto voice) {
        // The choice is logged only if the assignment reports success, and the name is read
        // afterwards, so it is the newly assigned one.
        if (assignVoice (*reference, *voice))
            SessionAnalytics::getInstance().logSetDatabase (reference->database.name, 0);
    }, &main);
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&voiceLabel));
}

void TrackControl::chooseInstrumentalAudio()
{
    juce::Component::SafePointer<TrackControl> header (this);
    application.getDialogs().chooseInstrumental ([header] (juce::File file) {
        // The file arrives later through a callback, and the header may have been deleted by then.
        // Its track is fetched only after this test.
        if (header == nullptr)
            return;
        auto& main = header->getTrack().mainRef;
        // Its own undo step: never merged into the edit before it.
        main.newUndoRecord();
        main.setAudio (file, true);
    });
}

void TrackControl::moveInDisplayOrder (int destination)
{
    auto* project = getTrack().getProject();
    auto* rows = row.getContainer();
    // Dropping the row where it already lies returns before an undo record is opened. Without a
    // container the position cannot be compared, and the move goes ahead.
    if (project == nullptr || (rows != nullptr && rows->getChildIndex (&row) == destination))
        return;
    for (int i = 0; i < project->getNumTracks(); ++i)
        if (project->getTrack (i) == &getTrack())
        {
            project->newUndoRecord();
            // The two numbers belong to different orders: i is the index of the track in the
            // project, destination its place among the displayed rows.
            project->setTrackDisplayOrder (i, destination, true);
            return;
        }
}
