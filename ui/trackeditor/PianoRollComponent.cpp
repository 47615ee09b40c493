/*
 * Draws the piano roll canvas and keeps a note area and a tag for the main group and the group
 * references of the current track, in two parallel arrays where index 0 is the main group. The
 * canvas paints rows, grid, shading, other tracks' melody and the picture; the note areas are
 * children above it. Scroll bars and resizing write to the shared coordinate system, whose update
 * event returns through handleMessage and realigns bars, key strip, areas and tags. Track and
 * library events are routed to the areas showing the changed object. System pixel 0 is the key
 * strip's right edge, so canvas positions add keyboardWidth.
 */
#include "ui/trackeditor/PianoRollComponent.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/LibraryGroupDrag.h"
#include "editing/NoteGroupReferenceSelectable.h"
#include "editing/NoteSelectable.h"
#include "lyrics/LyricsProcessor.h"
#include "model/Note.h"
#include "model/Project.h"
#include "model/TimeAxis.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/scheduling/ProjectManager.h"
#include "ui/toolkit/UIResourceManager.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{

// Null when the message is of another class, so a call serves as both test and cast inside an if.
template <typename Event>
const Event* eventAs (const juce::Message& message)
{
    return dynamic_cast<const Event*> (&message);
}
} // namespace

PianoRollComponent::PianoRollComponent (BlickBasedEditorModel* model)
    : TrackLevelComponent (model), AutoScrollBehavior (model->getCoordinateSystem(), *this)
{
    applicationModel = dynamic_cast<ApplicationModel*> (editorModel->getRoot());
    // An opaque component must cover its whole area, which paint does with its first fill.
    setOpaque (true);

    addAndMakeVisible (keyboard);
    addAndMakeVisible (horizontalScrollBar);
    addAndMakeVisible (verticalScrollBar);
    // Both rubber band parts start hidden. The fill is added before the note areas and lies
    // beneath them, while the outline stays on top.
    addChildComponent (selectionBackground);
    addChildComponent (selectionForeground);

    selectionForeground.setAlwaysOnTop (true);
    horizontalScrollBar.setAlwaysOnTop (true);
    verticalScrollBar.setAlwaysOnTop (true);
    selectionBackground.setInterceptsMouseClicks (false, false);
    selectionForeground.setInterceptsMouseClicks (false, false);

    // One step is a quarter note on the horizontal bar and a semitone on the vertical one, the
    // units updateScrollBars uses.
    horizontalScrollBar.setSingleStepSize (1.0);
    verticalScrollBar.setSingleStepSize (1.0);
    horizontalScrollBar.addListener (this);
    verticalScrollBar.addListener (this);
    keyboard.setListener (this);
    keyboard.setAlwaysOnTop (true);
}

PianoRollComponent::~PianoRollComponent()
{
    // The areas hold this object as their listener, so they are deleted here, while its members
    // still exist.
    for (int i = groupTags.size(); --i >= 0;)
        groupTags.remove (i);
    for (int i = noteAreas.size(); --i >= 0;)
        noteAreas.remove (i);
}

