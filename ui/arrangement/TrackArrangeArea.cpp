/*
 * Shows the arrangement's lanes: a grid of measures and beats, and over it one child component per
 * group reference. The blocks are kept by display row and then by number, where 0 is the track's
 * main group and the references follow from 1; the message handlers keep these lists in step with
 * the model's rows and each track's references. View model messages change rows and coordinates,
 * project messages change tracks, groups and notes, and selection messages change highlights. Note
 * and group changes are not applied at once but collected per block, then laid out and repainted
 * together when the compound change is complete.
 */
#include "ui/arrangement/TrackArrangeArea.h"

#include "appmodel/ArrangementViewModel.h"
#include "model/CompoundChange.h"
#include "model/NoteGroup.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"

#include <algorithm>
#include <tuple>

namespace
{
constexpr int64_t lanesGridStep = Blicks::perQuarter / 16;
constexpr int64_t lanesWholeNote = 4 * Blicks::perQuarter;
// In pixels. A measure no wider than this shows only its own line.
constexpr double lanesMinMeasureWidthForBeats = 20.0;
} // namespace

TrackArrangeArea::TrackArrangeArea (ArrangementViewModel& m) : model (m)
{
    // This comes before the blocks are built, because their layout converts times to pixels
    // through viewState.
    viewState.syncFrom (model.getCoordinateSystem());
    // A click on the lanes or a block gives the arrangement the keyboard focus, which its
    // clipboard commands and transport row follow; without it the focus went to whatever button
    // came first.
    setWantsKeyboardFocus (true);
    if (model.getProject() != nullptr)
        buildAllBlocks();
}

TrackArrangeArea::~TrackArrangeArea() = default;

Project* TrackArrangeArea::getProject() const { return model.getProject(); }

Track* TrackArrangeArea::trackOfRow (int row) const
{
    auto* item = model.getRows().getRow (row);
    return item != nullptr ? item->getTrack() : nullptr;
}

// Row extents stay in the container's coordinates; the offset is subtracted when blocks are laid
// out and lines painted, and added back in rowAt.
void TrackArrangeArea::setVerticalOffset (int pixels)
{
    verticalOffset = pixels;
    layOutAllBlocks();
    repaint();
}

// Gives null for a negative or too large row or number, so the result of a failed lookup can be
// passed straight in.
ArrangementGroup* TrackArrangeArea::getBlock (int row, int number) const
{
    if (! juce::isPositiveAndBelow (row, (int) blocks.size()) || ! juce::isPositiveAndBelow (number, (int) blocks[(size_t) row].size()))
        return nullptr;
    return blocks[(size_t) row][(size_t) number].get();
}

// Each row includes its start but not its end, so a shared edge belongs to the lower row. With
// rows at 0 to 40 and 40 to 80 and an offset of 30, y = 10 stands for 40 and gives row 1. Outside
// the rows the result is -1.
int TrackArrangeArea::rowAt (int y) const
{
    const auto& rows = model.getRows();
    for (int i = 0; i < rows.getNumRows(); ++i)
        if (const auto [start, end] = rows.getRow (i)->getExtentInContainer(); y + verticalOffset >= start && y + verticalOffset < end)
            return i;
    return -1;
}

//==============================================================================
void TrackArrangeArea::buildAllBlocks()
{
    // Tracks are taken in display order so that the index in blocks is also the row index in the
    // model, which lookups by row depend on.
    blocks.clear();
    if (auto* project = getProject())
        for (auto* track : project->getTracksInDisplayOrder())
            blocks.push_back (buildRow (*track));
    layOutAllBlocks();
}

// The loop includes the count itself because number 0 is the main group: a track with three
// references gets four blocks, 0 to 3.
TrackArrangeArea::BlockList TrackArrangeArea::buildRow (Track& track)
{
    BlockList row;
    for (int number = 0; number <= track.getNumGroupReferences(); ++number)
        row.push_back (makeBlock (*track.getGroupReference (number)));
    return row;
}

