/*
 * Times the editing layer without a user interface: pitch curves over a view of 32 quarters,
 * quantization of selected notes, steps of a drag, and the clearing of a selection. fillMainGroup
 * writes the same uneven notes for a given count, and EditingFixture adds a selection holding all
 * of them. Pitch curves and quantization are each measured twice, as the whole operation and as
 * its inner computation on prepared input. Set-up that must be repeated for an iteration runs with
 * the timer paused.
 */
#include "editing/PitchCurveBuilder.h"
#include "editing/SmartQuantization.h"
#include "editing/TrackInnerSelectionState.h"
#include "model/Project.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int64_t quarter = 705600000;

// Notes a little shorter than a quarter, one per quarter, slightly off the grid as played.
void fillMainGroup (Project& project, int count)
{
    auto& group = project.getTrack (0)->mainGroup;
    for (int i = 0; i < count; ++i)
    {
        auto note = std::make_unique<Note>();
        // Onsets are 0 to 18,000,000 late and lengths 20,000,000 to 40,000,000 short of a quarter.
        // The latest possible end, with i % 7 = 6 and i % 5 = 4, is 2,000,000 before the next
        // quarter, so the notes never overlap.
        note->onset = i * quarter + (i % 7) * 3000000;
        note->duration = quarter - 40000000 + (i % 5) * 5000000;
        note->pitch = 55 + (i * 7) % 17;
        note->lyrics = "la";
        group.addNote (std::move (note), -1, false);
    }
}

struct EditingFixture
{
    explicit EditingFixture (int notes)
    {
        fillMainGroup (project, notes);
        state.setCurrentReference (&project.getTrack (0)->mainRef);
        auto& group = project.getTrack (0)->mainGroup;
        for (int i = 0; i < group.getNumNotes(); ++i)
            state.selectNote (group.getNote (i));
    }

    // Declared before the selection state and so destroyed after it: the state is given pointers
    // to this project's notes and reference.
    Project project;
    TrackInnerSelectionState state;
};

// 8 bars of 4/4 in the middle of the group.
constexpr int64_t viewStart = 200 * quarter, viewEnd = viewStart + 32 * quarter;
constexpr int samples = 2000;

void PitchCurve_PrepareAndGenerateWithVibrato (benchmark::State& st)
{
    Project project;
    fillMainGroup (project, 500);
    PitchCurveBuilder builder (project.getTrack (0)->mainRef);
    builder.rangeStart = viewStart;
    builder.rangeEnd = viewEnd;
    for (auto _ : st)
    {
        builder.prepare();
        benchmark::DoNotOptimize (builder.generate (viewStart, viewEnd, samples, true));
    }
}
BENCHMARK (PitchCurve_PrepareAndGenerateWithVibrato)->Unit (benchmark::kMicrosecond);

void PitchCurve_GenerateBaseAlone (benchmark::State& st)
{
    // The records prepare hands the model for the same view: the notes in view and a quarter
    // of context around them.
    std::vector<PitchModel::NoteParameters> records;
    // Runs from quarter 198 up to 234: 36 quarters of two records, each pair one quarter long.
    // Counted from the first record, the view begins at 2 quarters and ends at 34, the range
    // generateBase gets below.
    for (int64_t t = viewStart - 2 * quarter; t < viewEnd + 2 * quarter; t += quarter)
    {
        records.push_back (PitchModel::NoteParameters::makeRest (40000000, -1.0, 120.0));
        records.push_back (PitchModel::NoteParameters::makeRest (quarter - 40000000, 60.0 + (double) ((t / quarter) % 5), 120.0));
    }
    SigmoidGaussianPitchModel model (quarter);
    model.setNotes (records);
    for (auto _ : st)
        benchmark::DoNotOptimize (model.generateBase (2 * quarter, 34 * quarter, samples));
}
BENCHMARK (PitchCurve_GenerateBaseAlone)->Unit (benchmark::kMicrosecond);