//==============================================================================
void PianoRollComponent::paint (juce::Graphics& g)
{
    UnaliasingContext context (*this);
    const auto& system = editorModel->getCoordinateSystem();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto k = (float) keyboardWidth;

    g.setColour (findColour (0x0FF06000));
    g.fillRect (context.snapRectangle (getLocalBounds().toFloat(), false));

    // Pitch rows: a hairline above the lower edge of every C and F row, darker black-key rows.
    const auto [lowValue, highValue] = system.getValueViewRange();
    // The rows and the grid lines lie on whole physical pixels: integer rectangle lists fill
    // rectangle by rectangle, where a list of float ones would be filled through an edge table
    // clipped by every child the canvas has, several milliseconds a repaint.
    juce::RectangleList<int> blackRows;
    // Empty rectangles are dropped before the conversion to physical pixels; fillPhysical later
    // draws the lists in those same units.
    const auto addPhysical = [&context] (juce::RectangleList<int>& list, juce::Rectangle<float> r) {
        if (r.getWidth() > 0 && r.getHeight() > 0)
            list.add (context.toPhysical (r).toNearestInt());
    };
    g.setColour (getLookAndFeel().findColour (0x0FF06002));
    // Row u covers u - 0.5 to u + 0.5. Rounding the range outwards includes the rows cut by the
    // top and bottom edges: a view of 59.7 to 72.2 walks from 59 to 73.
    for (auto u = (int) std::floor (lowValue); u <= (int) std::ceil (highValue); ++u)
    {
        const auto lower = (float) std::round (system.valueToPixel (u - 0.5));
        const auto upper = (float) std::round (system.valueToPixel (u + 0.5));
        // C++ keeps the sign in a remainder, so adding 12 makes -1 come out as 11.
        const auto pitchClass = ((u % 12) + 12) % 12;
        // C and F are where two white keys meet without a black row between them to mark the
        // border.
        if (pitchClass == 0 || pitchClass == 5)
            g.fillRect (context.horizontalLine (false, 0.0f, lower, w));
        if (isBlackKey (pitchClass))
            addPhysical (blackRows, context.snapRectangle ({ 0.0f, upper, w, lower - upper }, false));
    }
    // The lists are in physical pixels, so the logical scale is undone while they are filled; the
    // saved state restores it afterwards.
    const auto fillPhysical = [&] (const juce::RectangleList<int>& list, juce::Colour colour) {
        const juce::Graphics::ScopedSaveState physical (g);
        g.addTransform (context.fromPhysicalTransform);
        g.setColour (colour);
        g.fillRectList (list);
    };
    fillPhysical (blackRows, getLookAndFeel().findColour (0x0FF06001));

    auto* track = editorModel->getCurrentTrack();
    auto* project = track != nullptr ? track->getProject() : nullptr;

    // Time grid, lines that fall on a beat darker.
    const auto start = (int64_t) std::floor (system.pixelToTime (0) / (double) Blicks::perQuarter) * Blicks::perQuarter;
    // start and end are widened to whole quarters, so lines at the edges of the view are included
    // and findBeats begins on a quarter.
    const auto end = (int64_t) std::ceil (system.pixelToTime (w) / (double) Blicks::perQuarter) * Blicks::perQuarter;
    const auto beats = project != nullptr ? findBeats (project->getTimeAxis(), start, end) : std::vector<int64_t> {};
    const auto step = Blicks::perQuarter / juce::jmax (1, system.getGridDivision());
    juce::RectangleList<int> beatLines, gridLines;
    // Both bounds are rounded to the nearest multiple of step, so positions stay aligned to time 0
    // and do not shift while scrolling. A beat that falls between two multiples gets no line.
    for (auto position = step * ((start + step / 2) / step); position <= step * ((end + step / 2) / step); position += step)
    {
        const auto line = context.verticalLine ((float) std::round (system.timeToPixel ((double) position)) + k, 0.0f, h);
        // binary_search relies on findBeats returning its positions in ascending order.
        addPhysical (std::binary_search (beats.begin(), beats.end(), position) ? beatLines : gridLines, line);
    }
    fillPhysical (beatLines, findColour (0x0FF06003));
    fillPhysical (gridLines, findColour (0x0FF06004));

    // Outside the edited group, while a group rather than the main group is edited.
    if (auto* edited = editorModel->getCurrentReference(); edited != nullptr && editorModel->getCurrentGroupIndex() > 0)
    {
        const auto x0 = (float) UnaliasingContext::nearest (system.timeToPixel ((double) edited->getOnset()));
        const auto x1 = (float) UnaliasingContext::nearest (system.timeToPixel ((double) edited->getEnd()));
        g.setColour (findColour (0x0FF06005));
        // An onset at pixel 100 shades 100 pixels from the key strip's edge; an onset at -20,
        // scrolled out to the left, gives width 0.
        g.fillRect (context.snapRectangle ({ juce::jmin (x0 + k, k), 0.0f, juce::jmax (x0, 0.0f), h }, false));
        // With 900 pixels beside the keys, an end at 700 shades the last 200 and an end past 900
        // shades nothing.
        g.fillRect (context.snapRectangle ({ x1 + k, 0.0f, juce::jmax (0.0f, juce::jmax (0.0f, w - k) - x1), h }, false));
    }

    if (project != nullptr && editorModel->getPianoRollModel().showMelodyOutline)
        paintOtherTracksMelody (g);

    if (ApplicationSettings::getInstance().getDisplayBackgroundImage())
        paintBackgroundPicture (g);
}