// The block becomes a visible child but has no bounds yet; the caller must lay it out. Destroying
// it later also takes it off the lanes, since a JUCE component leaves its parent when deleted, so
// erasing it from a list is enough.
std::unique_ptr<ArrangementGroup> TrackArrangeArea::makeBlock (NoteGroupReference& reference)
{
    ArrangementGroup::Listener& listener = *this;
    auto block = std::make_unique<ArrangementGroup> (reference, viewState, listener, measureOfGroup (reference));
    addAndMakeVisible (*block);
    return block;
}

// Blocks that show the same group get the same measure object. The map holds only weak pointers,
// so a measure ends with its last outside owner. Instrumental references and those without a
// target have no notes to measure and get null.
std::shared_ptr<NoteRangeMeasure> TrackArrangeArea::measureOfGroup (const NoteGroupReference& reference)
{
    const auto* group = reference.getTarget();
    if (group == nullptr || reference.isInstrumental)
        return nullptr;
    if (auto shared = notesMeasures[group].lock())
        return shared;
    // Entries whose measure is gone are cleared whenever a new one is made, so deleted groups do
    // not pile up in the map. This also drops the empty entry the lookup above has just created,
    // which is then written anew.
    std::erase_if (notesMeasures, [] (const auto& entry) { return entry.second.expired(); });
    auto made = std::make_shared<NoteRangeMeasure> (*group);
    notesMeasures[group] = made;
    return made;
}

// Places one block from its reference's time span and its row's extent. A block whose row is not
// found keeps its bounds.
void TrackArrangeArea::layOutBlock (ArrangementGroup& block) const
{
    const auto& rows = model.getRows();
    auto* row = rows.getRow (block.getDisplayRow (rows));
    if (row == nullptr)
        return;
    const auto [start, end] = row->getExtentInContainer();
    const auto& reference = block.getReference();
    const auto x0 = viewState.timeToPixel ((double) reference.blickOffset);
    // Keeps the width from turning negative when the duration does.
    const auto x1 = juce::jmax (x0, viewState.timeToPixel ((double) (reference.blickOffset + reference.getDuration())));
    // Edges are rounded one by one and the width is taken from the rounded edges. A block that
    // ends where the next one starts thus shares the same pixel edge, with no gap or overlap from
    // rounding the width by itself.
    const auto left = (int) UnaliasingContext::nearest (x0);
    const auto top = (int) UnaliasingContext::nearest (start - verticalOffset);
    const auto bottom = (int) UnaliasingContext::nearest (end - verticalOffset);
    // Below the first row a block also covers the separator line above its row.
    if (start == 0)
        block.setBounds (left, top, (int) UnaliasingContext::nearest (x1) - left, bottom - top);
    else
        block.setBounds (left, top - 1, (int) UnaliasingContext::nearest (x1) - left, juce::jmax (bottom - top + 1, 0));
}

void TrackArrangeArea::layOutAllBlocks()
{
    for (auto& row : blocks)
        for (auto& block : row)
            layOutBlock (*block);
}

// JUCE repaints a component whose bounds change but does nothing when they stay equal; repaintThem
// is for changes that alter the content without moving the block.
void TrackArrangeArea::layOutBlocksWhere (const std::function<bool (const NoteGroupReference&)>& shouldLayOut, bool repaintThem)
{
    for (auto& row : blocks)
        for (auto& block : row)
            if (shouldLayOut (block->getReference()))
            {
                layOutBlock (*block);
                if (repaintThem)
                    block->repaint();
            }
}

