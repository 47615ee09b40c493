// The frame of the tools that rewrite the selected notes phrase by phrase: the notes around the
// selection are cut into partitions at rests (and at overlapping notes), the tool computes one
// result per partition, and all results are applied on the message thread in one go. Launched
// with a progress dialog the work runs on the "CMDThread" worker and can be cancelled; results
// are then applied only when every partition was processed.
#pragma once

#include "editing/TrackInnerSelectionState.h"

#include <functional>
#include <memory>
#include <vector>

class PartitioningSelectionProcessor : public std::enable_shared_from_this<PartitioningSelectionProcessor>
{
public:
    struct PartitionResult
    {
        virtual ~PartitionResult() = default;
    };
    using Results = std::vector<std::unique_ptr<PartitionResult>>;

    PartitioningSelectionProcessor();
    virtual ~PartitioningSelectionProcessor();

    // The whole operation. progress (may be empty) receives the fraction done after each
    // partition and returns true to cancel. On a framework thread the results are posted to the
    // message thread; elsewhere they are applied before this returns.
    void generate (TrackInnerSelectionState& selection, const std::function<bool (double)>& progress);

    // Reads the document only: it runs on the worker.
    virtual std::unique_ptr<PartitionResult> generateOverRange (NoteGroupReference& reference, const std::vector<Note*>& notes,
                                                               juce::Range<int> range) = 0;
    virtual void applyResults (TrackInnerSelectionState& selection, Results& results);
    virtual juce::String getStatusText() const = 0;

    // Runs generate on a worker thread behind a modal progress dialog with a "Cancel" button.
    void launch (TrackInnerSelectionState& selection);

private:
    class ProcessingThread;
    std::unique_ptr<ProcessingThread> currentThread;
};