// The voice's picture, anchored bottom right and lifted by up to 50 px when the canvas is taller
// than the picture; over the grid, under every child.
void PianoRollComponent::paintBackgroundPicture (juce::Graphics& g)
{
    auto* edited = editorModel->getCurrentReference();
    if (edited == nullptr)
        return;
    const auto* picture = getBackgroundPicture (edited->getEffectiveDatabase().name);
    if (picture == nullptr)
        return;

    auto area = getLocalBounds().toFloat();
    const auto pictureHeight = picture->getDrawableBounds().getHeight();
    if (area.getHeight() > pictureHeight)
    {
        // A 700 px canvas and a 500 px picture leave 200; half of that is 100, capped to 50, so
        // the picture area covers y 150 to 650. The same lift is taken off the width, so the right
        // and bottom margins match.
        const auto lift = juce::jmin (std::trunc ((area.getHeight() - pictureHeight) * 0.5f), 50.0f);
        // This area is as high as the picture, so fitting can shrink the picture but not enlarge
        // it. On a lower canvas the whole area is used and the picture scales down.
        area = { area.getX(), area.getY() + area.getHeight() - pictureHeight - lift, juce::jmax (0.0f, area.getWidth() - lift), pictureHeight };
    }
    // The setting is a transparency, as the settings panel offers it: 0 shows the picture opaque.
    const auto transparency = juce::jlimit (0.0, 1.0, ApplicationSettings::getInstance().getBackgroundTransparency());
    picture->drawWithin (g, area, juce::RectanglePlacement::xRight | juce::RectanglePlacement::yBottom, (float) (1.0 - transparency));
}

// The picture is read once per voice; a voice without one keeps an empty entry.
const juce::Drawable* PianoRollComponent::getBackgroundPicture (const juce::String& voiceName)
{
    auto collection = DatabaseManager::getInstance()->getCollection (voiceName);
    if (collection == nullptr)
        return nullptr;
    // The cache owns the picture and is keyed by the voice's folder. operator[] creates a null
    // entry the first time, which the branch below fills.
    auto& picture = backgroundPictures[collection->folder.getFullPathName()];
    if (picture == nullptr)
    {
        const auto file = collection->folder.getChildFile ("background.png");
        picture = file.existsAsFile() ? juce::Drawable::createFromImageFile (file) : nullptr;
        // A missing or unreadable file is remembered as an empty drawable, so repaints do not go
        // back to the disk for it.
        if (picture == nullptr)
            picture = std::make_unique<juce::DrawableImage>();
    }
    return picture.get();
}

// pitchClass must be 0 to 11 with C as 0, since it indexes the table directly.
bool PianoRollComponent::isBlackKey (int pitchClass)
{
    static constexpr bool black[12] { false, true, false, true, false, false, true, false, true, false, true, false };
    return black[pitchClass];
}

// Beats are looked for on sixty-fourth notes only: enough for every meter the time axis takes.
std::vector<int64_t> PianoRollComponent::findBeats (const TimeAxis& axis, int64_t start, int64_t end)
{
    std::vector<int64_t> beats;
    // The steps count from start, so start has to lie on a sixty-fourth note; paint passes a whole
    // quarter.
    for (auto position = start; position <= end; position += 44100000)
    {
        const auto measure = axis.getMeasureAt (position);
        const auto* mark = axis.getMeasureMarkAt (measure);
        if (mark == nullptr || mark->denominator <= 0)
            continue;
        // Length of one beat: a denominator of 4 gives 705600000, or 16 of the loop's steps; a
        // denominator of 8 gives 8 steps.
        const auto beat = (int64_t) 2822400000 / mark->denominator;
        // The sign of the difference does not matter for a test against 0. Counting from the
        // measure's own start keeps the beats right after a change of meter.
        if ((axis.getBlickFromMeasure (measure) - position) % beat == 0)
            if (auto place = std::lower_bound (beats.begin(), beats.end(), position); place == beats.end() || *place != position)
                beats.insert (place, position);
    }
    return beats;
}

void PianoRollComponent::paintOtherTracksMelody (juce::Graphics& g)
{
    auto* edited = editorModel->getCurrentTrack();
    auto* project = edited->getProject();
    for (int t = 0; t < project->getNumTracks(); ++t)
    {
        auto* track = project->getTrack (t);
        if (track == nullptr || track == edited || track->mainRef.isInstrumental)
            continue;
        g.setColour (juce::Colour ((juce::uint32) track->dispColor).withAlpha ((juce::uint8) 76));
        // Index 0 is the main reference, so the loop runs up to and including the number of group
        // references.
        for (int i = 0; i <= track->getNumGroupReferences(); ++i)
            paintReferenceMelody (g, track->getGroupReference (i));
    }
}

