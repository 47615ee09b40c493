/*
 * Lays out the arrangement's title, ruler, track headers, lanes, scroll bars and cursors, and
 * passes messages from the models on to them. Time scrolling and zooming go to the shared
 * coordinate system, whose change messages then refresh the ruler, lanes, bars and cursors.
 * Vertical scrolling has no such model: the vertical bar holds the position and hands it to the
 * headers and lanes together. Several updates read the bounds of other children, so the layout has
 * to come before them.
 */
#include "ui/arrangement/ArrangementView.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "model/Project.h"
#include "render/scheduling/PlaybackModel.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/toolkit/CoordinateSystemController.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
constexpr int viewHeaderWidth = 250;
constexpr int viewRulerHeight = 24;
constexpr int viewControlsWidth = 174;
constexpr int viewBarThickness = 10;

// The constructor keeps the result as a reference, so the model must already hang under an
// application model. The assertion checks this in debug builds only.
ApplicationModel& applicationOf (ArrangementViewModel& model)
{
    auto* application = dynamic_cast<ApplicationModel*> (model.getRoot());
    jassert (application != nullptr); // the arrangement model lives in an application model
    return *application;
}
} // namespace

// Members are built in the order the class declares them, so application and lanes must be
// declared before the members that are built from them.
ArrangementView::ArrangementView (ArrangementViewModel* m)
    : model (*m),
      application (applicationOf (*m)),
      title (m, false),
      edge (m),
      headers (&application, m->getRows()),
      lanes (*m),
      ruler (&application),
      navigator (lanes.getViewState(), application.getBlickBasedEditorModel()->getCoordinateSystem()),
      controls (&application.getPlaybackModel()),
      loopStart (std::make_unique<LoopCursor> (&application, true)),
      loopEnd (std::make_unique<LoopCursor> (&application, false)),
      loopFill (std::make_unique<LoopRegionFill> (&application))
{
    // Children added later are drawn over earlier ones, which puts the playhead and the loop
    // pieces above the lanes.
    for (auto* child : std::initializer_list<juce::Component*> { &title, &edge, &headers, &lanes, &ruler, &navigator, &horizontalBar,
                                                                 &verticalBar, &playhead, loopFill.get(), loopStart.get(), loopEnd.get(),
                                                                 &controls, &addTrackButton })
        addAndMakeVisible (child);
    for (auto* bar : { &horizontalBar, &verticalBar })
    {
        bar->setAlwaysOnTop (true);
        // The horizontal bar counts quarters and the vertical one pixels, so a step is one quarter
        // or one pixel.
        bar->setSingleStepSize (1.0);
        bar->addListener (this);
    }
    addTrackButton.onClick = [this] {
        TrackControlArea::showNewTrackMenu (application, juce::PopupMenu::Options().withTargetComponent (&addTrackButton));
    };
    // Hands the ruler the current geometry at once, without waiting for the first change message.
    ruler.handleMessage (CoordinateSystem::EventUpdate (model.getCoordinateSystem(), false));
    // The navigator lies over the top of the ruler and is hidden while looping.
    navigator.setVisible (! application.getPlaybackModel().isLooping());
    // As an opaque component the view must fill its whole area in paint().
    setOpaque (true);
}

ArrangementView::~ArrangementView()
{
    // The loop pieces go first: they draw over the lanes.
    loopFill.reset();
    loopStart.reset();
    loopEnd.reset();
}

//==============================================================================
void ArrangementView::handleMessageViewModel (ObjectPath path, const juce::Message& message)
{
    // Tested whatever the path, and before the return below, so a message from the model itself
    // also reaches the ruler.
    if (dynamic_cast<const ArrangementViewModel::EventProjectChanged*> (&message) != nullptr)
        ruler.handleMessage (ApplicationModel::EventProjectChanged());
    if (path.getNumLevels() == 0)
        return;
    // The kind is read before descend() alters the path, which the children then get one level
    // further on.
    const auto kind = path.getKind (-1);
    path.descend (1);
    switch (kind)
    {
        case ArrangementViewModel::coordinateSystemKind:
            // Anything placed by time depends on this geometry, so the children, the bars and the
            // cursors are all refreshed.
            ruler.handleMessage (message);
            lanes.handleMessageViewModel (path, message);
            updateScrollBars();
            updateCursors();
            navigator.repaint();
            break;
        case ArrangementViewModel::rowsKind:
            headers.handleMessageViewModel (path, message);
            lanes.handleMessageViewModel (path, message);
            // More, fewer or resized rows change the height the vertical bar covers.
            updateScrollBars();
            break;
        case ArrangementViewModel::selectionKind:
            lanes.handleMessageSelection (path, message);
            break;
        default:
            break;
    }
}

