// The arrangement panel: title bar, track headers, lanes of group blocks, time ruler with the
// editor range navigator, scroll bars, playhead and loop cursors, playback controls and the
// add-track button, kept in step with the arrangement model. It carries out the clipboard and
// selection commands on group references while it has the keyboard focus. Message thread only.
#pragma once

#include "model/Clipboard.h"
#include "ui/arrangement/LoopCursor.h"
#include "ui/arrangement/LoopRegionFill.h"
#include "ui/arrangement/PlaybackControls.h"
#include "ui/arrangement/PlayheadCursor.h"
#include "ui/arrangement/SubCoordinateNavigator.h"
#include "ui/arrangement/TimeAxisEditor.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/arrangement/TrackControlArea.h"
#include "ui/toolkit/ResizableItemEdge.h"
#include "ui/toolkit/ResizableItemTitle.h"

class ArrangementViewModel;

class ArrangementView : public juce::Component, private juce::ScrollBar::Listener
{
public:
    explicit ArrangementView (ArrangementViewModel* model);
    ~ArrangementView() override;

    // Path relative to the arrangement model.
    void handleMessageViewModel (ObjectPath path, const juce::Message& message);
    // Path relative to the project.
    void handleMessageProject (const ObjectPath& path, const juce::Message& message);
    void handleMessagePlayback (const juce::Message& message);
    // Events of the application model or the settings.
    void handleMessageApplication (const juce::Message& message);
    void repaintTrackHeaders() { headers.repaint(); }
    // The clipboard and selection commands; others are ignored.
    void handleCommand (const juce::ApplicationCommandTarget::InvocationInfo& info);

    void updateScrollBars();
    void updateCursors();

    ResizableItemTitle& getTitleBar() noexcept { return title; }
    TrackControlArea& getHeaders() noexcept { return headers; }
    TrackArrangeArea& getLanes() noexcept { return lanes; }
    TimeAxisEditor& getRuler() noexcept { return ruler; }
    PlaybackControls& getPlaybackControls() noexcept { return controls; }
    PlayheadCursor& getPlayheadCursor() noexcept { return playhead; }
    LoopCursor& getLoopStart() noexcept { return *loopStart; }
    LoopCursor& getLoopEnd() noexcept { return *loopEnd; }
    LoopRegionFill& getLoopFill() noexcept { return *loopFill; }
    juce::ScrollBar& getVerticalBar() noexcept { return verticalBar; }
    juce::ScrollBar& getHorizontalBar() noexcept { return horizontalBar; }

    void paint (juce::Graphics& g) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;

private:
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void copySelection();
    void deleteSelection();
    void paste (bool direct);
    void pasteWith (const Clipboard::PasteOptions& options);
    void selectAll();

    ArrangementViewModel& model;
    ApplicationModel& application;
    ResizableItemTitle title;
    ResizableItemEdge edge;
    TrackControlArea headers;
    TrackArrangeArea lanes;
    TimeAxisEditor ruler;
    SubCoordinateNavigator navigator;
    juce::ScrollBar horizontalBar { false }, verticalBar { true };
    PlayheadCursor playhead;
    PlaybackControls controls;
    GraphicalButton addTrackButton { GraphicalButton::menuTemplate };
    std::unique_ptr<LoopCursor> loopStart, loopEnd;
    std::unique_ptr<LoopRegionFill> loopFill;
};
