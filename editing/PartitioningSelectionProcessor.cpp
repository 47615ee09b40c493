/*
 * Runs a tool over the selected notes in three stages: makePlan gathers what the run reads,
 * generateOverRange computes a result for each partition, and applyResults receives them together
 * at the end. launch moves the middle stage to a worker thread, which calls the same generate and
 * posts the results back. Plan and results are held by shared pointers, so the posted call still
 * has both after the worker has ended. Processor and thread hold each other during a run, and run
 * breaks that cycle when it ends.
 */
#include "editing/PartitioningSelectionProcessor.h"

#include "editing/NoteSegments.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/NoteGroupReference.h"

#include <algorithm>

namespace
{
// The partitions reach no further than this many segments beyond the selection.
constexpr int partitionWideningLimit = 5;

// Notes of other groups are dropped, so front and back of the result bound the selection by onset
// within this group. Notes with equal onsets keep their selection order.
std::vector<Note*> selectedNotesByOnset (const TrackInnerSelectionState& selection, const NoteGroup& group)
{
    std::vector<Note*> notes;
    for (auto* note : selection.getSelectedNotes())
        if (note != nullptr && note->getParent() == &group)
            notes.push_back (note);
    std::stable_sort (notes.begin(), notes.end(), [] (const Note* a, const Note* b) { return a->getOnset() < b->getOnset(); });
    return notes;
}
} // namespace

PartitioningSelectionProcessor::~PartitioningSelectionProcessor() = default;

std::shared_ptr<const PartitioningSelectionProcessor::Plan> PartitioningSelectionProcessor::makePlan (TrackInnerSelectionState& selection)
{
    auto* reference = selection.getCurrentReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (group == nullptr)
        return nullptr;
    const auto selected = selectedNotesByOnset (selection, *group);
    if (selected.empty())
        return nullptr;

    auto plan = std::make_shared<Plan>();
    plan->selection = &selection;
    plan->reference = ReferenceSnapshot::take (*reference);

    auto from = NoteSegmentIterator::at (*group, selected.front()->getOnset());
    auto to = NoteSegments::atOrAfter (*group, selected.back()->getEnd() - 1);
    const auto begin = NoteSegmentIterator::begin (*group);
    const auto end = NoteSegmentIterator::end (*group);
    // Widening gives the tool neighbouring notes as context and stops early at a rest, since the
    // phrase ends there. The end is exclusive: a rest reached by the second loop is not walked.
    for (int i = 0; i < partitionWideningLimit && from != begin && ! from.isRest; ++i)
        --from;
    for (int i = 0; i < partitionWideningLimit && to != end && ! to.isRest; ++i)
        ++to;

    std::vector<juce::Range<int>> pairs;
    int partitionStart = 0;
    // Closes the notes gathered since the last cut. Two rests in a row add no empty pair, because
    // the size has not grown in between.
    const auto closePartition = [&] {
        const auto size = (int) plan->notes.size();
        if (size > partitionStart)
        {
            pairs.push_back ({ partitionStart, size });
            partitionStart = size;
        }
    };
    for (auto it = from; it != to && ! NoteSegments::isPastEnd (it); ++it)
    {
        auto* note = it.isRest ? nullptr : group->getNote (it.index);
        // A note that overlaps another cuts the phrase just as a rest does and is left out of the
        // plan.
        if (note == nullptr || NoteSegments::overlapsAnother (*group, *note))
            closePartition();
        else
            plan->notes.push_back ({ note, it.index, group->readNote (it.index) });
    }
    const auto size = (int) plan->notes.size();
    // The last pair is added even when empty, so pairCount is at least 1 and can serve as a
    // divisor.
    pairs.push_back ({ partitionStart, std::max (partitionStart, size) });
    plan->pairCount = (int) pairs.size();

    const auto indexOf = [&] (const Note* note) {
        const auto found = std::find_if (plan->notes.begin(), plan->notes.end(), [note] (const PlannedNote& p) { return p.live == note; });
        return found == plan->notes.end() ? -1 : (int) (found - plan->notes.begin());
    };
    // The selection as a half-open range of plan indices. With pairs {0,2} and {2,5} and notes 1
    // to 3 selected, it is {1,4}, which gives the partitions {1,2} and {2,4}; the notes outside
    // them stay in the plan as context.
    const auto a = indexOf (selected.front());
    const auto b = std::max (a, indexOf (selected.back()) + 1);
    for (int i = 0; i < (int) pairs.size(); ++i)
    {
        const auto range = pairs[(size_t) i].getIntersectionWith ({ a, b });
        if (! range.isEmpty())
            plan->partitions.push_back ({ i, range });
    }
    return plan;
}

void PartitioningSelectionProcessor::generate (TrackInnerSelectionState& selection, const Progress& progress)
{
    if (auto plan = makePlan (selection))
        generate (std::move (plan), progress);
}

void PartitioningSelectionProcessor::generate (std::shared_ptr<const Plan> plan, const Progress& progress)
{
    auto self = weak_from_this().lock(); // alive until the results are applied
    if (plan == nullptr || plan->partitions.empty())
        return;

    auto results = std::make_shared<Results>();
    for (const auto& partition : plan->partitions)
    {
        results->push_back (generateOverRange (*plan, partition.range));
        // Reported after the partition is computed, with its own index: three pairs give 0, 0.33
        // and 0.67, so the fraction stays below 1. Cancelling here, even after the last partition,
        // drops every result.
        if (progress && progress ((double) partition.pairIndex / (double) plan->pairCount))
            return;
    }

    // On the message thread the results are applied before the return. Elsewhere the posted
    // function must be copyable, which a vector of unique_ptr is not, hence the shared pointer
    // around the results.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        applyResults (*plan, *results);
    else
        juce::MessageManager::callAsync ([self, plan, results, this] { applyResults (*plan, *results); });
}

void PartitioningSelectionProcessor::applyResults (const Plan&, Results&) {}

PartitioningSelectionProcessor::ProcessingThread& PartitioningSelectionProcessor::launch (TrackInnerSelectionState& selection,
                                                                                         std::shared_ptr<void> keepAlive)
{
    // Destroying the previous thread waits for its run to stop, so two runs of this processor's
    // own threads do not overlap. This comes before the new plan is made.
    currentThread.reset();
    // shared_from_this throws unless a shared_ptr owns the processor. A null plan is accepted: the
    // thread then finishes without computing anything.
    currentThread = std::make_unique<ProcessingThread> (shared_from_this(), makePlan (selection), std::move (keepAlive));
    currentThread->startThread();
    return *currentThread;
}

//==============================================================================
PartitioningSelectionProcessor::ProcessingThread::ProcessingThread (std::shared_ptr<PartitioningSelectionProcessor> p,
                                                                    std::shared_ptr<const Plan> runPlan, std::shared_ptr<void> lease)
    : juce::Thread ("CMDThread"), processor (std::move (p)), plan (std::move (runPlan)), keepAlive (std::move (lease))
{
}

PartitioningSelectionProcessor::ProcessingThread::~ProcessingThread()
{
    // Asks the run to exit and waits without a time limit, here rather than in the base class,
    // because run still uses the members of this class.
    stopThread (-1);
}

void PartitioningSelectionProcessor::ProcessingThread::run()
{
    if (processor != nullptr)
        processor->generate (plan, [this] (double fraction) {
            progress.store (fraction);
            return threadShouldExit();
        });
    finished.store (true);
    // A finished thread keeps neither its processor nor its lease; the last shares go on the
    // message thread (which owns the processor's thread), after the posted results.
    juce::MessageManager::callAsync ([released = std::move (processor), lease = std::move (keepAlive)] {});
}
