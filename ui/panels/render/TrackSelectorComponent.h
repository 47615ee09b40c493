// The render panel's list of what a bounce writes: a "Mix Down" row first, then one row per
// track in display order. Each row has a tick box (the track's render flag, or the mix-down
// flag of the render configuration), the name, the rendered share and a thin bar: the rendered
// stretches of a track in its colour, or for the mix-down the rendered share of the project, or
// how far a running bounce has written. Rows hold no timer: the panel's one timer calls
// updateProgress. Message thread only.
#pragma once

#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/render/TrackCompletion.h"
#include "ui/toolkit/GraphicalButton.h"

class Project;
class Track;

namespace LRS
{
class ProjectManager;
}

class TrackSelectorComponent : public juce::ListBox, public SidePanelFrame::EmbeddedListBase
{
public:
    class TrackRowItem;

    class Model : public juce::ListBoxModel
    {
    public:
        // Installs itself as the list's model.
        explicit Model (TrackSelectorComponent& list);

        // Either may be null; the list's rows are made anew.
        void setProject (Project* project, LRS::ProjectManager* manager);
        Project* getProject() const noexcept { return project; }
        LRS::ProjectManager* getManager() const noexcept { return manager; }
        TrackCompletion& getCompletion() noexcept { return completion; }

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    private:
        TrackSelectorComponent& list;
        Project* project = nullptr;
        LRS::ProjectManager* manager = nullptr;
        TrackCompletion completion;
    };

    static constexpr int rowHeight = 36;

    TrackSelectorComponent();

    // Reads the render state once for all rows and repaints the rows whose share or bar changed.
    // True while something may still change: rendering runs or a bounce writes.
    bool updateProgress();

    TrackRowItem* getRow (int row) const;
};

class TrackSelectorComponent::TrackRowItem : public juce::Component
{
public:
    explicit TrackRowItem (Model& model);

    // A null track makes the Mix Down row.
    void setTrack (Track* track);
    // Recomputes the share from the model's completion; true when the row changed.
    bool updateProgress();

    Track* getTrack() const noexcept { return track; }
    double getProgress() const noexcept { return progress; }
    bool isTicked() const;
    juce::Button& getTickBox() noexcept { return tickBox; }
    juce::String getTitle() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getTrackIndex() const;
    void toggle();
    void paintTickBox (juce::Graphics&, UnaliasingContext*);

    Model& model;
    Track* track = nullptr;
    GraphicalButton tickBox { GraphicalButton::plainTemplate };
    // The row's own copy, so a repaint reads no render state.
    TrackCompletion::Flags flags;
    double progress = 0.0;
};