// Each note is a bar two logical pixels thick centred on its pitch, whole physical pixels. Only
// the notes that reach into the repainted area are drawn: notes come in onset order, so the walk
// ends at the first one starting past it (a playhead step repaints a strip a few pixels wide).
void PianoRollComponent::paintReferenceMelody (juce::Graphics& g, NoteGroupReference* reference)
{
    UnaliasingContext context (*this);
    const auto& system = editorModel->getCoordinateSystem();
    const auto thickness = (int) std::round (context.scale * 2.0f);
    // The clip is turned into group time by subtracting the reference's offset once, so that the
    // loop can compare raw note onsets. One extra pixel on either side covers bars whose ends
    // round outwards.
    const auto clip = g.getClipBounds();
    const auto firstBlick = system.pixelToTime (clip.getX() - keyboardWidth - 1) - (double) reference->blickOffset;
    const auto lastBlick = system.pixelToTime (clip.getRight() - keyboardWidth + 1) - (double) reference->blickOffset;
    auto* group = reference->getTarget();
    const auto count = group->getNumNotes();
    for (int i = 0; i < count; ++i)
    {
        const auto* note = group->getNote (i);
        const auto onset = note->getOnset();
        if ((double) onset > lastBlick)
            break;
        const auto end = juce::jmax (onset + note->getDuration(), onset);
        if ((double) end < firstBlick)
            continue;
        const auto x0 = system.timeToPixel ((double) (onset + reference->blickOffset));
        const auto x1 = juce::jmax (system.timeToPixel ((double) (end + reference->blickOffset)), x0);
        const auto y = system.valueToPixel (note->getOriginalPitch() + reference->pitchOffset);
        const auto physical = context.toPhysical (juce::Rectangle<double> (x0 + keyboardWidth, y, x1 - x0, 1.0).toFloat());
        // Left and right are rounded on their own, not as a position and a width, so that notes
        // touching in time meet at the same pixel.
        const auto left = (int) UnaliasingContext::nearest (physical.getX());
        const auto right = (int) UnaliasingContext::nearest (physical.getRight());
        // At scale 1.5 thickness is 3 and the bar starts 1 physical pixel above the pitch line.
        const auto top = (int) UnaliasingContext::nearest (physical.getY()) - thickness / 2;
        g.fillRect (context.fromPhysical (juce::Rectangle<int> (left, top, right - left, thickness)));
    }
}

void PianoRollComponent::repaintMelodyStretch (int64_t start, int64_t end)
{
    const auto& system = editorModel->getCoordinateSystem();
    // Clamping keeps far-away times within int range before the casts below.
    const auto pixelOf = [&] (int64_t blick) { return juce::jlimit (-1.0e6, 1.0e6, system.timeToPixel ((double) blick)) + keyboardWidth; };
    // A bar's ends are rounded to whole pixels from either side.
    const auto left = (int) std::floor (pixelOf (start)) - 2, right = (int) std::ceil (pixelOf (std::max (start, end))) + 2;
    // A stretch from canvas x 100.4 to 180.2 repaints from 98 to 183.
    repaint (left, 0, right - left, getHeight());
}

void PianoRollComponent::SelectionRectBackground::paint (juce::Graphics& g)
{
    UnaliasingContext context (*this);
    g.setColour (juce::Colour (0x1AFFFFFFu));
    g.fillRect (context.snapRectangle (getLocalBounds().toFloat(), false));
}

void PianoRollComponent::SelectionRectForeground::paint (juce::Graphics& g)
{
    UnaliasingContext context (*this);
    g.setColour (juce::Colour (0x80FFFFFFu));
    g.drawRect (context.snapRectangle (getLocalBounds().toFloat(), false), 1.0f);
}

//==============================================================================
void PianoRollComponent::resized()
{
    layoutScrollBars();

    // The view spans the whole height even where docked parameter panels cover it.
    auto& system = editorModel->getCoordinateSystem();
    // The two setters pass false and notifyUpdate runs once at the end, so listeners hear of the
    // new size after the bars, key strip and areas have their bounds instead of halfway through.
    system.setHeight (getHeight(), false);
    system.setWidth (juce::jmax (0, getWidth() - keyboardWidth), false);
    updateScrollBars();

    keyboard.setBounds (getKeyboardBounds());
    for (auto* area : noteAreas)
        area->setBounds (getNoteAreaBounds());
    system.notifyUpdate();
}