void SmartQuantization_SelectedNotes (benchmark::State& st)
{
    for (auto _ : st)
    {
        st.PauseTiming();
        // A new fixture each time, so that quantization starts from the notes as played and not
        // from an earlier result.
        auto fixture = std::make_unique<EditingFixture> ((int) st.range (0));
        st.ResumeTiming();
        benchmark::DoNotOptimize (SmartQuantization::smartQuantizeSelectedNotes (fixture->state, 0.0f));
        st.PauseTiming();
        fixture.reset();
        st.ResumeTiming();
    }
    st.SetComplexityN (st.range (0));
}
// Besides the two ends, Range takes the powers of 2 between them: 250, 256, 512, 1,024 and 2,000
// notes.
BENCHMARK (SmartQuantization_SelectedNotes)->RangeMultiplier (2)->Range (250, 2000)->Complexity (benchmark::oN)->Unit (benchmark::kMillisecond);

// The search alone, over the intervals the selection above makes (notes and the gaps between).
void SmartQuantization_SearchAlone (benchmark::State& st)
{
    // One quarter before the first note and one after the last frame the notes. N notes give 2N +
    // 1 intervals, 501 for 250: note 0 starts where the lead-in ends and gets no gap, each later
    // note does.
    std::vector<std::pair<int64_t, int64_t>> played { { -quarter, 0 } };
    for (int i = 0; i < (int) st.range (0); ++i)
    {
        const auto onset = i * quarter + (i % 7) * 3000000;
        if (played.back().second < onset)
            played.emplace_back (played.back().second, onset);
        played.emplace_back (onset, onset + quarter - 40000000 + (i % 5) * 5000000);
    }
    played.emplace_back (played.back().second, played.back().second + quarter);
    for (auto _ : st)
    {
        // The search works on a copy, so each iteration starts from the intervals as played; the
        // copying is part of the time.
        auto intervals = played;
        benchmark::DoNotOptimize (SmartQuantization::quantizeIntervals (intervals, SmartQuantization::gridStep, 1.0f));
    }
    st.SetComplexityN (st.range (0));
}
BENCHMARK (SmartQuantization_SearchAlone)->RangeMultiplier (2)->Range (250, 2000)->Complexity (benchmark::oN)->Unit (benchmark::kMillisecond);

void Drag_MoveStep (benchmark::State& st)
{
    EditingFixture fixture ((int) st.range (0));
    fixture.state.beginDrag();
    int64_t delta = 0;
    for (auto _ : st)
    {
        // The offset differs from step to step and wraps below a quarter: step 571 gives
        // 704,937,757 and step 572 gives 572,324. The pitch shift taken from it stays within 0 to
        // 2.
        delta = (delta + 1234567) % quarter;
        fixture.state.moveDrag (delta, (int32_t) (delta % 3), nullptr);
    }
    fixture.state.finishEdits();
    st.SetComplexityN (st.range (0));
}
BENCHMARK (Drag_MoveStep)->RangeMultiplier (2)->Range (250, 2000)->Complexity (benchmark::oN)->Unit (benchmark::kMillisecond);

// The selection's answer to a change that removes every selected note (Delete, Merge into Group,
// the redo of either, a script's loop): the editor unselects each removed note and clears the
// whole selection, once per note.
void Selection_EachSelectedNoteRemoved (benchmark::State& st)
{
    EditingFixture fixture ((int) st.range (0));
    auto& group = fixture.project.getTrack (0)->mainGroup;
    for (auto _ : st)
    {
        st.PauseTiming();
        for (int i = 0; i < group.getNumNotes(); ++i)
            fixture.state.selectNote (group.getNote (i));
        // A copy of the list, so the loop below can go on while the selection is emptied. The
        // notes stay in the group, ready to be selected again.
        const auto removed = fixture.state.getSelectedNoteArray();
        st.ResumeTiming();
        for (auto* note : removed)
        {
            // The first round already empties the selection; with 10,000 notes the other 9,999
            // rounds measure what these calls cost when nothing is selected.
            fixture.state.unselectNote (note, true);
            fixture.state.clearAll (true);
        }
    }
    st.SetComplexityN (st.range (0));
}
BENCHMARK (Selection_EachSelectedNoteRemoved)->Arg (10000)->Arg (25000)->Arg (50000)->Complexity (benchmark::oN)->Unit (benchmark::kMillisecond);
} // namespace
