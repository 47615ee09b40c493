/*
 * Paints the ruler's measure lines and numbers and keeps a child label for each time signature and
 * tempo mark of the project's time axis. Messages drive it: a new project rebuilds the labels, a
 * coordinate update renews the view state, and a mark update patches one label list. Each of these
 * ends by placing the labels at their marks and then spreading them, in that order, because
 * spreading starts from the placed bounds. The mouse handlers turn x into a time to seek to, or
 * into a tempo mark to edit.
 */
#include "ui/arrangement/TimeAxisEditor.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/StatusBarMessages.h"
#include "model/Project.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "editing/viewmodels/CoordinateSystem.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
constexpr int rulerLabelWidth = 30;
constexpr int rulerLabelGap = 20; // room for the measure number after a measure line
constexpr double rulerMinLabelledMeasure = 25.0;

// A measure far outside the view lies billions of pixels away: held to a range an int can carry.
int pixelOf (double x)
{
    return (int) juce::jlimit (-1.0e9, 1.0e9, x);
}

// "hh:mm:ss" and the tenths of a position, hours wrapping at a day.
std::pair<juce::String, int> clockText (double seconds)
{
    // Cut, not rounded: 3661.25 seconds become 3661250 ms, shown as "01:01:01" with 2 tenths.
    // Times below zero read as zero.
    const auto ms = (int64_t) (juce::jmax (0.0, seconds) * 1000.0);
    const auto whole = ms / 1000;
    const auto text = juce::String::formatted ("%02d:%02d:%02d", (int) (whole / 3600 % 24), (int) (whole / 60 % 60), (int) (whole % 60));
    return { text, (int) (ms % 1000 / 100) };
}

} // namespace

TimeAxisEditor::TimeAxisEditor (ApplicationModel* model) : application (model)
{
    // Set before rebuild, which places the labels from the component's height.
    setSize (100, 50);
    rebuild();
}

TimeAxisEditor::~TimeAxisEditor() = default;

TempoMarkComponent* TimeAxisEditor::getTempoLabel (int index) const
{
    return juce::isPositiveAndBelow (index, (int) tempoLabels.size()) ? tempoLabels[(size_t) index].get() : nullptr;
}

MeasureMarkComponent* TimeAxisEditor::getMeasureLabel (int index) const
{
    return juce::isPositiveAndBelow (index, (int) measureLabels.size()) ? measureLabels[(size_t) index].get() : nullptr;
}

//==============================================================================
void TimeAxisEditor::handleMessage (const juce::Message& message)
{
    if (dynamic_cast<const ApplicationModel::EventProjectChanged*> (&message) != nullptr)
    {
        rebuild();
    }
    else if (auto* update = dynamic_cast<const CoordinateSystem::EventUpdate*> (&message))
    {
        // Label positions are computed from viewState, so it is renewed before they are placed.
        viewState.syncFrom (update->state);
        placeAllLabels();
        spreadLabels();
        repaint();
    }
    else if (auto* measures = dynamic_cast<const TimeAxis::EventMeasureMarkUpdate*> (&message))
    {
        if (timeAxis != nullptr)
            applyMarkUpdate (measureLabels, const_cast<std::vector<MeasureMark>&> (timeAxis->getMeasureMarks()),
                             measures->changeKind, measures->oldIndex, measures->newIndex);
    }
    else if (auto* tempos = dynamic_cast<const TimeAxis::EventTempoUpdate*> (&message))
    {
        if (timeAxis != nullptr)
            applyMarkUpdate (tempoLabels, const_cast<std::vector<TempoMark>&> (timeAxis->getTempoMarks()),
                             tempos->changeKind, tempos->oldIndex, tempos->newIndex);
    }
}

