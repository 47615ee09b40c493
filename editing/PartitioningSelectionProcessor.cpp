#include "editing/PartitioningSelectionProcessor.h"
#include "model/NoteGroup.h"
#include "model/NoteSegmentIterator.h"
#include "ui/toolkit/ThreadWithCustomModalDialog.h"

class PartitioningSelectionProcessor::ProcessingThread : public ThreadWithCustomModalDialog
{
public:
    ProcessingThread (std::shared_ptr<PartitioningSelectionProcessor> p, TrackInnerSelectionState& s)
        : ThreadWithCustomModalDialog (p->getStatusText(), true, true, 10000, CustomModalDialog::PitchIcon, nullptr),
          processor (std::move (p)), selection (s)
    {
    }

    ~ProcessingThread() override { stopThread (10000); }

    void run() override
    {
        processor->generate (selection, [this] (double fraction) {
            setProgress (fraction);
            return threadShouldExit();
        });
    }

    // A thread left behind must not keep its processor alive.
    void threadComplete (bool) override { processor.reset(); }

private:
    std::shared_ptr<PartitioningSelectionProcessor> processor;
    TrackInnerSelectionState& selection;
};

PartitioningSelectionProcessor::PartitioningSelectionProcessor() = default;
PartitioningSelectionProcessor::~PartitioningSelectionProcessor() = default;

void PartitioningSelectionProcessor::applyResults (TrackInnerSelectionState&, Results&) {}

void PartitioningSelectionProcessor::launch (TrackInnerSelectionState& selection)
{
    currentThread.reset();
    currentThread = std::make_unique<ProcessingThread> (shared_from_this(), selection);
    currentThread->launchThread();
}

void PartitioningSelectionProcessor::generate (TrackInnerSelectionState& selection, const std::function<bool (double)>& progress)
{
    auto self = shared_from_this(); // alive until the results are applied
    const auto sorted = selection.getSelectedNotesSorted();
    auto* reference = selection.getCurrentReference();
    auto* group = selection.getCurrentGroup();
    if (sorted.empty() || reference == nullptr || group == nullptr)
        return;

    // From the segment of the first selected note to the one after the last, widened to the
    // rests around them by at most five segments each way.
    auto first = NoteSegmentIterator::at (*group, sorted.front()->getOnset());
    const auto lastEnd = sorted.back()->getEnd();
    auto stop = NoteSegmentIterator::at (*group, lastEnd - 1);
    const auto end = NoteSegmentIterator::end (*group);
    if (stop != end && stop.startBlick < lastEnd - 1)
        ++stop;
    for (int i = 0; i < 5 && ! first.isGap && first != NoteSegmentIterator::begin (*group); ++i)
        --first;
    for (int i = 0; i < 5 && stop != end && ! stop.isGap; ++i)
        ++stop;

    std::vector<Note*> notes;
    std::vector<juce::Range<int>> partitions;
    int partitionStart = 0;
    const auto closePartition = [&] {
        if ((int) notes.size() > partitionStart)
        {
            partitions.emplace_back (partitionStart, (int) notes.size());
            partitionStart = (int) notes.size();
        }
    };
    for (auto segment = first; segment != stop && segment != end; ++segment)
    {
        auto* note = segment.isGap ? nullptr : group->getNote (segment.index);
        const auto overlaps = note != nullptr && group->readNotesInRange (note->getOnset(), std::max (note->getEnd(), note->getOnset() + 1)).size() > 1;
        if (note != nullptr && ! overlaps)
            notes.push_back (note);
        else
            closePartition();
    }
    partitions.emplace_back (partitionStart, std::max (partitionStart, (int) notes.size()));

    const auto indexIn = [&notes] (const Note* note) {
        const auto found = std::find (notes.begin(), notes.end(), note);
        return found == notes.end() ? -1 : (int) (found - notes.begin());
    };
    const auto a = indexIn (sorted.front());
    const auto lastIndex = indexIn (sorted.back());
    const auto b = std::max (a, lastIndex < 0 ? 0 : lastIndex + 1);

    auto results = std::make_shared<Results>();
    for (size_t i = 0; i < partitions.size(); ++i)
    {
        const auto range = partitions[i].getIntersectionWith ({ a, b });
        if (range.isEmpty())
            continue;
        results->push_back (generateOverRange (*reference, notes, range));
        if (progress != nullptr && progress ((double) i / (double) partitions.size()))
            return;
    }

    if (juce::Thread::getCurrentThread() != nullptr)
        juce::MessageManager::callAsync ([self, results, &selection] { self->applyResults (selection, *results); });
    else
        applyResults (selection, *results);
}