void ArrangementView::handleMessageProject (const ObjectPath& path, const juce::Message& message)
{
    // Each child gets every project message and picks what concerns it; the view itself reacts
    // only to tracks coming or going.
    ruler.handleMessage (message);
    headers.handleMessageProject (path, message);
    lanes.handleMessageProject (path, message);
    if (dynamic_cast<const Project::EventAddRemoveTrack*> (&message) != nullptr)
        updateScrollBars();
}

void ArrangementView::handleMessagePlayback (const juce::Message& message)
{
    if (dynamic_cast<const PlaybackModel::EventPlayheadMoved*> (&message) != nullptr)
    {
        // Comes often during playback, so only the cursors are moved.
        updateCursors();
    }
    else if (dynamic_cast<const PlaybackModel::EventStatusChanged*> (&message) != nullptr
             || dynamic_cast<const PlaybackModel::EventModeChanged*> (&message) != nullptr)
    {
        auto& playback = application.getPlaybackModel();
        updateCursors();
        controls.updateButtons();
        navigator.setVisible (! playback.isLooping());
        // Any status other than stopped counts as active.
        headers.setPlaybackActive (playback.getStatus() != PlaybackModel::stopped);
    }
}

void ArrangementView::handleMessageApplication (const juce::Message& message)
{
    // The controls are placed at the title's preferred width, so the layout is done again for the
    // new language.
    if (dynamic_cast<const ApplicationSettings::EventInterfaceLanguageChanged*> (&message) != nullptr)
        resized();
    else if (dynamic_cast<const CoordinateSystem::EventUpdate*> (&message) != nullptr)
        navigator.repaint();
}

//==============================================================================
void ArrangementView::updateScrollBars()
{
    const auto& geometry = model.getCoordinateSystem();
    const auto [lowest, highest] = geometry.getTimeLimits();
    // Blicks are divided down to quarters, so limits of 0 and 8 * perQuarter give a range of 0 to
    // 8. The jmax keeps the upper limit from falling below the lower one.
    horizontalBar.setRangeLimits (lowest / Blicks::perQuarter, juce::jmax (highest, lowest) / Blicks::perQuarter, juce::sendNotificationAsync);
    // The vertical range is in pixels, with 48 left free below the last row.
    verticalBar.setRangeLimits (0.0, model.getRows().getTopLeftStackLength() + 48.0, juce::sendNotificationAsync);
    const auto [left, right] = geometry.getTimeViewRange();
    horizontalBar.setCurrentRange (left / Blicks::perQuarter, (right - left) / Blicks::perQuarter, juce::sendNotificationAsync);
    // Keeps the scroll position and takes the headers' height as the visible part, so the headers
    // must have their bounds already.
    verticalBar.setCurrentRange (verticalBar.getCurrentRangeStart(), headers.getHeight(), juce::sendNotificationAsync);
}

void ArrangementView::updateCursors()
{
    auto* project = application.getProject();
    if (project == nullptr)
        return;
    const auto& geometry = model.getCoordinateSystem();
    // The playhead is kept in seconds; the project's time axis turns it into blicks, and the
    // geometry turns those into pixels from the lanes' left edge.
    const auto blick = project->getTimeAxis().getBlickFromSeconds (application.getPlaybackModel().getPlayhead());
    const auto x = lanes.getX() + (int) geometry.timeToPixel ((double) blick);
    // Hidden once it is scrolled off to the left, where it would cover the headers: with lanes at
    // 250, a pixel of -10 gives 240.
    playhead.setVisible (x >= lanes.getX());
    if (playhead.isVisible())
        playhead.setPosition (x, lanes.getY(), 3, lanes.getHeight());
    // From the ruler's top to the bottom of the view, so the loop pieces span the ruler and the
    // lanes.
    const juce::Rectangle<int> area (ruler.getX(), ruler.getY(), ruler.getWidth(), getHeight() - ruler.getY());
    loopStart->updatePosition (geometry, area);
    loopEnd->updatePosition (geometry, area);
    loopFill->updatePosition (geometry, area);
}

