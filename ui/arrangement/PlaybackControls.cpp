/*
 * Turns clicks into calls on the playback model and draws the button icons as vector paths. A
 * click on a transport button changes no icon itself: updateButtons reads the model's status and
 * rebuilds the icons, called by the owner or by resized. The toggles run both ways, as
 * buttonSetStateChanged writes a switched toggle to the model or the settings and updateButtons
 * reads them back without notifying. Hovering over a toggle posts a status bar hint worded for its
 * present state.
 */
#include "ui/arrangement/PlaybackControls.h"

#include "appmodel/ApplicationSettings.h"
#include "appmodel/StatusBarMessages.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/arrangement/ArrangementColourIds.h"

namespace
{
juce::Path roundedTriangle (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    return p.createPathWithRoundedCorners (2.0f);
}

void paintKeepPlayheadIcon (juce::Graphics& g)
{
    juce::Path p;
    p.addTriangle (6.0f, 4.0f, 8.5f, 6.5f, 11.0f, 4.0f);
    p.addRectangle (8.0f, 4.0f, 1.0f, 8.0f);
    p.addTriangle (12.0f, 4.0f, 18.0f, 8.0f, 12.0f, 12.0f);
    g.fillPath (p);
}

// The arrow head is filled before the clip opens a gap in the outline's lower edge: its tip at x
// 10 reaches into the excluded x 8 to 11 and would be cut off.
void paintLoopIcon (juce::Graphics& g)
{
    juce::Path head;
    head.addTriangle (10.0f, 11.5f, 14.0f, 9.0f, 14.0f, 14.0f);
    g.fillPath (head);
    juce::Graphics::ScopedSaveState state (g);
    g.excludeClipRegion ({ 8, 10, 3, 4 });
    g.drawRoundedRectangle (5.5f, 4.5f, 11.0f, 7.0f, 2.0f, 1.0f);
}

void paintMetronomeIcon (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state (g);
    g.excludeClipRegion ({ 6, 4, 4, 3 });
    juce::Path body;
    body.startNewSubPath (7.5f, 4.5f);
    body.lineTo (14.5f, 4.5f);
    body.lineTo (16.5f, 11.5f);
    body.lineTo (5.5f, 11.5f);
    body.closeSubPath();
    g.strokePath (body.createPathWithRoundedCorners (2.0f), juce::PathStrokeType (1.0f));
    g.drawLine (11.0f, 9.5f, 7.5f, 4.0f, 1.0f);
}
} // namespace

// The model is dereferenced at once and used by the button handlers later, so it must not be null
// and must outlive the controls.
PlaybackControls::PlaybackControls (PlaybackModel* model) : playback (*model)
{
    // Added in the order of the Toggle enum, whose values serve as button indices in
    // updateButtons, buttonSetStateChanged and postToggleHint.
    toggles.addButton (paintKeepPlayheadIcon);
    toggles.addButton (paintLoopIcon);
    toggles.addButton (paintMetronomeIcon);
    for (int i = 0; i < toggles.getNumButtons(); ++i)
        toggles.setButtonMouseEnterCallback (i, [this, i] { postToggleHint (i); });
    toggles.listener = this;

    // mayStart is asked only when stopped, so a running transport can be paused whatever it would
    // answer.
    playPause.onClick = [this] {
        if (playback.getStatus() != PlaybackModel::stopped)
            playback.pause();
        else if (! mayStart || mayStart())
            playback.play (false, true);
    };
    stop.onClick = [this] { playback.stop(); };
    // While anything runs, this pauses as the play button does; a recording starts only from
    // stopped.
    record.onClick = [this] {
        if (playback.getStatus() != PlaybackModel::stopped)
            playback.pause();
        else if (! mayStart || mayStart())
            playback.record (true);
    };
    toBeginning.onClick = [this] { playback.seekToBeginning(); };
    toEnd.onClick = [this] { playback.seekToEnd(); };

    for (auto* button : { &playPause, &stop, &record, &toBeginning, &toEnd })
        addAndMakeVisible (*button);
    addAndMakeVisible (toggles);
}

// The toggles are destroyed after this body has run, so the listener is cleared while the object
// is still whole.
PlaybackControls::~PlaybackControls() { toggles.listener = nullptr; }

