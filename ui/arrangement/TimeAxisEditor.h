// The time ruler above the arrangement's lanes and above the track editor's piano roll: measure
// numbers, a label per tempo and time-signature mark, the playhead placed by clicks, and menus
// and dialogs that edit the marks and the loop range. It keeps no document data: the owner
// forwards the project switch, its coordinate updates and the time axis's events to
// handleMessage. Message thread only.
#pragma once

#include "model/TimeAxis.h"
#include "ui/arrangement/TimeAxisMarkComponents.h"
#include "editing/viewmodels/CoordinateState.h"

#include <memory>
#include <vector>

class ApplicationModel;
class TimeAxis;

class TimeAxisEditor : public juce::Component, public juce::MessageListener
{
public:
    static constexpr int drawnHeight = 15;

    explicit TimeAxisEditor (ApplicationModel* application);
    ~TimeAxisEditor() override;

    // ApplicationModel::EventProjectChanged, CoordinateSystem::EventUpdate and the time axis's
    // mark updates; anything else is ignored.
    void handleMessage (const juce::Message& message) override;

    void editTempoMarker (TempoMark mark, bool create);
    void editTimeSignature (MeasureMark mark, bool create);
    void popupEditTempoMarkMenu (TempoMark* mark, int screenX, int screenY);
    void popupEditMeasureMarkMenu (MeasureMark* mark, int screenX, int screenY);
    void postHint (const juce::String& text);

    const CoordinateState& getViewState() const noexcept { return viewState; }
    int getNumTempoLabels() const noexcept { return (int) tempoLabels.size(); }
    int getNumMeasureLabels() const noexcept { return (int) measureLabels.size(); }
    TempoMarkComponent* getTempoLabel (int index) const;
    MeasureMarkComponent* getMeasureLabel (int index) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    template <typename Label, typename Mark>
    void applyMarkUpdate (std::vector<std::unique_ptr<Label>>& labels, std::vector<Mark>& marks, int kind, int oldIndex, int newIndex);

    void rebuild();
    void placeLabel (juce::Component& label, int64_t position);
    void placeAllLabels();
    void spreadLabels();
    // The start and length of the measure holding the blick.
    std::pair<int64_t, int64_t> measureAround (int64_t blick) const;
    TempoMark proposedTempoMark (int64_t blick) const;
    int64_t blickAt (double x) const { return (int64_t) viewState.pixelToTime (x); }
    double secondsAt (double x) const;
    void seekTo (const juce::MouseEvent& e, bool immediate);
    void showRulerMenu (const juce::MouseEvent& e);
    void handleRulerMenuResult (int result, int64_t blick, double seconds);
    void showDeleteMarkMenu (bool deletable, int screenX, int screenY, std::function<void (TimeAxis&)> remove);

    ApplicationModel* application;
    TimeAxis* timeAxis = nullptr;
    CoordinateState viewState { CoordinateState::linkEverything };
    std::vector<std::unique_ptr<MeasureMarkComponent>> measureLabels;
    std::vector<std::unique_ptr<TempoMarkComponent>> tempoLabels;
};