//==============================================================================
void ArrangementView::resized()
{
    // The minimums and maximums below keep sizes from going negative when the view is smaller than
    // its fixed parts.
    const auto w = getWidth(), h = getHeight();
    const auto t = juce::jmin (h, model.getTitleBarHeight());
    title.setBounds (0, 0, w, t);
    edge.setEdgeBounds (getBounds());
    // Shown only while the view or one of its children has the keyboard focus;
    // focusOfChildComponentChanged() runs this again when that changes.
    controls.setVisible (hasKeyboardFocus (true));
    if (controls.isVisible())
        controls.setBounds (title.getPreferredWidth(), 0, viewControlsWidth, juce::jmax (t - 2, 0));

    // A collapsed view lays out only its title row; the parts below keep their former bounds.
    if (! model.isCollapsed())
    {
        // In a view of 800 by 400 with a title of 30, the headers take 250 and the ruler 24, so
        // the lanes start at 250, 54 and measure 550 by 346.
        const auto headerWidth = juce::jmin (w, viewHeaderWidth);
        const auto rulerHeight = juce::jmax (juce::jmin (h - t, viewRulerHeight), 0);
        const auto laneWidth = w - headerWidth;
        const auto rest = juce::jmax (h - t - rulerHeight, 0);
        ruler.setBounds (headerWidth, t, laneWidth, rulerHeight);
        // Covers the top eight pixels of the ruler.
        navigator.setBounds (headerWidth, t, laneWidth, 8);
        // Right-aligned in the header column, five pixels from its edge: with a width of 250 the
        // button spans 221 to 245.
        const auto s = juce::jmax (headerWidth - 5, 0), b = juce::jmin (s, 24);
        addTrackButton.setBounds (s - b, t, b, rulerHeight);
        headers.setBounds (0, t + rulerHeight, headerWidth, rest);
        lanes.setBounds (headerWidth, t + rulerHeight, laneWidth, rest);
        // The bars lie over the lanes' right and bottom edges, each shortened by the other's
        // thickness so that they do not meet in the corner.
        verticalBar.setBounds (w - viewBarThickness, t + rulerHeight, viewBarThickness, juce::jmax (rest - viewBarThickness, 0));
        horizontalBar.setBounds (headerWidth, h - viewBarThickness, juce::jmax (laneWidth - viewBarThickness, 0), viewBarThickness);
        // Set before the scroll bars are updated, since they read the visible time range from the
        // same geometry.
        model.getCoordinateSystem().setWidth ((double) laneWidth);
        updateScrollBars();
    }
    updateCursors();
}

void ArrangementView::focusOfChildComponentChanged (FocusChangeType) { resized(); }

void ArrangementView::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    g.setColour (findColour (ArrangementColourIds::viewBackground));
    g.fillRect (pixels.getSnappedLocalBounds());
    // The band runs behind both the title and the ruler and is filled over the background.
    g.setColour (findColour (ArrangementColourIds::titleBand));
    g.fillRect (pixels.snapRectangle ({ 0.0f, 0.0f, (float) getWidth(), (float) (model.getTitleBarHeight() + viewRulerHeight) }, false));
}

void ArrangementView::scrollBarMoved (juce::ScrollBar* bar, double start)
{
    if (bar == &horizontalBar)
    {
        // Turns the bar's quarters back into blicks, the reverse of updateScrollBars().
        model.getCoordinateSystem().setTimeLeft (start * Blicks::perQuarter);
    }
    else
    {
        // Headers and lanes must get the same offset, or the rows no longer line up.
        headers.setVerticalOffset ((int) start);
        lanes.setVerticalOffset ((int) start);
    }
}

namespace
{
NavigationModifiers viewNavigationSettings() { return ApplicationSettings::getInstance().getNavigationModifiers(); }
} // namespace

void ArrangementView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    CoordinateSystem::Controller controller (model.getCoordinateSystem(), viewNavigationSettings);
    // Goes through the bar rather than to the children, so scrollBarMoved() moves the headers and
    // lanes and the bar's limits apply. A direction of 0.5 gives -10 steps, ten pixels up.
    controller.verticalScroll = [this] (double direction, const juce::MouseEvent&) { verticalBar.moveScrollbarInSteps ((int) (-direction * 20.0)); };
    // The geometry counts from the lanes' left edge, so the pointer's position is converted from
    // the view to the lanes first.
    controller.mouseWheelMove (e.getEventRelativeTo (&lanes), wheel);
}

void ArrangementView::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    CoordinateSystem::Controller controller (model.getCoordinateSystem(), viewNavigationSettings);
    // Converted for the same reason as in mouseWheelMove(), so that the zoom works from the time
    // under the pointer.
    controller.mouseMagnify (e.getEventRelativeTo (&lanes), scaleFactor);
}