void PianoRollComponent::layoutScrollBars()
{
    const auto w = getWidth(), h = getHeight(), t = scrollBarThickness;
    const auto top = editorModel->getTopLeftStackLength();
    const auto bottom = editorModel->getBottomRightStackLength();
    // The two bars overlap by 2 px at the corner.
    horizontalScrollBar.setBounds (keyboardWidth, h - bottom - t, juce::jmax (0, juce::jmax (0, w - keyboardWidth) - (t - 2)), t);
    // With t at 12, the horizontal bar ends at w - 10 and the vertical one begins at w - 12. The
    // jmax calls keep the lengths at 0 or more when docked panels or a narrow window leave no
    // room.
    verticalScrollBar.setBounds (w - t, top, t, juce::jmax (0, juce::jmax (0, h - (bottom + t - 2)) - top));
    layoutGroupTags();
}

void PianoRollComponent::updateScrollBars()
{
    const auto& system = editorModel->getCoordinateSystem();
    const auto quarters = [] (CoordinateState::Range r) {
        return juce::Range<double> (r.first / Blicks::perQuarter, juce::jmax (r.first, r.second) / Blicks::perQuarter);
    };
    // The vertical bar counts negated semitones so that its top is the highest pitch.
    const auto values = system.getValueViewRange();
    const auto limits = system.getValueLimits();
    // Limits go first because a scroll bar constrains its current range to them. Suppressing the
    // notification keeps scrollBarMoved from writing the values back into the system they came
    // from.
    horizontalScrollBar.setRangeLimits (quarters (system.getTimeLimits()), juce::dontSendNotification);
    horizontalScrollBar.setCurrentRange (quarters (system.getTimeViewRange()), juce::dontSendNotification);
    verticalScrollBar.setRangeLimits (-limits.second, -limits.first, juce::dontSendNotification);
    // A view of 48 to 72 becomes start -72 with length 24.
    verticalScrollBar.setCurrentRange (-values.second, values.second - values.first, juce::dontSendNotification);
}

void PianoRollComponent::layoutGroupTags()
{
    const auto& system = editorModel->getCoordinateSystem();
    // Tags are 18 high and start 32 above the bottom stack, leaving 14 free below them.
    const auto y = getHeight() - editorModel->getBottomRightStackLength() - 32;
    for (int i = 0; i < groupTags.size() && i < noteAreas.size(); ++i)
    {
        auto* tag = groupTags[i];
        const auto x = (int) system.timeToPixel ((double) noteAreas[i]->getReference()->blickOffset) + keyboardWidth + 6;
        tag->setBounds (x, y, tag->getPreferredWidth(), 18);
    }
}

void PianoRollComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    auto& system = editorModel->getCoordinateSystem();
    if (bar == &horizontalScrollBar)
    {
        system.setTimeLeft (newRangeStart * Blicks::perQuarter);
    }
    else if (bar == &verticalScrollBar)
    {
        // Undoes the negation from updateScrollBars: start -72 with length 24 gives centre 60.
        const auto range = bar->getCurrentRange();
        system.setValueCenter (-(range.getStart() + range.getLength() / 2));
    }
}

//==============================================================================
std::unique_ptr<PianoRollNoteArea> PianoRollComponent::makeNoteArea (int index, NoteGroupReference* reference)
{
    // The manager stays null without an application model, project manager or project, and the
    // area is created regardless.
    LRS::GroupManager* manager = nullptr;
    auto* track = editorModel->getCurrentTrack();
    auto* project = track != nullptr ? track->getProject() : nullptr;
    if (auto* renderManager = applicationModel != nullptr ? applicationModel->getProjectManager() : nullptr; renderManager != nullptr && project != nullptr)
        manager = renderManager->getGroupManager (project->getChildIndex (track), index);
    return std::make_unique<PianoRollNoteArea> (reference, static_cast<PianoRollNoteArea::Listener*> (this), editorModel, manager);
}

void PianoRollComponent::addNoteAreaAndTag (int index, std::unique_ptr<PianoRollNoteArea> area)
{
    // An index past the end appends. Tag and area go in at the same index, as layoutGroupTags and
    // the event handling pair them by it.
    index = juce::jmin (index, noteAreas.size());
    auto* tag = groupTags.insert (index, new GroupTag (area->getReference(), editorModel));
    auto* added = noteAreas.insert (index, area.release());
    added->setBounds (getNoteAreaBounds());
    addAndMakeVisible (added);
    addAndMakeVisible (tag);
    // Tags of groups scrolled to the left pass behind the key strip.
    tag->setAlwaysOnTop (true);
    tag->toBehind (&keyboard);
}

