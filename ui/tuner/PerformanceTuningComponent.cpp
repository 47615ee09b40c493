/*
 * Turns a click into a benchmark run and brings its results back into the view. Start replaces and
 * starts the benchmark thread, and that thread's log lines and completion return as posted calls
 * that change the log and the Apply button on the message thread. Painting and layout both compute
 * the same description layout, so the controls begin just below the painted text. Apply calls the
 * restart callback, then deletes the parent and this view with it.
 */
#include "ui/tuner/PerformanceTuningComponent.h"

#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "ui/tuner/BenchmarkThread.h"

namespace
{
constexpr int margin = 30;
constexpr int top = 16;
constexpr int gap = 10;
constexpr float fontHeight = 16.0f;
} // namespace

PerformanceTuningComponent::Plan PerformanceTuningComponent::Plan::ofThisMachine()
{
    // The CPU counts and workload sizes keep the defaults of the struct; only the model path needs
    // a lookup.
    Plan plan;
    plan.payloadModelFile = ApplicationPaths::getPayloadModelFile();
    return plan;
}

PerformanceTuningComponent::PerformanceTuningComponent (Plan p) : plan (std::move (p))
{
    for (auto* button : { &startButton, &applyButton })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }
    // Stays disabled until handleBenchmarkComplete, so nothing can be applied before a run has
    // finished.
    applyButton.setEnabled (false);

    logView.setFont (juce::Font (fontHeight));
    logView.setScrollBarThickness (10);
    logView.setReadOnly (true);
    logView.setMultiLine (true, true);
    logView.setColour (juce::TextEditor::textColourId, getLookAndFeel().findColour (juce::ComboBox::textColourId));
    addAndMakeVisible (logView);
    // Comes last because setting the size calls resized(), which places the children added above.
    setSize (450, 300);
}

PerformanceTuningComponent::~PerformanceTuningComponent()
{
    // Done here and not left to member destruction: the weak reference master is declared after
    // benchmarkThread, so it would be destroyed first while the thread could still be posting to
    // this view.
    benchmarkThread.reset(); // stops a running benchmark within one workload call
}

bool PerformanceTuningComponent::isBenchmarkRunning() const
{
    // The thread object outlives its run until the next start, so a non-null pointer alone does
    // not mean running.
    return benchmarkThread != nullptr && benchmarkThread->isThreadRunning();
}

juce::Array<int> PerformanceTuningComponent::threadCountsFor (int numPhysicalCpus)
{
    // The list must start out sorted for the sorted insert. 8 cores give 2, 4, 8 and 1 core gives
    // 1, 2, 4, while 4 cores add nothing and no count is measured twice.
    juce::Array<int> counts { 2, 4 };
    if (! counts.contains (numPhysicalCpus))
        counts.addUsingDefaultSort (numPhysicalCpus);
    return counts;
}

void PerformanceTuningComponent::storeConfiguration (const Configuration& configuration)
{
    auto section = ApplicationSettings::getInstance().getHNNISection();
    section.setProperty ("enableF16C", configuration.enable_f16c, nullptr);
    section.setProperty ("enableQuantization", configuration.enable_quantization, nullptr);
    section.setProperty ("pipelineParallelism", (int) configuration.pipeline_parallelism, nullptr);
}

void PerformanceTuningComponent::handleNewLogMessage (const juce::String& message, int indent)
{
    // The lambda holds its own copy of the text and a weak reference, because it runs later, when
    // the view may be gone.
    juce::MessageManager::callAsync ([view = juce::WeakReference<PerformanceTuningComponent> (this), message, indent]
                                     {
                                         auto* v = view.get();
                                         if (v == nullptr)
                                             return;
                                         v->logLines.add (juce::String::repeatedString (" ", indent) + message);
                                         v->logView.setText (v->logLines.joinIntoString ("\n"), false);
                                         v->logView.scrollEditorToPositionCaret (0, 100000);
                                     });
}

void PerformanceTuningComponent::handleBenchmarkComplete()
{
    // Posted calls run in order, so log lines posted before this one are in the view when Apply
    // comes on.
    juce::MessageManager::callAsync ([view = juce::WeakReference<PerformanceTuningComponent> (this)]
                                     {
                                         if (auto* v = view.get())
                                             v->applyButton.setEnabled (true);
                                     });
}

void PerformanceTuningComponent::buttonClicked (juce::Button* button)
{
    if (button == &startButton)
    {
        logLines.clear();
        // A running benchmark is stopped first; it ends within one workload call.
        benchmarkThread = std::make_unique<BenchmarkThread> (this, plan);
        // Starts only after the assignment has destroyed the old thread, so two benchmarks never
        // compete for the cores and distort each other's timings.
        benchmarkThread->startThread();
    }
    else if (button == &applyButton)
    {
        // Must precede the delete: the callback is a member of this view and dies with it. After
        // the delete no member may be touched.
        restartLiveRendering();
        if (auto* parent = getParentComponent())
            delete parent; // the tuner window, which owns this view
    }
}

juce::TextLayout PerformanceTuningComponent::createDescriptionLayout() const
{
    juce::AttributedString text;
    text.append (juce::translate (description), juce::Font (fontHeight), getLookAndFeel().findColour (juce::AlertWindow::textColourId));
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    // A view narrower than both margins gets width 0, not a negative one; 450 pixels leave 390 for
    // the text.
    layout.createLayout (text, (float) std::max (0, getWidth() - 2 * margin));
    return layout;
}

void PerformanceTuningComponent::paint (juce::Graphics& g)
{
    const auto layout = createDescriptionLayout();
    // The height is cut to whole pixels, just as resized() does when it places the Start button.
    layout.draw (g, juce::Rectangle<float> ((float) margin, (float) top, (float) std::max (0, getWidth() - 2 * margin), (float) (int) layout.getHeight()));
}

void PerformanceTuningComponent::resized()
{
    const auto textBottom = top + (int) createDescriptionLayout().getHeight();
    const auto innerWidth = std::max (0, getWidth() - 2 * margin);
    // Space is handed out in order: Start, then Apply, then the log, each clamped at 0. With a
    // text 60 high in a view 300 high, 198 is free, Start takes 24, and the area below runs from
    // 120 to 284. Apply sits at 260 and the log gets 130. With only 40 free, Start keeps 24, Apply
    // shrinks to 6 and the log to 0.
    auto free = std::max (0, getHeight() - textBottom - top - gap);

    const auto startHeight = std::min (24, free);
    startButton.setBounds (margin, textBottom + gap, 120, startHeight);
    free = std::max (0, free - startHeight);

    const auto areaTop = textBottom + gap + startHeight + gap;
    const auto areaHeight = std::max (0, free - gap);
    const auto applyHeight = std::min (24, areaHeight);
    applyButton.setBounds (margin, areaTop + areaHeight - applyHeight, innerWidth, applyHeight);
    logView.setBounds (margin, areaTop, innerWidth, std::max (0, areaHeight - applyHeight - gap));
}
