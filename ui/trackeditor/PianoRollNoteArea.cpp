#include "ui/trackeditor/PianoRollNoteArea.h"

#include "appmodel/ApplicationModel.h"
#include "model/CompoundChange.h"
#include "model/Note.h"
#include "model/NoteEventGatherer.h"
#include "model/NoteGroupReference.h"
#include "model/PointerTable.h"
#include "model/Project.h"
#include "model/TimeAxis.h"
#include "model/Track.h"
#include "appmodel/ApplicationSettings.h"
#include "render/scheduling/GroupManager.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace
{
uint64_t barSteps = 0;
uint64_t problemMarkReads = 0;

template <typename Event>
const Event* noteAreaEventAs (const juce::Message& message)
{
    return dynamic_cast<const Event*> (&message);
}

// The path's topmost level names the pitch deviation or the vibrato envelope (kind 0, index 0 or 1).
bool namesPitchCurve (const ObjectPath& path)
{
    return path.getNumLevels() > 0 && path.getKind (-1) == 0 && (path.getIndex (-1) == 0 || path.getIndex (-1) == 1);
}
} // namespace

PianoRollNoteArea::PianoRollNoteArea (NoteGroupReference* shownReference, Listener* areaListener, BlickBasedEditorModel* model,
                                      LRS::GroupManager* groupManager)
    : curveBuilder (*shownReference),
      applicationModel (dynamic_cast<ApplicationModel*> (model->getRoot())),
      editorModel (model),
      renderManager (groupManager),
      baseCurveUpdater ([this] { updateBaseCurve(); }),
      pitchTool (model, shownReference->getTarget()->getParameter ({ ParameterType::pitchDelta, {} }), shownReference,
                 &coordinateState, &baseCurveUpdater),
      pitchPainter (model, shownReference->getTarget()->getParameter ({ ParameterType::pitchDelta, {} }), shownReference,
                    &coordinateState, &pitchTool, &curveBuilder),
      refreshTimer ([this] { advanceRefresh(); }),
      reference (shownReference),
      listener (areaListener)
{
    setInterceptsMouseClicks (false, true);
    coordinateState.syncFrom (editorModel->getCoordinateSystem());

    // Their overlaps and marks are read once all are made, below.
    auto* group = reference->getTarget();
    for (int i = 0; i < group->getNumNotes(); ++i)
        makeNoteBar (i, *group->getNote (i));
    setUpLyricsEditor();

    if (editorModel->getPianoRollModel().modeDirectPitchEditing)
        setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);

    if (renderManager != nullptr)
    {
        if ((visualization = LRS::VisualizationBuffer::create (renderManager->getOutputBuffer(), 64)))
            visualization->setListener (this);
        noteProblems = renderManager->getNoteProblems();
        noteProblems->addChangeListener (this);
    }
    refreshNoteBars();
    layoutAllNoteBars();
}

PianoRollNoteArea::~PianoRollNoteArea()
{
    dropLyricsEditor();
    refreshTimer.stopTimer();
    laidOutBars.clear();
    // Taken off the area last first, each at once: a bar deleted while still a child would look
    // itself up among the children from the first, a step per note for every note.
    removeAllChildren();
    retiredBars.clear();
    auto bars = noteBars.release();
    while (! bars.empty())
        bars.pop_back();
    if (visualization != nullptr)
        visualization->setListener (nullptr);
    if (noteProblems != nullptr)
        noteProblems->removeChangeListener (this);
}

uint64_t PianoRollNoteArea::getNumBarSteps() noexcept
{
    return barSteps;
}

const LyricsProcessor::GroupResult* PianoRollNoteArea::getPhonemeResults() const
{
    return applicationModel != nullptr ? applicationModel->getLyricsResults().getGroupOf (reference) : nullptr;
}

//==============================================================================
NoteBar* PianoRollNoteArea::makeNoteBar (int index, Note& note)
{
    ++barSteps;
    auto* bar = noteBars.insert (index, std::make_unique<NoteBar> (&note, static_cast<NoteBar::Listener*> (this)));
    // Shown once a layout finds it in view.
    addChildComponent (bar);
    return bar;
}