void PianoRollComponent::trackSwitched (Track* track)
{
    // Areas of the previous track go first, since they point to its references. With a null track
    // the canvas stays empty.
    for (int i = noteAreas.size(); --i >= 0;)
        noteAreas.remove (i);
    for (int i = groupTags.size(); --i >= 0;)
        groupTags.remove (i);
    noteAreas.clearQuick (true);
    groupTags.clearQuick (true);
    if (track == nullptr)
        return;

    for (int i = 0; i <= track->getNumGroupReferences(); ++i)
        addNoteAreaAndTag (i, makeNoteArea (i, track->getGroupReference (i)));
    layoutGroupTags();
}

void PianoRollComponent::groupSwitched (int groupIndex)
{
    // Asked before the areas are reordered: the front area takes the keyboard focus just when the
    // canvas or one of its children already had it, so a switch does not pull it from another
    // panel.
    const bool hadFocus = hasKeyboardFocus (true);
    for (int i = 0; i < noteAreas.size(); ++i)
    {
        auto* area = noteAreas[i];
        if (i == groupIndex)
        {
            area->toFront (hadFocus);
            area->requestRefresh();
        }
        area->updateActiveState();
    }
}

// Gives -1 for a reference of another track; indexing noteAreas with that yields null, because
// OwnedArray checks its bounds.
int PianoRollComponent::areaIndexOf (const NoteGroupReference* reference) const
{
    for (int i = 0; i < noteAreas.size(); ++i)
        if (noteAreas[i]->getReference() == reference)
            return i;
    return -1;
}

//==============================================================================
bool PianoRollComponent::handleMessage (const ObjectPath& path, const juce::Message& event)
{
    // The base class goes first, and what it takes is not looked at again here. Of the events
    // below, the coordinate update reports true; the others return false even after being acted
    // on.
    if (TrackLevelComponent::handleMessage (path, event))
        return true;
    if (editorModel->getCurrentTrack() == nullptr)
        return false;

    if (eventAs<CoordinateSystem::EventUpdate> (event) != nullptr)
    {
        // Bars, key strip, areas and tags all derive their positions from the system, so they are
        // updated in one go. updateScrollBars sends no notification, so this does not loop back.
        updateScrollBars();
        keyboard.syncCoordinates (&editorModel->getCoordinateSystem());
        for (auto* area : noteAreas)
            area->handleCoordinateUpdate (event);
        layoutGroupTags();
        return true;
    }
    if (const auto* selection = eventAs<NoteSelectable::EventNoteSelection> (event))
    {
        // The second flag marks a note already removed from its group (and its bar with it):
        // the pointer names a deleted note.
        if (selection->note == nullptr || selection->leaveEditOpen)
            return false;
        // The loop goes on after a match, since several references can show the same group.
        for (auto* area : noteAreas)
            if (selection->note->getParent() == area->getReference()->getTarget())
                area->handleNoteSelectionEvent (event);
        return false;
    }
    if (const auto* selection = eventAs<NoteGroupReferenceSelectable::EventGroupSelection> (event))
    {
        // The second flag marks a reference already taken out of the track.
        if (! selection->leaveEditOpen)
            if (auto* area = noteAreas[areaIndexOf (selection->reference)])
                area->setReferenceSelected (selection->selected);
        return false;
    }
    if (eventAs<NoteSelectable::EventClearNotes> (event) != nullptr)
    {
        for (auto* area : noteAreas)
            area->handleNoteSelectionEvent (event);
        return false;
    }
    if (eventAs<NoteGroupReferenceSelectable::EventClearGroups> (event) != nullptr)
    {
        for (auto* area : noteAreas)
            if (area->isReferenceSelected())
                area->setReferenceSelected (false);
        return false;
    }
    if (const auto* changed = eventAs<PianoRollModel::EventChanged> (event))
    {
        const auto& display = editorModel->getPianoRollModel();
        for (auto* area : noteAreas)
        {
            if (changed->retakesChanged)
                area->updateRetakeWidgets();
            area->repaintUnlessPending();
            // The area itself lets clicks through in either case; its children receive them unless
            // direct pitch editing is on, when they fall through to the canvas.
            area->setInterceptsMouseClicks (false, ! display.modeDirectPitchEditing);
            area->getPitchTool().setEditingMode (display.modeFreehand ? 1 : 0);
        }
        return false;
    }
    return false;
}