//==============================================================================
void TrackArrangeArea::handleMessageViewModel (const ObjectPath& path, const juce::Message& message)
{
    // The branches only bring the state or the row lists up to date; the layout and repaint at the
    // end then serve them all. Leaving early is for messages from inside a row that do not change
    // its size.
    if (auto* update = dynamic_cast<const CoordinateSystem::EventUpdate*> (&message))
    {
        viewState.syncFrom (update->state);
    }
    else if (path.getNumLevels() > 0)
    {
        // One level down is a row itself, whose new height shifts the rows below it, so the full
        // layout is needed.
        if (path.getNumLevels() != 1 || dynamic_cast<const ResizableItemModel::EventContentResized*> (&message) == nullptr)
            return;
    }
    else if (auto* change = dynamic_cast<const ResizableContainerModel::EventAddRemoveItem*> (&message))
    {
        if (change->added)
        {
            auto* track = trackOfRow (change->index);
            const auto at = juce::jlimit (0, (int) blocks.size(), change->index);
            // A row without a track still gets an empty list. Leaving it out would shift the index
            // of each later row against the model.
            blocks.insert (blocks.begin() + at, track != nullptr ? buildRow (*track) : BlockList());
        }
        else if (juce::isPositiveAndBelow (change->index, (int) blocks.size()))
        {
            blocks.erase (blocks.begin() + change->index);
        }
    }
    else if (dynamic_cast<const ResizableContainerModel::EventClearItems*> (&message) != nullptr)
    {
        blocks.clear();
    }
    else if (auto* move = dynamic_cast<const ResizableContainerModel::EventReinsertion*> (&message))
    {
        if (juce::isPositiveAndBelow (move->fromIndex, (int) blocks.size()))
        {
            // The target index counts positions after the removal: moving row 0 of A, B, C to 2
            // first leaves B, C and then gives B, C, A. The limit is therefore taken from the
            // shortened list.
            auto row = std::move (blocks[(size_t) move->fromIndex]);
            blocks.erase (blocks.begin() + move->fromIndex);
            blocks.insert (blocks.begin() + juce::jlimit (0, (int) blocks.size(), move->toIndex), std::move (row));
        }
    }
    layOutAllBlocks();
    repaint();
}

void TrackArrangeArea::handleMessageProject (ObjectPath path, const juce::Message& message)
{
    auto* project = getProject();
    if (project == nullptr || path.getNumLevels() == 0)
        return;
    // Level -1 is the outermost step of the path. Each descend drops it, so the next handler again
    // finds its own level at -1.
    const auto kind = path.getKind (-1), index = path.getIndex (-1);
    if (kind == 0)
    {
        // Audio lengths in blicks follow the tempo map.
        layOutBlocksWhere ([] (const NoteGroupReference& r) { return r.isInstrumental; }, false);
    }
    else if (kind == Project::trackKind)
    {
        path.descend (1);
        handleTrackMessage (index, std::move (path), message);
    }
    else if (kind == Project::libraryKind)
    {
        const auto* group = project->getNoteGroup (index);
        path.descend (1);
        // Called once, before the loop, because the blocks share one measure: with three blocks of
        // a group, following inside the loop would count the same change three times.
        followNotes (group, message);
        for (auto& row : blocks)
            for (auto& block : row)
                if (block->getReference().getTarget() == group)
                    handleGroupMessage (*block, path, message);
    }
}

// The blocks of a group share the measure of its notes, which counts a change's notes once.
void TrackArrangeArea::followNotes (const NoteGroup* group, const juce::Message& message)
{
    // A group without a live measure needs no update, as a later measure is built from the group
    // itself.
    const auto* change = dynamic_cast<const NoteGroup::EventNotesChanged*> (&message);
    const auto shared = notesMeasures.find (group);
    if (change == nullptr || shared == notesMeasures.end())
        return;
    if (auto measure = shared->second.lock())
        measure->follow (*change);
}