NoteBar* PianoRollNoteArea::addNoteBar (int index, Note& note)
{
    auto* bar = makeNoteBar (index, note);
    bar->setOverlapped (overlapsOtherNote (note));
    readProblemMark (*bar);
    return bar;
}

bool PianoRollNoteArea::overlapsOtherNote (const Note& note) const
{
    return reference->getTarget()->countNotesOver (note) > 1;
}

// The bars from first to last read whether their notes overlap others from one walk along the
// group's spans, not a search of the group per bar: an edit of the whole track meets them all.
void PianoRollNoteArea::updateOverlapFlags (int first, int last, bool dimmed)
{
    const auto* group = reference->getTarget();
    first = juce::jmax (0, first);
    last = juce::jmin (last, noteBars.size() - 1);
    const auto overlapped = group->findOverlappedNotes (first, last);
    for (int i = first; i <= last; ++i)
    {
        auto* bar = noteBars[i];
        // A bar not at its note's index (an edit still on its way to the area) asks for its own.
        const auto k = (size_t) (i - first);
        const auto known = k < overlapped.size() && bar->getNote() == group->getNote (i);
        bar->setOverlapped (dimmed || (known ? overlapped[k] : overlapsOtherNote (*bar->getNote())));
    }
}

bool PianoRollNoteArea::isAreaDimmed() const
{
    return ! editorModel->isCurrentGroup (reference) && editorModel->getCurrentGroupIndex() != 0;
}

void PianoRollNoteArea::refreshNoteBars()
{
    const auto dimmed = isAreaDimmed();
    const auto pitchTakes = editorModel->getPianoRollModel().retakeTargetPitch;
    updateOverlapFlags (0, noteBars.size() - 1, dimmed);
    const auto bars = noteBars.all();
    for (size_t i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars[i];
        bar->updateRetakeWidget (editorModel, pitchTakes);
        bar->updateSilenceTag ((int) i);
    }
    updateNoteProblemMarks();
    setEnabled (editorModel->isCurrentGroup (reference));
    notDimmed = ! dimmed;
    repaintUnlessPending();
}

void PianoRollNoteArea::readProblemMark (NoteBar& bar)
{
    ++problemMarkReads;
    bar.setProblem (noteProblems != nullptr ? noteProblems->get (*bar.getNote()) : juce::String());
}

void PianoRollNoteArea::updateNoteProblemMarks()
{
    for (auto* bar : noteBars.all())
        readProblemMark (*bar);
    if (noteProblems != nullptr)
        problemMarksSeen = noteProblems->getNumChanges();
}

// Only the bars of the notes at the onsets whose mark changed read theirs again; a note moved
// or given another lyric reads its own as its bar follows the edit.
void PianoRollNoteArea::updateChangedProblemMarks()
{
    if (noteProblems == nullptr)
        return;
    auto changes = noteProblems->takeChangesSince (problemMarksSeen);
    if (! changes.has_value())
    {
        updateNoteProblemMarks();
        return;
    }
    std::sort (changes->begin(), changes->end());
    changes->erase (std::unique (changes->begin(), changes->end()), changes->end());
    const auto& group = *reference->getTarget();
    if (group.getOpenEditCount() == 0)
        barsMovedByOpenEdits.clear();
    for (const auto onset : *changes)
    {
        for (const auto& found : group.readNotesInRange (onset, onset + 1))
            if (auto* bar = noteBars[found.index]; bar != nullptr && bar->getNote()->onset == onset)
                readProblemMark (*bar);
        const auto [first, end] = barsMovedByOpenEdits.equal_range (onset);
        for (auto it = first; it != end; ++it)
            if (auto* bar = it->second.getComponent(); bar != nullptr && bar->getNote() != nullptr && bar->getNote()->onset == onset)
                readProblemMark (*bar);
    }
}

void PianoRollNoteArea::keepBarMovedByOpenEdit (NoteBar& bar)
{
    if (barsMovedByOpenEdits.size() > 2 * (size_t) noteBars.size() + 64)
        std::erase_if (barsMovedByOpenEdits, [] (const auto& entry) {
            const auto* kept = entry.second.getComponent();
            return kept == nullptr || kept->getNote() == nullptr || kept->getNote()->onset != entry.first || ! kept->getNote()->isTimingFrozen();
        });
    barsMovedByOpenEdits.emplace (bar.getNote()->onset, &bar);
}