void PianoRollComponent::handleTrackEvent (const ObjectPath& path, const juce::Message& event, bool fromOtherTrack, const Track* sender)
{
    if (fromOtherTrack)
    {
        // Other tracks' melody is drawn on this canvas: an edit of a main group's notes repaints
        // the stretch it covered before and after, anything else the whole canvas.
        if (! editorModel->getPianoRollModel().showMelodyOutline)
            return;
        const auto* notes = eventAs<NoteGroup::EventNotesChanged> (event);
        const auto& overlaps = notes != nullptr ? notes->overlaps : std::nullopt;
        const auto comesOrGoes = notes != nullptr && std::any_of (notes->steps.begin(), notes->steps.end(), [] (const auto& step) {
                                     return step.kind != NoteGroup::EventNotesChanged::StepKind::moved;
                                 });
        // The narrow repaint needs a known range, pure moves and the sender's main group. The
        // range is in group time, so the main reference's offset is added. Steps that are not
        // moves repaint the whole canvas.
        if (overlaps.has_value() && ! comesOrGoes && sender != nullptr && path.getNumLevels() == 1 && path.getKind (-1) == Track::mainGroupKind)
            repaintMelodyStretch (overlaps->rangeStart + sender->mainRef.blickOffset, overlaps->rangeEnd + sender->mainRef.blickOffset);
        else if (overlaps.has_value() || comesOrGoes || eventAs<Track::EventGroupReferenceIndexChange> (event) != nullptr
                 || eventAs<Track::EventAddRemoveGroupReference> (event) != nullptr || eventAs<NoteGroupReference::EventReposition> (event) != nullptr)
            repaint();
        // Events of other tracks stop here, because the note areas belong to the current track.
        return;
    }
    auto* track = editorModel->getCurrentTrack();
    if (track == nullptr)
        return;

    if (const auto* move = eventAs<Track::EventGroupReferenceIndexChange> (event))
    {
        // Both arrays move alike to stay paired. The target index is clamped to the last area; an
        // old index out of range is ignored.
        if (move->oldIndex != move->newIndex && move->oldIndex >= 0 && move->oldIndex < noteAreas.size())
        {
            noteAreas.move (move->oldIndex, juce::jmin ((int) move->newIndex, noteAreas.size() - 1));
            groupTags.move (move->oldIndex, juce::jmin ((int) move->newIndex, groupTags.size() - 1));
        }
        return;
    }
    if (const auto* change = eventAs<Track::EventAddRemoveGroupReference> (event))
    {
        if (change->isRemoval)
        {
            if (change->index >= 0 && change->index < noteAreas.size())
            {
                groupTags.remove (change->index);
                noteAreas.remove (change->index);
                groupTags.minimiseStorageOverheads();
                noteAreas.minimiseStorageOverheads();
            }
        }
        else if (auto* reference = track->getGroupReference (change->index))
        {
            addNoteAreaAndTag (change->index, makeNoteArea (change->index, reference));
            // Lays out the new tag with the others and ends in a coordinate update, so the new
            // area starts from the current view.
            resized();
            repaint();
        }
        // Adding or removing shifts the indexes, so the current group's area is brought forward
        // and the active states are updated again.
        groupSwitched (editorModel->getCurrentGroupIndex());
        return;
    }

    if (path.getNumLevels() > 0)
    {
        // The area gets the path without the level resolved here, relative to its own group or
        // reference.
        auto below = path;
        below.descend (1);
        switch (path.getKind (-1))
        {
            case Track::mainGroupKind:
                if (auto* area = noteAreas[0])
                    area->handleGroupEvent (below, event);
                break;
            case Track::mainRefKind:
                if (auto* area = noteAreas[0])
                    area->handleReferenceEvent (below, event);
                // Group references take the main reference's voice.
                if (eventAs<NoteGroupReference::EventDatabaseChange> (event) != nullptr || eventAs<NoteGroupReference::EventVoiceChange> (event) != nullptr)
                    for (int i = 1; i < noteAreas.size(); ++i)
                        noteAreas[i]->requestRefresh();
                break;
            // Group references are numbered from 0 in the path, while area 0 is the main one: path
            // index 2 means area 3. An index without an area yields null and is skipped.
            case Track::groupReferenceKind:
                if (auto* area = noteAreas[path.getIndex (-1) + 1])
                    area->handleReferenceEvent (below, event);
                break;
            default:
                break;
        }
    }
    // Tags are placed by the reference's offset, so they follow a reposition.
    if (eventAs<NoteGroupReference::EventReposition> (event) != nullptr)
        layoutGroupTags();
}

