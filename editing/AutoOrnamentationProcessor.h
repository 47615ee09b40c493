// Automatic ornamentation: a recurrent network (the model file "ornamentation.hnni") predicts
// for every selected note whether to split off a grace note of another pitch at its start or a
// turn at its end; the splits are applied as ordinary undoable note edits and the new notes are
// selected.
#pragma once

#include "editing/PartitioningSelectionProcessor.h"
#include "editing/TrackInnerSelectionState.h"

class AutoOrnamentationProcessor : public PartitioningSelectionProcessor
{
public:
    // Per note: semitones of the part split off at the start and at the end (0: no split), the
    // share of the note the first part keeps and the share the new last part takes.
    struct NoteSplit
    {
        int32_t leftOffset = 0;
        int32_t rightOffset = 0;
        float leftShare = 0.0f;
        float rightShare = 0.0f;
    };

    struct ModificationAction : PartitionResult
    {
        NoteGroup* group = nullptr;
        int32_t firstIndex = 0;
        std::vector<NoteSplit> entries;
    };

    ~AutoOrnamentationProcessor() override;

    // Empty when the data is no model file of the ornamentation network.
    static std::shared_ptr<AutoOrnamentationProcessor> createFromFile (const juce::File& file);
    static std::shared_ptr<AutoOrnamentationProcessor> createFromMemory (const void* data, size_t size);

    // The tendencies to split on either side (1: the network's own), as the dialog returns them.
    void setOptions (double leftTendency, double rightTendency);

    std::unique_ptr<PartitionResult> generateOverRange (const Plan& plan, juce::Range<int> range) override;
    void applyResults (const Plan& plan, Results& results) override;
    juce::String getStatusText() const override { return "Generating ornamentation..."; }

    // Applies one partition's splits from its first note; returns how many notes it inserted.
    static int applyModification (const ModificationAction& action, NoteSelectable& selection);

    // Message thread: told the bound's sentence when the splits of a run would cross a bound of
    // the project; then none is applied.
    std::function<void (const juce::String&)> onBoundCrossed = [] (const juce::String&) {};

private:
    struct Impl;
    AutoOrnamentationProcessor();
    std::unique_ptr<Impl> impl;
};
