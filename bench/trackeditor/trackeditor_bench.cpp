#include "app/MainComponent.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/ParameterPanelModel.h"
#include "model/Automation.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/output/WriteSession.h"
#include "render/scheduling/GroupManager.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/trackeditor/BlickBasedEditor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int64_t benchQuarter = Blicks::perQuarter;
constexpr int benchWidth = 1920, benchHeight = 1000;

// The track editor of a window's main component over an application model (no devices, a
// scratch settings folder) whose project has `tracks` tracks of `notes` touching notes each
// (sixteenths unless told otherwise), the last one edited, and every base curve of every track
// holding `points` points; the model's events reach the editor through the component's routing.
// The arrangement is collapsed, so the editor takes the component's height but its title row's.
struct BenchEditor
{
    BenchEditor (int tracks, int notes, int points, int panels, bool melodyOutline, double quartersPerNote = 0.25)
    {
        folder.getFile().createDirectory();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        main = std::make_unique<MainComponent> (application.get()); // the view models, their views and a new project
        settle();
        auto& project = *application->getProject();
        for (int t = 1; t < tracks; ++t)
            project.addTrack (std::make_unique<Track> (&project), -1, false);
        for (int t = 0; t < tracks; ++t)
            fill (project.getTrack (t)->mainGroup, notes, points, (int64_t) (quartersPerNote * benchQuarter));

        auto& editorModel = *application->getBlickBasedEditorModel();
        editorModel.getPianoRollModel().showMelodyOutline = melodyOutline;
        for (int p = 0; p < panels; ++p)
            editorModel.addItem (std::make_unique<ParameterPanelModel>());
        auto& system = editorModel.getCoordinateSystem();
        system.setTimeLimits (0.0, notes * quartersPerNote * benchQuarter + 16.0 * benchQuarter);
        system.setValueCenter (60.0);

        application->getArrangementViewModel()->setCollapsed (true, true);
        main->setSize (benchWidth, benchHeight);
        settle();
        editor = main->getTrackEditor();
        main->setSize (benchWidth, 2 * benchHeight - editor->getHeight());
        settle();
    }
    ~BenchEditor()
    {
        editor = nullptr;
        main.reset();
        application.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        ApplicationSettings::deleteInstance();
        scope.reset();
        folder.getFile().deleteRecursively();
    }

    static void fill (NoteGroup& group, int notes, int points, int64_t noteLength)
    {
        for (int n = 0; n < notes; ++n)
        {
            auto note = std::make_unique<Note> (nullptr);
            note->onset = n * noteLength;
            note->duration = noteLength;
            note->pitch = 55 + (n * 5) % 14;
            group.insertNoteSorted (std::move (note));
        }
        const auto span = juce::jmax (notes * noteLength, 64 * benchQuarter);
        for (const auto& type : group.getAllAutomations())
        {
            Automation::PointList list;
            for (int p = 0; p < points; ++p)
                list.push_back ({ span * p / points, (float) ((p % 9) - 4) / 8.0f });
            group.getParameter (type)->addPoints (list, false);
        }
    }

    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    BlickBasedEditorModel& editorModel() { return *application->getBlickBasedEditorModel(); }
    Track& editedTrack() { return *editorModel().getCurrentTrack(); }

    void paintInto (juce::Image& image)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }

    juce::TemporaryFile folder;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (folder.getFile());
    ApplicationTheme theme;
    std::unique_ptr<ApplicationModel> application = std::make_unique<ApplicationModel> (false);
    std::unique_ptr<MainComponent> main;
    BlickBasedEditor* editor = nullptr;
};

juce::Image benchImage()
{
    return juce::Image (juce::Image::ARGB, benchWidth, benchHeight, true, juce::SoftwareImageType());
}

void BM_FullEditorRepaint (benchmark::State& state)
{
    BenchEditor bench (8, 2000, 500, 2, true);
    auto image = benchImage();
    bench.paintInto (image); // caches filled, as on screen after the first paint
    for (auto _ : state)
        bench.paintInto (image);
}

// The same editor showing an empty track, no outline and no panels: the canvas's grid and rows.
void BM_CanvasGridAndRowsAlone (benchmark::State& state)
{
    BenchEditor bench (8, 0, 0, 0, false);
    auto image = benchImage();
    bench.paintInto (image);
    for (auto _ : state)
        bench.paintInto (image);
}

// One zoom step: the coordinate system's event reaches the frame, which re-lays out its children.
void BM_ZoomStep (benchmark::State& state)
{
    BenchEditor bench (1, (int) state.range (0), 0, 2, true);
    auto& system = bench.editorModel().getCoordinateSystem();
    const double scales[] { 100.0 / benchQuarter, 120.0 / benchQuarter };
    int step = 0;
    system.setTimeScale (scales[0]);
    for (auto _ : state)
        system.setTimeScale (scales[++step % 2]); // every step changes the scale
    state.counters["notes"] = (double) state.range (0);
    int laidOut = 0;
    if (auto* area = bench.editor->getPianoRoll().getNoteArea (0))
        for (int i = 0; i < area->getNumNoteBars(); ++i)
            laidOut += area->getNoteBar (i)->isVisible() ? 1 : 0;
    state.counters["bars_in_view"] = laidOut;
}