void PianoRollComponent::handleLibraryGroupEvent (const ObjectPath& path, const juce::Message& event)
{
    auto* track = editorModel->getCurrentTrack();
    auto* project = track != nullptr ? track->getProject() : nullptr;
    if (project == nullptr || path.getNumLevels() == 0)
        return;
    const auto* group = project->getNoteGroup (path.getIndex (-1));
    if (group == nullptr)
        return;
    auto below = path;
    below.descend (1);
    // Starts at 1, since area 0 shows the track's own main group and not a library group. The same
    // group may appear in several areas.
    for (int i = 1; i < noteAreas.size(); ++i)
        if (noteAreas[i]->getReference()->getTarget() == group)
            noteAreas[i]->handleGroupEvent (below, event);

    if (! editorModel->getPianoRollModel().showMelodyOutline)
        return;
    // Other tracks' outlines may show the same group too. One hit is enough, as the repaint covers
    // the whole canvas.
    for (int t = 0; t < project->getNumTracks(); ++t)
        if (auto* other = project->getTrack (t); other != nullptr && other != track)
            for (int j = 1; j <= other->getNumGroupReferences(); ++j)
                if (other->getGroupReference (j)->getTarget() == group)
                    return repaint();
}

void PianoRollComponent::handleTimeAxisChange()
{
    for (auto* area : noteAreas)
        area->handleTimeAxisChange();
}

void PianoRollComponent::handleLyricsUpdate (const juce::Message& event)
{
    // update->group is used as an area index; out of range gives null and nothing happens.
    if (const auto* update = eventAs<LyricsProcessor::EventLyricsUpdate> (event))
        if (auto* area = noteAreas[update->group])
            area->handleLyricsUpdate();
}

//==============================================================================
void PianoRollComponent::pianoKeyPressed (int key)
{
    // Equal temperament with key 69 at 440 Hz: key 60 gives 440 times 2 to the power -0.75, about
    // 261.6 Hz.
    if (applicationModel != nullptr)
        applicationModel->playPreviewNote ((double) (float) (440.0 * std::pow (2.0, (key - 69) / 12.0)), 0.5);
}

void PianoRollComponent::copyRequested()
{
    if (auto* commands = applicationModel != nullptr ? applicationModel->getCommandManager() : nullptr)
        commands->invokeDirectly (0x1003, false);
}

//==============================================================================
namespace
{
bool isNoteGroupDrag (const juce::DragAndDropTarget::SourceDetails& details)
{
    return LibraryGroupDrag::isLibraryGroupDrag (details.description);
}
} // namespace

bool PianoRollComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // Groups are not placed inside a group.
    auto* current = editorModel->getCurrentReference();
    return isNoteGroupDrag (details) && current != nullptr && current->isMain;
}

void PianoRollComponent::setDragImage (const SourceDetails& details, int imageId)
{
    if (! isNoteGroupDrag (details))
        return;
    // The image belongs to the container that runs the drag, so it is reached through the source
    // component and not through this canvas.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (details.sourceComponent.get()))
        container->setCurrentDragImage (juce::ScaledImage (UIResourceManager::getInstance()->getImage (imageId), 1.0));
}

void PianoRollComponent::itemDragEnter (const SourceDetails& details) { setDragImage (details, 1); }

void PianoRollComponent::itemDragExit (const SourceDetails& details) { setDragImage (details, 0); }

void PianoRollComponent::itemDropped (const SourceDetails& details)
{
    auto* track = editorModel->getCurrentTrack();
    if (track == nullptr || ! isNoteGroupDrag (details))
        return;
    auto* project = dynamic_cast<Project*> (track->getParent());
    // The description is resolved against this track's project; a group not found there ends the
    // drop before an undo record is opened.
    auto* group = project != nullptr ? LibraryGroupDrag::findGroup (*project, details.description) : nullptr;
    if (group == nullptr)
        return;

    // A drop over the key strip places the group at the left edge, as the rubber band clamps.
    const auto& system = editorModel->getCoordinateSystem();
    const auto x = juce::jmax (0, details.localPosition.x - keyboardWidth);
    const auto time = system.snap ((int64_t) system.pixelToTime (x));

    auto reference = std::make_unique<NoteGroupReference> (group, false);
    reference->blickOffset = time;
    // The record is opened before the change, so that undo takes back the dropped group on its
    // own.
    track->newUndoRecord();
    // The track takes ownership. The note area is not made here: handleTrackEvent adds it on the
    // track's add event.
    track->addGroupReference (std::move (reference), 0, true);
}