// Brings the labels in line with a mark list that has already changed, so newIndex is a place in
// the finished list. With labels A B C, an edit moving 0 to 2 first leaves B C and then inserts at
// 2, giving B C A. An edit that keeps its index moves no label and relies on the loop below to
// hand over the marks.
template <typename Label, typename Mark>
void TimeAxisEditor::applyMarkUpdate (std::vector<std::unique_ptr<Label>>& labels, std::vector<Mark>& marks, int kind,
                                      int oldIndex, int newIndex)
{
    if (kind == TimeAxis::markAdded && juce::isPositiveAndBelow (newIndex, (int) marks.size()))
    {
        auto label = std::make_unique<Label> (marks[(size_t) newIndex], *this);
        addAndMakeVisible (*label);
        labels.insert (labels.begin() + juce::jlimit (0, (int) labels.size(), newIndex), std::move (label));
    }
    else if (kind == TimeAxis::markEdited && oldIndex != newIndex && juce::isPositiveAndBelow (oldIndex, (int) labels.size()))
    {
        auto label = std::move (labels[(size_t) oldIndex]);
        labels.erase (labels.begin() + oldIndex);
        labels.insert (labels.begin() + juce::jlimit (0, (int) labels.size(), newIndex), std::move (label));
    }
    else if (kind == TimeAxis::markRemoved && juce::isPositiveAndBelow (oldIndex, (int) labels.size()))
    {
        labels.erase (labels.begin() + oldIndex);
    }
    // Labels follow the list's order; the records may have moved in memory with the change.
    jassert (labels.size() == marks.size());
    // Bounded by both sizes, since the assertion does nothing in a release build and lists out of
    // step must not be read past their end.
    for (size_t i = 0; i < labels.size() && i < marks.size(); ++i)
        labels[i]->setMark (marks[i]);
    // An edited time signature moves every later measure and the marks in it.
    placeAllLabels();
    spreadLabels();
    repaint();
}

void TimeAxisEditor::rebuild()
{
    // The labels belong to the marks of the previous axis, so they go before the new one is taken;
    // destroying a label also removes it from this component. Without a project timeAxis stays
    // null, which the code that draws, spreads or handles the mouse tests for.
    measureLabels.clear();
    tempoLabels.clear();
    auto* project = application != nullptr ? application->getProject() : nullptr;
    timeAxis = project != nullptr ? &project->getTimeAxis() : nullptr;
    if (timeAxis != nullptr)
    {
        for (auto& mark : const_cast<std::vector<MeasureMark>&> (timeAxis->getMeasureMarks()))
            addAndMakeVisible (*measureLabels.emplace_back (std::make_unique<MeasureMarkComponent> (mark, *this)));
        for (auto& mark : const_cast<std::vector<TempoMark>&> (timeAxis->getTempoMarks()))
            addAndMakeVisible (*tempoLabels.emplace_back (std::make_unique<TempoMarkComponent> (mark, *this)));
    }
    placeAllLabels();
    spreadLabels();
    repaint();
}

//==============================================================================
void TimeAxisEditor::placeLabel (juce::Component& label, int64_t position)
{
    // Only a first placing, 4 pixels right of the mark and at full width; spreadLabels then shifts
    // or narrows the labels in view.
    label.setBounds ((int) (viewState.timeToPixel ((double) position) + 4.0), getHeight() - drawnHeight, rulerLabelWidth, drawnHeight);
}

void TimeAxisEditor::placeAllLabels()
{
    for (auto& label : measureLabels)
        placeLabel (*label, label->getMark().positionBlick);
    for (auto& label : tempoLabels)
        placeLabel (*label, label->getMark().position);
}

// The start of the measure holding the position, and its length. A 3/4 measure lasts 3 * perWhole
// / 4, multiplied first so that the integer division loses nothing early; with no time signature
// it counts as one whole note. Callers must have checked timeAxis.
std::pair<int64_t, int64_t> TimeAxisEditor::measureAround (int64_t blick) const
{
    const auto measure = timeAxis->getMeasureAt (blick);
    const auto* mark = timeAxis->getMeasureMarkAt (measure);
    const auto length = mark != nullptr ? (int64_t) mark->numerator * Blicks::perWhole / mark->denominator : Blicks::perWhole;
    return { timeAxis->getBlickFromMeasure (measure), length };
}