// Only the notes' timing, pitch and number show in a block: lyrics, phonemes, attributes and
// curves change nothing there. A moved note repaints its stretch of the block alone.
void TrackArrangeArea::handleGroupMessage (ArrangementGroup& block, ObjectPath path, const juce::Message& message)
{
    if (const auto* change = dynamic_cast<const NoteGroup::EventNotesChanged*> (&message))
        return holdNotesChange (block, *change);
    // A message from the group itself repaints the whole block. One from deeper inside only asks
    // for a new layout, which costs little when the bounds stay the same.
    holdBlockChange (block, std::nullopt, path.getNumLevels() == 0);
}

// While a note is edited its bar keeps its place and takes the new pitch at once; the end of the
// edit reports the stretch it moved over.
void TrackArrangeArea::holdNotesChange (ArrangementGroup& block, const NoteGroup::EventNotesChanged& change)
{
    // A step that is not a move means a note was added or removed, and then the whole block is
    // painted again. The hold below is made even for pure moves, so that the block is laid out
    // again in case its length changed.
    const auto comesOrGoes = std::any_of (change.steps.begin(), change.steps.end(), [] (const auto& step) {
        return step.kind != NoteGroup::EventNotesChanged::StepKind::moved;
    });
    holdBlockChange (block, std::nullopt, comesOrGoes);
    if (const auto& overlaps = change.overlaps)
        holdBlockChange (block, std::pair (overlaps->rangeStart, overlaps->rangeEnd), false);
    for (const auto& edit : change.edits)
        if (edit.repositioned)
        {
            const auto& note = *edit.note;
            // The onset read here is the note's present one, which matches the drawn bar only
            // while the timing is frozen. Otherwise the whole block is repainted, and the
            // remaining edits need no look because that covers them.
            if (! note.isTimingFrozen())
                return holdBlockChange (block, std::nullopt, true);
            holdBlockChange (block, std::pair (note.getOnset(), note.getOnset() + note.getDuration()), false);
        }
}

// Collects what a block needs until the compound change is over, with one entry per block. A
// request for a whole repaint sticks, and stretches grow into the one span that covers them: 100
// to 200 and 300 to 400 become 100 to 400.
void TrackArrangeArea::holdBlockChange (ArrangementGroup& block, std::optional<std::pair<int64_t, int64_t>> stretch, bool whole)
{
    // Must be read before the entry is added below. Only the first change of a batch asks for the
    // callback; the later ones are picked up by the same call.
    const auto first = heldBlockChanges.empty();
    auto held = std::find_if (heldBlockChanges.begin(), heldBlockChanges.end(), [&block] (const HeldBlockChange& h) { return h.block == &block; });
    if (held == heldBlockChanges.end())
    {
        heldBlockChanges.push_back ({ &block, false, std::nullopt });
        held = heldBlockChanges.end() - 1;
    }
    held->whole = held->whole || whole;
    if (stretch.has_value())
    {
        const auto [start, end] = *stretch;
        if (held->stretch.has_value())
            held->stretch = std::pair (std::min (held->stretch->first, start), std::max ({ held->stretch->second, start, end }));
        else
            held->stretch = std::pair (start, end);
    }
    // Comes last, when the change is already recorded, so that it would be found even if the
    // callback ran at once. The safe pointer covers lanes destroyed before the batch ends.
    if (first)
        CompoundChange::whenWhole ([safe = juce::Component::SafePointer<TrackArrangeArea> (this)] {
            if (safe != nullptr)
                safe->applyHeldBlockChanges();
        });
}

void TrackArrangeArea::applyHeldBlockChanges()
{
    // The batch is taken out before any work, so a change held during the layout starts a new
    // batch with its own callback rather than altering the list being walked. The clear makes the
    // moved-from vector surely empty, which the test for a first change relies on.
    const auto changes = std::move (heldBlockChanges);
    heldBlockChanges.clear();
    for (const auto& change : changes)
    {
        // A block may have been erased since its change was held, for instance when its reference
        // was removed in the same compound change; its pointer is then null.
        auto* block = change.block.getComponent();
        if (block == nullptr)
            continue;
        layOutBlock (*block);
        if (change.whole)
            block->repaint();
        else if (change.stretch.has_value())
            block->repaintNotes (change.stretch->first, change.stretch->second);
    }
}