// Three minutes of singing stored in the edited group's output buffer, as the renderer would
// store them, with a phoneme mark a second; false when the group has no buffer.
bool storeThreeMinutesOfOutput (BenchEditor& bench)
{
    auto* area = bench.editor->getPianoRoll().getNoteArea (0);
    auto* manager = area != nullptr ? area->getRenderManager() : nullptr;
    auto buffer = manager != nullptr ? manager->getOutputBuffer() : nullptr;
    if (buffer == nullptr)
        return false;
    const auto blockSize = buffer->getBlockSize(), sampleRate = buffer->getSampleRate();
    const auto blocks = 180 * sampleRate / blockSize;
    buffer->setNumBlocks (juce::jmax (buffer->getNumBlocks(), blocks));
    const auto singing = [&] (int index) {
        LRS::OutputBuffer::Block block;
        buffer->prepareBlock (block);
        for (int k = 0; k < blockSize; ++k)
            block.audio.setSample (0, k, 0.5f * (float) std::sin (0.05 * (index * blockSize + k)));
        const auto seconds = (double) index * blockSize / sampleRate;
        if (std::floor (seconds) != std::floor (seconds + (double) blockSize / sampleRate))
            block.phonemeMarks.add ({ std::ceil (seconds), "a i" });
        return block;
    };
    auto session = buffer->createWriteSession (0);
    bool finished = false;
    LRS::OutputBuffer::Block before;
    auto first = singing (0);
    if (! session->begin (before, first, finished, 1000))
        return false;
    for (int i = 1; i < blocks; ++i)
    {
        auto next = singing (i);
        session->writeNext (next, 1000);
    }
    session.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // the cache reduces the visible blocks
    return true;
}

// One drag step of a selected note: the move, one turn of the message loop, one paint; the
// group's 1,000 notes span three minutes of rendered output, shown by the visualisation cache.
void BM_NoteDragStep (benchmark::State& state)
{
    BenchEditor bench (1, 1000, 0, 2, true, 0.36);
    if (! storeThreeMinutesOfOutput (bench))
    {
        state.SkipWithError ("the edited group has no output buffer");
        return;
    }
    const auto buffer = bench.editor->getPianoRoll().getNoteArea (0)->getRenderManager()->getOutputBuffer();
    state.counters["rendered_s"] = (double) buffer->getNumBlocks() * buffer->getBlockSize() / buffer->getSampleRate();
    auto& editorModel = bench.editorModel();
    auto& selection = editorModel.getSelection();
    selection.selectNote (bench.editedTrack().mainGroup.getNote (8));
    selection.beginDrag();
    auto image = benchImage();
    bench.paintInto (image);
    int step = 0;
    for (auto _ : state)
    {
        const auto there = ++step % 2;
        selection.moveDrag (there * benchQuarter / 4, there, &editorModel.getCoordinateSystem());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        bench.paintInto (image);
    }
    selection.finishEdits();
}

// The editor of a track of n notes closed (as its window goes): every note's bar goes with it.
// The editor is switched to the second track once its notes are there, and makes a bar for each.
// Only the closing is timed.
void BM_EditorClosed (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto bench = std::make_unique<BenchEditor> (2, (int) state.range (0), 0, 0, false);
        auto& editorModel = bench->editorModel();
        editorModel.setCurrentTrack (editorModel.getCurrentTrack() == bench->application->getProject()->getTrack (0)
                                         ? bench->application->getProject()->getTrack (1)
                                         : bench->application->getProject()->getTrack (0),
                                     false);
        BenchEditor::settle();
        auto* area = bench->editor->getPianoRoll().getNoteArea (0);
        state.counters["bars"] = area != nullptr ? area->getNumNoteBars() : 0;
        bench->editor = nullptr;
        state.ResumeTiming();
        bench->main.reset();
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = (double) state.range (0);
}
} // namespace

// Each figure is the median of 50 single runs (of 3 for a closed editor, each built anew).
BENCHMARK (BM_FullEditorRepaint)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (50)->ReportAggregatesOnly (true);
BENCHMARK (BM_CanvasGridAndRowsAlone)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (50)->ReportAggregatesOnly (true);
BENCHMARK (BM_ZoomStep)->Arg (100)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (50)->ReportAggregatesOnly (true);
BENCHMARK (BM_NoteDragStep)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (50)->ReportAggregatesOnly (true);
BENCHMARK (BM_EditorClosed)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->ReportAggregatesOnly (true);