uint64_t PianoRollNoteArea::getNumProblemMarkReads() noexcept
{
    return problemMarkReads;
}

void PianoRollNoteArea::updateRetakeWidgets()
{
    const auto pitchTakes = editorModel->getPianoRollModel().retakeTargetPitch;
    for (auto* bar : noteBars.all())
        bar->updateRetakeWidget (editorModel, pitchTakes);
    repaintUnlessPending();
}

// Only the bars of notes in view are placed; bars scrolled out of view are hidden, so a zoom or
// scroll costs the notes in view, not the whole group.
void PianoRollNoteArea::layoutAllNoteBars()
{
    std::vector<juce::Component::SafePointer<NoteBar>> shown;
    std::unordered_set<const NoteBar*> inView;
    for (const auto index : notesShownInView())
        if (auto* bar = noteBars[index])
        {
            layoutNoteBar (bar);
            bar->setVisible (true);
            shown.emplace_back (bar);
            inView.insert (bar);
        }
    for (auto& previous : laidOutBars)
        if (previous != nullptr && inView.count (previous.getComponent()) == 0)
            previous->setVisible (false);
    laidOutBars = std::move (shown);
    // The in-place editor goes where its bar goes, out of view too.
    if (auto* edited = getEditedBar(); edited != nullptr && inView.count (edited) == 0)
        layoutNoteBar (edited);
}

void PianoRollNoteArea::layoutNoteBar (NoteBar* bar)
{
    bar->updateRetakeWidget (editorModel, editorModel->getPianoRollModel().retakeTargetPitch);
    bar->updateBounds (&coordinateState, reference);
    if (bar == getEditedBar())
        positionLyricsEditor();
}

std::vector<int> PianoRollNoteArea::notesInView() const
{
    const auto [left, right] = coordinateState.getTimeViewRange();
    const auto offset = reference->blickOffset;
    const auto from = (int64_t) std::floor (left) - offset, to = (int64_t) std::ceil (std::max (left, right)) - offset + 1;
    std::vector<int> indices;
    for (const auto& found : reference->getTarget()->readNotesInRange (from, to))
        indices.push_back (found.index);
    return indices;
}

std::vector<int> PianoRollNoteArea::notesShownInView() const
{
    auto indices = notesInView();
    const auto edited = notesUnderEdit();
    if (edited.empty())
        return indices;
    const auto* group = reference->getTarget();
    indices.erase (std::remove_if (indices.begin(), indices.end(),
                                   [&] (int index) {
                                       const auto* note = group->getNote (index);
                                       return note->isTimingFrozen() && ! isInView (*note);
                                   }),
                   indices.end());
    for (const auto* note : edited)
        if (isInView (*note))
            indices.push_back (group->getChildIndex (note));
    std::sort (indices.begin(), indices.end());
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
    return indices;
}

std::vector<const Note*> PianoRollNoteArea::notesUnderEdit() const
{
    std::vector<const Note*> edited;
    const auto* group = reference->getTarget();
    if (group->getOpenEditCount() == 0)
        return edited;
    for (const auto* note : editorModel->getSelection().getSelectedNoteArray())
        if (note->getParent() == group && note->isTimingFrozen())
            edited.push_back (note);
    return edited;
}

// A bar that an edit brings into view is shown until the next layout checks it.
void PianoRollNoteArea::showNoteBar (NoteBar* bar)
{
    layoutNoteBar (bar);
    if (bar->isVisible())
        return;
    bar->setVisible (true);
    laidOutBars.emplace_back (bar);
}

void PianoRollNoteArea::holdMovedBar (NoteBar* bar)
{
    const auto first = movedBars.empty();
    movedBars.emplace_back (bar);
    if (first)
        CompoundChange::whenWhole ([safe = juce::Component::SafePointer<PianoRollNoteArea> (this)] {
            if (safe != nullptr)
                safe->placeMovedBars();
        });
}