// The index is the track's place in the project, which may differ from its display row, so the row
// is looked up. Messages of the track itself change the list of blocks; deeper ones concern a
// single block.
void TrackArrangeArea::handleTrackMessage (int trackIndex, ObjectPath path, const juce::Message& message)
{
    auto* track = getProject()->getTrack (trackIndex);
    const auto row = model.getRows().indexOfTrack (track);
    if (track == nullptr || ! juce::isPositiveAndBelow (row, (int) blocks.size()))
        return;
    auto& list = blocks[(size_t) row];

    if (path.getNumLevels() == 0)
    {
        if (auto* change = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&message))
        {
            if (change->isRemoval)
            {
                // Event indices are block numbers. Number 0 is the main group's block, which stays
                // as long as its row does.
                if (change->index >= 1 && change->index < (int) list.size())
                    list.erase (list.begin() + change->index);
            }
            else if (auto* reference = track->getGroupReference (change->index); reference != nullptr && change->index >= 1)
            {
                auto block = makeBlock (*reference);
                layOutBlock (*block);
                list.insert (list.begin() + juce::jmin (change->index, (int) list.size()), std::move (block));
            }
        }
        else if (auto* move = dynamic_cast<const Track::EventGroupReferenceIndexChange*> (&message))
        {
            if (juce::isPositiveAndBelow (move->oldIndex, (int) list.size()))
            {
                // As with rows, the new index counts positions after the block has been taken out.
                auto block = std::move (list[(size_t) move->oldIndex]);
                list.erase (list.begin() + move->oldIndex);
                list.insert (list.begin() + juce::jlimit (0, (int) list.size(), move->newIndex), std::move (block));
            }
        }
        return;
    }

    const auto kind = path.getKind (-1);
    if (kind == Track::mainGroupKind)
    {
        if (! list.empty())
        {
            // The main group belongs to the track and not to the library, so its note changes
            // arrive here and concern only the first block.
            path.descend (1);
            followNotes (&track->mainGroup, message);
            handleGroupMessage (*list.front(), std::move (path), message);
        }
        return;
    }
    // Here the path counts references from 0 without the main one, so one is added: path index 2
    // is block number 3. Other kinds give -1 and fail the range test.
    const auto number = kind == Track::mainRefKind ? 0 : kind == Track::groupReferenceKind ? path.getIndex (-1) + 1 : -1;
    if (! juce::isPositiveAndBelow (number, (int) list.size()) || path.getNumLevels() != 1)
        return;
    auto& block = *list[(size_t) number];
    if (dynamic_cast<const NoteGroupReference::EventReposition*> (&message) != nullptr)
    {
        layOutBlock (block);
    }
    else if (dynamic_cast<const NoteGroupReference::EventAudioChange*> (&message) != nullptr)
    {
        // New audio needs a new thumbnail and also a new layout, as the length of the block may
        // have changed with it.
        block.updateThumbnail();
        layOutBlock (block);
    }
    else if (dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&message) != nullptr)
    {
        block.repaint();
    }
}

void TrackArrangeArea::handleMessageSelection (const ObjectPath&, const juce::Message& message)
{
    if (auto* change = dynamic_cast<const NoteGroupReferenceSelectable::EventGroupSelection*> (&message))
    {
        // An unselection that leaves the edit open reports a removed reference: its block is gone.
        if (change->leaveEditOpen && ! change->selected)
            return;
        const auto* reference = change->reference;
        // A reference's index in its parent is used as the block number, so the main group is
        // found at 0.
        if (auto* block = getBlock (model.getRows().indexOfTrack (reference->getTrack()), reference->getIndexInParent()))
            setBlockSelected (*block, change->selected);
    }
    else if (dynamic_cast<const NoteGroupReferenceSelectable::EventClearGroups*> (&message) != nullptr)
    {
        for (auto& row : blocks)
            for (auto& block : row)
                if (block->isSelected())
                    setBlockSelected (*block, false);
    }
}

