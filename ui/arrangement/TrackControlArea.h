// The column of track headers left of the lanes: one header per row of the arrangement's rows,
// kept in step with the rows and the tracks' events, scrolled with the lanes, and the drop hint
// while a header is dragged to a new place. Message thread only.
#pragma once

#include "ui/arrangement/TrackControl.h"

#include <memory>
#include <vector>

class ObjectPath;
class TrackContainerModel;

class TrackControlArea : public juce::Component
{
public:
    TrackControlArea (ApplicationModel* application, TrackContainerModel& rows);
    ~TrackControlArea() override;

    // A project event, the path relative to the project.
    void handleMessageProject (ObjectPath path, const juce::Message& message);
    // An event of the row container (empty path) or of one of its rows.
    void handleMessageViewModel (const ObjectPath& path, const juce::Message& message);
    void setPlaybackActive (bool active);
    // "Create a New Track" and "Create a New Instrumental Track" from the command table.
    static void showNewTrackMenu (ApplicationModel& application, const juce::PopupMenu::Options& options);
    void setVerticalOffset (int offset);
    void updateLayout();

    int getNumHeaders() const noexcept { return (int) headers.size(); }
    TrackControl* getHeader (int index) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override { updateLayout(); }

private:
    std::unique_ptr<TrackControl> makeHeader (int row);

    ApplicationModel& application;
    TrackContainerModel& rows;
    std::vector<std::unique_ptr<TrackControl>> headers;
    int verticalOffset = 0;
    bool playbackActive = false;
};