void PianoRollNoteArea::placeMovedBars()
{
    std::vector<NoteBar*> moved;
    for (const auto& bar : std::exchange (movedBars, {}))
        if (bar != nullptr)
            moved.push_back (bar.getComponent());
    std::sort (moved.begin(), moved.end());
    moved.erase (std::unique (moved.begin(), moved.end()), moved.end());

    std::optional<juce::Range<int>> columns;
    const auto touch = [&columns] (const juce::Rectangle<int>& bounds) {
        const auto range = juce::Range<int> (bounds.getX(), bounds.getRight());
        columns = columns.has_value() ? columns->getUnionWith (range) : range;
    };
    auto cameIntoView = false;
    for (auto* bar : moved)
    {
        if (bar->getNote() == nullptr) // retired
            continue;
        const auto wasShown = bar->isVisible();
        if (wasShown)
            touch (bar->getBounds());
        // The bar under the mouse stays with it.
        if (bar->isDragging() || isInView (*bar->getNote()))
        {
            showNoteBar (bar);
            touch (bar->getBounds());
            cameIntoView = cameIntoView || ! wasShown;
            continue;
        }
        if (wasShown)
            bar->setVisible (false);
        // The in-place editor goes where its bar goes, out of view too.
        if (bar == getEditedBar())
            layoutNoteBar (bar);
    }
    // The default curve follows the notes of a drag, where they are now.
    if (reference->getTarget()->getOpenEditCount() > 0)
        requestRefresh (false);
    // A note coming from out of view left a place no bar shows: all is repainted.
    if (cameIntoView)
        repaintUnlessPending();
    else if (columns.has_value())
        repaintColumns (columns->expanded (2), true);
}

void PianoRollNoteArea::retireNoteBar (std::unique_ptr<NoteBar> bar)
{
    bar->forgetNote();
    bar->setVisible (false);
    const auto first = retiredBars.empty();
    retiredBars.push_back (std::move (bar));
    if (first)
        CompoundChange::whenWhole ([safe = juce::Component::SafePointer<PianoRollNoteArea> (this)] {
            if (safe != nullptr)
                safe->disposeRetiredBars();
        });
}

void PianoRollNoteArea::disposeRetiredBars()
{
    auto retired = std::exchange (retiredBars, {});
    barSteps += retired.size();
    const auto removeEach = [this, &retired] {
        for (auto& bar : retired)
        {
            barSteps += (uint64_t) getNumChildComponents(); // found among them, the later ones shifted
            removeChildComponent (bar.get());
        }
    };
    // A few are found among the children one by one.
    if (retired.size() <= 16)
        return removeEach();

    // Many: the children from the first retired one on are taken off from the last (no search,
    // no shift) and the others put back in their order.
    PointerTable<const juce::Component*> gone;
    gone.reserve (retired.size());
    for (const auto& bar : retired)
        gone.insert (bar.get());
    const auto children = getChildren();
    barSteps += (uint64_t) children.size();
    int first = 0;
    while (first < children.size() && ! gone.contains (children[first]))
        ++first;
    // A child holding the keyboard focus (the lyrics editor) is not taken off: it would lose it.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    while (focused != nullptr && focused->getParentComponent() != this)
        focused = focused->getParentComponent();
    if (focused != nullptr && children.indexOf (focused) >= first)
        return removeEach();

    for (int i = children.size() - 1; i >= first; --i)
        removeChildComponent (i);
    for (int i = first; i < children.size(); ++i)
        if (! gone.contains (children[i]))
            addChildComponent (children[i]);
}

bool PianoRollNoteArea::isInView (const Note& note) const
{
    const auto [left, right] = coordinateState.getTimeViewRange();
    const auto onset = (double) (note.onset + reference->blickOffset);
    const auto end = onset + (double) std::max<int64_t> (note.duration, 0);
    return end >= std::floor (left) && onset <= std::ceil (std::max (left, right));
}

void PianoRollNoteArea::setReferenceSelected (bool selected)
{
    for (auto* bar : noteBars.all())
        bar->setSelected (selected);
    everyBarMaySelected = everyBarMaySelected || selected;
    if (referenceSelected == selected)
        return;
    referenceSelected = selected;
    repaintUnlessPending();
}

void PianoRollNoteArea::repaintUnlessPending()
{
    if (! isWholeRepaintPending())
        repaint();
}

PianoRollRenderedOverlay::Scene PianoRollNoteArea::sceneWithoutData() const
{
    return { *reference, coordinateState, reference->getProject()->getTimeAxis(), {}, {} };
}