void TrackArrangeArea::setBlockSelected (ArrangementGroup& block, bool selected)
{
    block.setSelected (selected);
    // Asked of the lanes rather than the block, because a component's own repaint ends at its
    // bounds and this one reaches two pixels further.
    repaint (block.getBounds().expanded (2));
}

//==============================================================================
void TrackArrangeArea::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    const auto width = (float) getWidth(), height = (float) getHeight();
    g.setColour (findColour (ArrangementColourIds::lanesBorder));
    g.fillRect (pixels.verticalLine (0.0f, 0.0f, height));
    g.fillRect (pixels.horizontalLine (true, 0.0f, 0.0f, width));

    g.setColour (findColour (ArrangementColourIds::laneSeparator));
    for (int i = 0; i < model.getRows().getNumRows(); ++i)
        g.fillRect (pixels.horizontalLine (false, 0.0f, (float) (model.getRows().getRow (i)->getExtentInContainer().second - verticalOffset), width));

    auto* project = getProject();
    if (project == nullptr)
        return;
    const auto& axis = project->getTimeAxis();
    // Widens the visible span to whole quarters: a view from 2.3 to 9.1 quarters covers 2 to 10.
    // Lines just outside cost little, and the grid test below gets a start that lies on a quarter.
    const auto q0 = (int64_t) std::floor (viewState.pixelToTime (0.0) / Blicks::perQuarter);
    const auto q1 = (int64_t) std::ceil (viewState.pixelToTime (width) / Blicks::perQuarter);
    const auto first = q0 * Blicks::perQuarter, last = q1 * Blicks::perQuarter;
    // In whole physical pixels: integer rectangle lists fill without edge tables.
    juce::RectangleList<int> measureLines, beatLines;
    // Measure by measure, its beats that fall on the sixteenth grid of the visible quarters.
    auto measure = axis.getMeasureAt (first);
    // The first measure may begin left of the view, so its early lines are skipped in the inner
    // loop.
    for (auto start = axis.getBlickFromMeasure (measure); start <= last; start = axis.getBlickFromMeasure (++measure))
    {
        const auto* mark = axis.getMeasureMarkAt (measure);
        if (mark == nullptr)
            break;
        // In 6/8 a beat is half a quarter and the measure three quarters long. At 10 pixels per
        // quarter that is 30 pixels and beats are drawn; at 5 it is 15, and the step becomes the
        // whole length, so only the measure line remains.
        const auto beat = lanesWholeNote / mark->denominator;
        const auto length = (int64_t) mark->numerator * beat;
        const auto withBeats = (double) length * viewState.getTimePxPerUnit() > lanesMinMeasureWidthForBeats;
        for (auto t = start; t < start + length && t <= last; t += withBeats ? beat : length)
        {
            if (t < first || (t - first) % lanesGridStep != 0)
                continue;
            const auto line = pixels.verticalLine ((float) UnaliasingContext::nearest (viewState.timeToPixel ((double) t)), 0.0f, height);
            if (! line.isEmpty())
                (t == start ? measureLines : beatLines).addWithoutMerging (pixels.toPhysical (line).toNearestInt());
        }
    }
    const juce::Graphics::ScopedSaveState physical (g);
    // The lists hold physical pixels, so they must be filled under this transform; without it the
    // lines would be misplaced on a scaled display. The saved state undoes it when paint ends.
    g.addTransform (pixels.fromPhysicalTransform);
    g.setColour (findColour (ArrangementColourIds::laneSeparator));
    g.fillRectList (measureLines);
    g.setColour (findColour (ArrangementColourIds::beatLine));
    g.fillRectList (beatLines);
}