// Icons are drawn in a box 12 high from the origin and moved here to the button's middle: at a
// height of 30 the offset is 9. That offset is fixed in the path, so a new height needs new
// graphics. Each painter keeps its own copy of the path but looks the colour up when it paints.
void PlaybackControls::setButtonGraphics (GraphicalButton& button, juce::Path icon, bool active)
{
    icon.applyTransform (juce::AffineTransform::translation (4.0f, (float) ((getHeight() - 12) / 2)));
    const auto fillIn = [&button, icon] (int colourId) {
        return [&button, icon, colourId] (juce::Graphics& g, UnaliasingContext*) {
            g.setColour (button.findColour (colourId));
            g.fillPath (icon);
        };
    };
    button.normalPaint = fillIn (active ? ArrangementColourIds::transportIconActive : ArrangementColourIds::transportIcon);
    button.overPaint = fillIn (ArrangementColourIds::transportIconOver);
    button.downPaint = fillIn (ArrangementColourIds::transportIconOver);
    button.repaint();
}

// Any status but stopped shows the lit pause icon, so a recording lights both that and the record
// dot.
void PlaybackControls::updateButtons()
{
    const auto status = playback.getStatus();
    const auto stopped = status == PlaybackModel::stopped;
    if (stopped)
    {
        setButtonGraphics (playPause, roundedTriangle ({ 0, 0 }, { 10, 6 }, { 0, 12 }), false);
    }
    else
    {
        juce::Path pause;
        pause.addRoundedRectangle (0.0f, 1.0f, 4.0f, 10.0f, 1.0f);
        pause.addRoundedRectangle (6.0f, 1.0f, 4.0f, 10.0f, 1.0f);
        setButtonGraphics (playPause, pause, true);
    }

    juce::Path square;
    square.addRoundedRectangle (0.0f, 1.0f, 10.0f, 10.0f, 1.0f);
    setButtonGraphics (stop, square, false);
    stop.setEnabled (! stopped);

    auto end = roundedTriangle ({ 10, 6 }, { 1, 1 }, { 1, 11 });
    end.addRectangle (10.0f, 1.0f, 1.0f, 10.0f);
    setButtonGraphics (toEnd, end, false);
    auto beginning = roundedTriangle ({ 1, 6 }, { 10, 1 }, { 10, 11 });
    beginning.addRectangle (0.0f, 1.0f, 1.0f, 10.0f);
    setButtonGraphics (toBeginning, beginning, false);

    juce::Path dot;
    dot.addEllipse (0.0f, 1.0f, 10.0f, 10.0f);
    setButtonGraphics (record, dot, status == PlaybackModel::recording);

    toggles.setButtonState (keepPlayheadToggle, playback.getResumeMode(), false);
    toggles.setButtonState (loopToggle, playback.isLooping(), false);
    toggles.setButtonState (metronomeToggle, ApplicationSettings::getInstance().getMetronomeEnabled(), false);
}

void PlaybackControls::resized()
{
    // Comes first because the icons' vertical offset is worked out from the new height.
    updateButtons();
    toggles.setBounds (0, 4, 72, juce::jmax (getHeight() - 8, 0));
    auto x = 76;
    for (auto* button : { &playPause, &stop, &record, &toBeginning, &toEnd })
    {
        // The buttons share what is right of the toggles, 20 pixels each, and the last ones shrink
        // first: in a width of 170 the fifth starts at 156 and gets 14. Once the room is used up
        // the rest get a width of 0.
        const auto width = juce::jlimit (0, 20, getWidth() - x);
        button->setBounds (x, 0, width, getHeight());
        x += width;
    }
}

void PlaybackControls::buttonSetStateChanged (ButtonSet*, int index, bool isOn)
{
    switch (index)
    {
        case keepPlayheadToggle:
            playback.setResumeMode (isOn, true);
            break;
        case loopToggle:
            playback.setLooping (isOn, true);
            // Without a loop range yet, loop two seconds around the playhead.
            if (playback.getLoopEnd() <= playback.getLoopStart() && playback.getLoopStart() == 0.0)
            {
                // The start is held at zero, which shortens the range near the beginning: a
                // playhead at 0.4 loops from 0 to 1.4, one at 10 from 9 to 11.
                const auto p = playback.getPlayhead();
                const auto start = juce::jmax (p - 1.0, 0.0);
                playback.setLoopRange (true, start, juce::jmax (p + 1.0, start));
            }
            break;
        case metronomeToggle:
            ApplicationSettings::getInstance().setMetronomeEnabled (isOn);
            break;
        default:
            break;
    }
}

void PlaybackControls::postToggleHint (int index)
{
    const auto on = toggles.getButtonState (index);
    juce::String text;
    if (index == keepPlayheadToggle)
        text = on ? "Playback: keep the playhead after pausing." : "Playback: reset the playhead after pausing.";
    else if (index == loopToggle)
        text = on ? "Playback: loop enabled." : "Playback: loop disabled.";
    else
        text = on ? "Playback: metronome enabled." : "Playback: metronome disabled.";
    // The whole English sentence is the key of the translation lookup, so rewording one above
    // needs the translations changed with it.
    postStatusBarMessage (&playback, TRANS (text), 0, true);
}