void PianoRollNoteArea::repaintColumns (juce::Range<int> columns, bool notesMoved)
{
    if (isWholeRepaintPending() || columns.isEmpty())
        return;
    heldColumnsMoved = heldColumnsMoved || notesMoved;
    if (heldColumns.has_value())
    {
        heldColumns = heldColumns->getUnionWith (columns);
        return;
    }
    heldColumns = columns;
    CompoundChange::whenWhole ([safe = juce::Component::SafePointer<PianoRollNoteArea> (this)] {
        if (safe != nullptr)
            safe->repaintHeldColumns();
    });
}

void PianoRollNoteArea::repaintHeldColumns()
{
    auto columns = heldColumns.value_or (juce::Range<int>());
    const auto notesMoved = heldColumnsMoved;
    heldColumns.reset();
    heldColumnsMoved = false;
    if (isWholeRepaintPending() || columns.isEmpty())
        return;
    if (reference->getProject() != nullptr)
        if (const auto reached = PianoRollRenderedOverlay::changedColumns (sceneWithoutData(), getWidth(), columns, notesMoved); ! reached.isEmpty())
            columns = columns.getUnionWith (reached);
    columns = columns.getIntersectionWith ({ 0, getWidth() });
    if (! columns.isEmpty())
        repaint (columns.getStart(), 0, columns.getLength(), getHeight());
}

// Both ends rounded outward, and two more columns for the strokes through them.
juce::Range<int> PianoRollNoteArea::columnsOfSeconds (juce::Range<double> seconds) const
{
    const auto* project = reference->getProject();
    if (project == nullptr)
        return {};
    const auto& axis = project->getTimeAxis();
    const auto pixelOf = [&] (double s) { return juce::jlimit (-1.0e6, 1.0e6, coordinateState.timeToPixel ((double) axis.getBlickFromSeconds (s))); };
    return { (int) std::floor (pixelOf (seconds.getStart())) - 2, (int) std::ceil (pixelOf (seconds.getEnd())) + 3 };
}

juce::Range<int> PianoRollNoteArea::columnsOfNotes (int64_t start, int64_t end) const
{
    const auto pixelOf = [&] (int64_t blick) { return juce::jlimit (-1.0e6, 1.0e6, coordinateState.timeToPixel ((double) (blick + reference->blickOffset))); };
    return { (int) std::floor (pixelOf (start)) - 2, (int) std::ceil (pixelOf (std::max (start, end))) + 3 };
}

void PianoRollNoteArea::updateVisibleRange()
{
    if (auto* project = reference->getProject(); project != nullptr && visualization != nullptr)
    {
        const auto [left, right] = coordinateState.getTimeViewRange();
        const auto& axis = project->getTimeAxis();
        visualization->setVisibleRange (axis.getSecondsFromBlick ((int64_t) left), axis.getSecondsFromBlick ((int64_t) std::max (left, right)));
    }
    requestRefresh();
}

//==============================================================================
// Only what the renderer changed is repainted, with the rendered pitch's lines into it; while
// the fresh columns glow, the timer repaints them, once more when the glow is over.
void PianoRollNoteArea::cacheUpdated (LRS::VisualizationBuffer& cache)
{
    const auto glows = ApplicationSettings::getInstance().getShowRenderingAnimation();
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& span : cache.takeChangedSpans())
    {
        repaintColumns (columnsOfSeconds (span.seconds.expanded (renderedPitchGap)), false);
        // Blocks read again after a scroll were rendered long ago and do not glow.
        if (glows && now - span.latestWriteTime < PianoRollRenderedOverlay::glowMilliseconds)
            glowing.push_back ({ span.seconds, span.latestWriteTime });
    }
    if (! glowing.empty() && ! refreshTimer.isTimerRunning())
        refreshTimer.startTimerHz (24);
}

void PianoRollNoteArea::advanceRefresh()
{
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& span : glowing)
        if (! isWholeRepaintPending())
            if (const auto columns = columnsOfSeconds (span.seconds).getIntersectionWith ({ 0, getWidth() }); ! columns.isEmpty())
                repaint (columns.getStart(), 0, columns.getLength(), getHeight());
    glowing.erase (std::remove_if (glowing.begin(), glowing.end(),
                                   [now] (const GlowingSpan& span) { return now - span.since >= PianoRollRenderedOverlay::glowMilliseconds; }),
                   glowing.end());
    if (glowing.empty())
        refreshTimer.stopTimer();
}