// Keeps the labels off the measure numbers and off each other. The labels in view are walked from
// left to right, limit being the x up to which the row is taken; each is pushed right past it and
// cut at the end of its own measure.
void TimeAxisEditor::spreadLabels()
{
    if (timeAxis == nullptr || timeAxis->getMeasureMarks().empty())
        return;
    const auto left = blickAt (0.0), right = blickAt ((double) getWidth());
    // Reaches one measure further left, because a label whose mark lies just outside the view can
    // still extend into it.
    const auto lower = left - measureAround (left).second;
    const auto upper = juce::jmax (right, lower);

    struct Entry
    {
        ComponentBypassLeftMouseDownAndDrag* label;
        int64_t position;
    };
    // Sorted by the x that placeAllLabels gave; no label is moved until the list is complete, so
    // the order cannot shift while it is built.
    std::vector<Entry> entries;
    const auto insertByX = [&entries] (ComponentBypassLeftMouseDownAndDrag& label, int64_t position) {
        const auto at = std::lower_bound (entries.begin(), entries.end(), label.getX(),
                                          [] (const Entry& e, int x) { return e.label->getX() < x; });
        // Among equal x the label listed first stays first: a time signature precedes a tempo.
        const auto place = at != entries.end() && at->label->getX() == label.getX() ? at + 1 : at;
        entries.insert (place, { &label, position });
    };
    for (auto& label : measureLabels)
        if (const auto p = label->getMark().positionBlick; p >= lower && p < upper)
            insertByX (*label, p);
    for (auto& label : tempoLabels)
        if (const auto p = label->getMark().position; p >= lower && p < upper)
            insertByX (*label, p);

    int limit = -100000;
    for (const auto& entry : entries)
    {
        const auto [start, length] = measureAround (entry.position);
        const auto startPx = pixelOf (viewState.timeToPixel ((double) start));
        const auto endPx = pixelOf (viewState.timeToPixel ((double) (start + length)));
        auto bounds = entry.label->getBounds();
        // In a measure starting at pixel 100, a time signature and a tempo on its first beat are
        // both placed at 104. The first moves to 120, clear of the number, and ends at 150; the
        // tempo then starts at 150 and would end at 180. If the measure ends at 160, the tempo has
        // 10 pixels left and is hidden if its text is wider.
        bounds.setX (juce::jmax (bounds.getX(), juce::jmax (startPx + rulerLabelGap, limit)));
        if (endPx >= bounds.getRight())
        {
            limit = bounds.getRight();
        }
        else
        {
            // Clipped at the next measure line, possibly to nothing; a tempo too wide for what is
            // left shows nothing rather than a cut number ("8" for "80").
            const auto x = juce::jmin (bounds.getX(), endPx);
            const auto width = juce::jmax (endPx - x, 0);
            const auto isTempo = dynamic_cast<TempoMarkComponent*> (entry.label) != nullptr;
            bounds = bounds.withX (x).withWidth (! isTempo || width >= entry.label->getTextWidth() ? width : 0);
            // The measure is full even if the tempo was hidden: a later label in it starts at
            // endPx and gets a width of 0.
            limit = endPx;
        }
        entry.label->setBounds (bounds);
    }
}

