// The frame of the tools that rewrite the selected notes of one group reference phrase by phrase
// (automatic pitch, ornamentation): the notes around the selection are cut into partitions at
// rests, the tool computes one result per partition, and all results are applied together on the
// message thread, so a cancelled run changes nothing.
// Threads: plans are made and results applied on the message thread; the partitions are computed
// on the thread that calls generate, from the plan's copies of the notes and the reference.
#pragma once

#include "editing/ReferenceSnapshot.h"
#include "model/Note.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TrackInnerSelectionState;

class PartitioningSelectionProcessor : public std::enable_shared_from_this<PartitioningSelectionProcessor>
{
public:
    struct PartitionResult
    {
        virtual ~PartitionResult() = default;
    };
    using Results = std::vector<std::unique_ptr<PartitionResult>>;

    // A note of the phrase list: the live note (identity only), its index in the group when the
    // plan was made, and the published copy the worker reads and the write-back finds it by.
    struct PlannedNote
    {
        Note* live = nullptr;
        int index = -1;
        std::shared_ptr<const Note> copy;
    };

    struct Partition
    {
        int pairIndex;           // among all pairs of the phrase list
        juce::Range<int> range;  // into notes, limited to the selection
    };

    // Everything a run reads, taken on the message thread.
    struct Plan
    {
        TrackInnerSelectionState* selection = nullptr; // message thread only
        ReferenceSnapshot reference;
        std::vector<PlannedNote> notes;
        std::vector<Partition> partitions;
        int pairCount = 0;
    };

    // Returns true to cancel.
    using Progress = std::function<bool (double)>;

    class ProcessingThread;

    virtual ~PartitioningSelectionProcessor();

    // Message thread. Null when nothing is selected.
    static std::shared_ptr<const Plan> makePlan (TrackInnerSelectionState& selection);

    // Message thread: plans and runs at once; the results are applied before it returns.
    void generate (TrackInnerSelectionState& selection, const Progress& progress = {});
    // Any thread; off the message thread the results are posted there to be applied.
    void generate (std::shared_ptr<const Plan> plan, const Progress& progress);

    // Message thread: runs the selection on a new "CMDThread", replacing the previous one;
    // `keepAlive` (the lease of a pooled processor) is held until the run has ended.
    ProcessingThread& launch (TrackInnerSelectionState& selection, std::shared_ptr<void> keepAlive = {});
    ProcessingThread* getCurrentThread() const noexcept { return currentThread.get(); }

    virtual std::unique_ptr<PartitionResult> generateOverRange (const Plan& plan, juce::Range<int> range) = 0;
    // Message thread; results in partition order.
    virtual void applyResults (const Plan& plan, Results& results);
    virtual juce::String getStatusText() const = 0;

private:
    std::unique_ptr<ProcessingThread> currentThread;
};

// Runs one plan on the worker thread "CMDThread". The progress bar of a modal dialog reads
// getProgress; asking the thread to exit cancels the run after the partition in progress.
class PartitioningSelectionProcessor::ProcessingThread : public juce::Thread
{
public:
    ProcessingThread (std::shared_ptr<PartitioningSelectionProcessor> processor, std::shared_ptr<const Plan> plan,
                      std::shared_ptr<void> keepAlive = {});
    ~ProcessingThread() override;

    double getProgress() const noexcept { return progress.load(); }
    bool hasFinished() const noexcept { return finished.load(); }

private:
    void run() override;

    std::shared_ptr<PartitioningSelectionProcessor> processor;
    std::shared_ptr<const Plan> plan;
    std::shared_ptr<void> keepAlive;
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> finished { false };
};