void PianoRollNoteArea::updateBaseCurve()
{
    const auto [left, right] = coordinateState.getTimeViewRange();
    const auto start = (int64_t) left, end = (int64_t) std::max (left, right);
    curveBuilder.rangeStart = start;
    curveBuilder.rangeEnd = end;
    curveBuilder.followedEdits = notesUnderEdit();
    curveBuilder.prepare();
    auto previous = std::exchange (baseCurve, curveBuilder.generate (start, end, std::max (0, getWidth()), true));
    pitchTool.setCurve (baseCurve);

    // The dashes through rests start anew from each change, so direct editing repaints whole.
    const auto whole = std::exchange (wholeRepaintOnRefresh, false);
    if (whole || previous.size() != baseCurve.size() || editorModel->getPianoRollModel().modeDirectPitchEditing)
    {
        repaint();
        return;
    }
    const auto same = [] (double a, double b) { return a == b || (std::isnan (a) && std::isnan (b)); };
    const auto [firstDifferent, ignored] = std::mismatch (previous.begin(), previous.end(), baseCurve.begin(), same);
    if (firstDifferent == previous.end())
        return;
    const auto [lastDifferent, alsoIgnored] = std::mismatch (previous.rbegin(), previous.rend(), baseCurve.rbegin(), same);
    const auto first = (int) (firstDifferent - previous.begin()), last = (int) (previous.rend() - lastDifferent) - 1;
    // A sample's lines reach to its neighbours, their mitred joins a few pixels further.
    const auto columns = juce::Range<int> (first - 6, last + 7).getIntersectionWith ({ 0, getWidth() });
    repaint (columns.getStart(), 0, columns.getLength(), getHeight());
}

//==============================================================================
void PianoRollNoteArea::handleNoteSelectionEvent (const juce::Message& message)
{
    const auto repaintBar = [this] (NoteBar* bar) {
        if (! isWholeRepaintPending())
            repaint (bar->getBounds().expanded (2));
    };
    if (const auto* selection = noteAreaEventAs<NoteSelectable::EventNoteSelection> (message))
    {
        // A note added in a change not yet whole has no bar yet: it takes its state when it does.
        if (auto* group = reference->getTarget(); selection->note != nullptr && selection->note->getParent() == group)
            if (auto* bar = noteBars[group->getChildIndex (selection->note)]; bar != nullptr && bar->getNote() == selection->note)
            {
                selectBar (*bar, selection->selected);
                repaintBar (bar);
            }
        return;
    }
    if (noteAreaEventAs<NoteSelectable::EventClearNotes> (message) != nullptr)
    {
        // A change may clear the selection once per note it touches: only the first clear
        // after a selection visits the bars, and only those selected since the last.
        const auto unselect = [&] (NoteBar* bar) {
            ++barSteps;
            if (bar != nullptr && bar->isSelected())
            {
                bar->setSelected (false);
                repaintBar (bar);
            }
        };
        if (std::exchange (everyBarMaySelected, false))
            for (auto* bar : noteBars.all())
                unselect (bar);
        else
            for (auto& bar : barsSelected)
                unselect (bar.getComponent());
        barsSelected.clear();
        closeLyricsEditor (true);
    }
}

void PianoRollNoteArea::selectBar (NoteBar& bar, bool selected)
{
    if (selected && ! bar.isSelected())
        barsSelected.emplace_back (&bar);
    bar.setSelected (selected);
}

void PianoRollNoteArea::handleCoordinateUpdate (const juce::Message&)
{
    coordinateState.syncFrom (editorModel->getCoordinateSystem());
    // The curve for the new view is made now, so the view is painted once, not first with the
    // old curve and again when the new one is ready.
    updateVisibleRange();
    baseCurveUpdater.handleUpdateNowIfNeeded();
    layoutAllNoteBars();
}