//==============================================================================
void TimeAxisEditor::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    g.setColour (findColour (ArrangementColourIds::rulerBackground));
    g.fillRect (pixels.snapRectangle (getLocalBounds().toFloat(), true));
    if (timeAxis == nullptr || timeAxis->getMeasureMarks().empty())
        return;

    g.setColour (findColour (ArrangementColourIds::rulerText));
    g.setFont ((float) drawnHeight);
    // Painting starts at the measure holding the left edge, not at the first line in view, so a
    // number whose line has scrolled out is still drawn in part.
    const auto left = blickAt (0.0), right = blickAt ((double) getWidth());
    auto measure = timeAxis->getMeasureAt (left);
    for (auto start = timeAxis->getBlickFromMeasure (measure); start < right; ++measure)
    {
        const auto* mark = timeAxis->getMeasureMarkAt (measure);
        if (mark == nullptr)
            break;
        const auto length = (int64_t) mark->numerator * Blicks::perWhole / mark->denominator;
        const auto pixelsPerMeasure = (double) length * viewState.getTimePxPerUnit();
        // Narrow measures are numbered every 2nd, 4th, 8th ... from their time signature.
        const auto k = (int) std::ceil (std::log2 (rulerMinLabelledMeasure / pixelsPerMeasure));
        // At 10 pixels a measure, 25 / 10 is 2.5, its log2 rounds up to 2 and the step is 4,
        // putting numbers 40 pixels apart. From 25 pixels upwards each measure is numbered. The
        // cap of 40 keeps the shift within 64 bits at extreme zooms.
        const auto step = k < 1 ? 1 : (int64_t) 1 << juce::jmin (k, 40);
        // Measures count from zero and are shown from one: after a time signature at measure 8, a
        // step of 4 draws 9, 13 and 17. Those between get neither line nor number.
        if ((measure - mark->position) % step == 0)
        {
            const auto x = (int) UnaliasingContext::nearest (viewState.timeToPixel ((double) start));
            g.fillRect (pixels.verticalLine ((float) x, (float) (getHeight() - 12), 12.0f));
            g.drawText ("  " + juce::String (measure + 1), x, getHeight() - drawnHeight, 50, drawnHeight,
                        juce::Justification::centredLeft, false);
        }
        // Advances past unnumbered measures too, as each start is the sum of the lengths before
        // it.
        start += length;
    }
}

//==============================================================================
double TimeAxisEditor::secondsAt (double x) const
{
    return timeAxis != nullptr ? timeAxis->getSecondsFromBlick (blickAt (x)) : 0.0;
}

void TimeAxisEditor::postHint (const juce::String& text)
{
    if (application != nullptr)
        postStatusBarMessage (application, text, 0, true);
}

void TimeAxisEditor::mouseMove (const juce::MouseEvent& e)
{
    if (timeAxis == nullptr)
        return;
    const auto [clock, tenths] = clockText (secondsAt (e.x));
    const auto* tempo = timeAxis->getTempoMarkAt (blickAt (e.x));
    // Each call fills the first underscore still left, so the order is clock, tenths, tempo. A
    // translation must keep three underscores in that order, with none elsewhere before them.
    postHint (TRANS ("Current position: _._, tempo: _ BPM. Click to set the playhead; Right-click to show context menu.")
                  .replaceFirstOccurrenceOf ("_", clock)
                  .replaceFirstOccurrenceOf ("_", juce::String (tenths))
                  .replaceFirstOccurrenceOf ("_", juce::String (tempo != nullptr ? tempo->bpm : 0.0)));
}

void TimeAxisEditor::seekTo (const juce::MouseEvent& e, bool immediate)
{
    if (application != nullptr && timeAxis != nullptr)
        application->getPlaybackModel().seek (immediate, true, secondsAt (e.x));
}

void TimeAxisEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showRulerMenu (e);
    if (e.mods.isLeftButtonDown())
        seekTo (e, false);
}

void TimeAxisEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        seekTo (e, false);
}

void TimeAxisEditor::mouseUp (const juce::MouseEvent& e)
{
    // In JUCE a mouse-up event still reports the button being released, so this holds for the left
    // button. Only this last seek passes immediate as true; the press and the drags pass false.
    if (e.mods.isLeftButtonDown())
        seekTo (e, true);
}

void TimeAxisEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The presses of a left double click reach mouseDown as well, so the playhead is also moved
    // there.
    if (timeAxis != nullptr)
        editTempoMarker (proposedTempoMark (blickAt (e.x)), true);
}

TempoMark TimeAxisEditor::proposedTempoMark (int64_t blick) const
{
    // At the start of the quarter note, with the tempo in force there.
    const auto* tempo = timeAxis->getTempoMarkAt (blick);
    TempoMark mark;
    // Integer division drops the part within the quarter: a position two and a half quarters in
    // becomes two quarters.
    mark.position = blick / Blicks::perQuarter * Blicks::perQuarter;
    mark.bpm = tempo != nullptr ? tempo->bpm : 120.0;
    return mark;
}