void PianoRollNoteArea::handleGroupEvent (const ObjectPath& path, const juce::Message& message)
{
    if (const auto* change = noteAreaEventAs<NoteGroup::EventNotesChanged> (message))
    {
        followSteps (*change);
        followEdits (*change);
        if (const auto& overlaps = change->overlaps)
            followOverlaps (*overlaps);
        return;
    }
    if (path.getNumLevels() > 1 && path.getKind (-1) == NoteGroup::noteKind)
    {
        // A take of the note; the bars may not have followed a change still open.
        const auto index = path.getIndex (-1);
        if (auto* bar = noteBars[index]; bar != nullptr && bar->getNote() == reference->getTarget()->getNote (index))
        {
            auto belowNote = path;
            belowNote.descend (1);
            if (namesPitchCurve (belowNote))
                requestRefresh();
            bar->handleNoteMessage (belowNote, editorModel);
        }
        return;
    }
    if (namesPitchCurve (path))
        requestRefresh();
}

// The bars follow the group's order step by step, each step a search in the chunked list; those
// the area was built with are skipped.
void PianoRollNoteArea::followSteps (const NoteGroup::EventNotesChanged& change)
{
    using StepKind = NoteGroup::EventNotesChanged::StepKind;
    auto followed = false;
    for (const auto& step : change.steps)
    {
        if (step.serial <= builtAfterStep)
            continue;
        followed = true;
        if (step.kind == StepKind::moved)
        {
            if (step.from >= 0 && step.from < noteBars.size())
                noteBars.move (step.from, juce::jlimit (0, noteBars.size() - 1, (int) step.to));
        }
        else if (step.kind == StepKind::removed)
        {
            if (step.from >= 0 && step.from < noteBars.size())
            {
                if (noteBars[step.from] == getEditedBar())
                    closeLyricsEditor (false);
                retireNoteBar (noteBars.take (step.from));
            }
        }
        else if (step.to >= 0 && step.to <= noteBars.size())
        {
            auto* bar = addNoteBar (step.to, *step.note);
            // Selected before its bar was made (a paste selects what it put in).
            if (editorModel->getSelection().isNoteSelected (step.note))
                selectBar (*bar, true);
            holdMovedBar (bar);
        }
    }
    if (followed)
        repaintUnlessPending();
}

void PianoRollNoteArea::followEdits (const NoteGroup::EventNotesChanged& change)
{
    auto* group = reference->getTarget();
    for (const auto& edit : change.edits)
    {
        auto* bar = noteBars[group->getChildIndex (edit.note)];
        if (bar == nullptr || bar->getNote() != edit.note)
            continue;
        if (edit.repositioned)
            holdMovedBar (bar);
        if (edit.repositioned && edit.note->isTimingFrozen())
            keepBarMovedByOpenEdit (*bar);
        if (edit.attributesEdited)
            requestRefresh();
        if (edit.lyricsEdited)
            bar->repaint();
        if (edit.repositioned || edit.lyricsEdited)
            readProblemMark (*bar);
    }
}

void PianoRollNoteArea::followOverlaps (const NoteGroup::EventNotesChanged::Overlaps& overlaps)
{
    updateOverlapFlags ((int) overlaps.firstNote, (int) overlaps.lastNote, isAreaDimmed());
    for (int i = juce::jmax (0, overlaps.firstNote - 1); i <= juce::jmin (overlaps.lastNote + 1, noteBars.size() - 1); ++i)
        if (noteBars[i]->updateSilenceTag (i))
            layoutNoteBar (noteBars[i]);
    // The range holds the notes' places before and after the edit.
    repaintColumns (columnsOfNotes (overlaps.rangeStart, overlaps.rangeEnd), true);
    requestRefresh (false);
}

void PianoRollNoteArea::handleReferenceEvent (const ObjectPath& path, const juce::Message& message)
{
    if (path.getNumLevels() == 0 && noteAreaEventAs<NoteGroupReference::EventReposition> (message) != nullptr)
    {
        layoutAllNoteBars();
        requestRefresh();
        return;
    }
    const auto ownCurve = path.getNumLevels() > 0 && path.getKind (-1) == NoteGroupReference::systemPitchDeltaKind;
    if (ownCurve || noteAreaEventAs<NoteGroupReference::EventVoiceChange> (message) != nullptr)
        requestRefresh();
}

void PianoRollNoteArea::handleTimeAxisChange()
{
    updateVisibleRange();
    layoutAllNoteBars();
}
