// One group reference on a track lane: a tinted block with its notes in miniature and its name
// and voice, a block with the waveform of an instrumental reference, or, for a track's main vocal
// group, its notes alone (taking no clicks, so they reach the lane). The block only reports its
// gestures; its listener (the lanes) decides what they do. Message thread only.
#pragma once

#include "ui/arrangement/NotePreviewPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CoordinateState;
class NoteGroupReference;
class TrackContainerModel;

namespace juce
{
class WarpedAudioThumbnail;
}

class ArrangementGroup : public juce::Component, private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual void onArrangementGroupMouseEnter (ArrangementGroup&, const juce::MouseEvent&) = 0;
        // True when the press was handled, so its release is no click.
        virtual bool onArrangementGroupMouseDown (ArrangementGroup&, const juce::MouseEvent&) = 0;
        virtual void onArrangementGroupClick (ArrangementGroup&, const juce::MouseEvent&) = 0;
        virtual void onArrangementGroupRightClick (ArrangementGroup&) = 0;
        virtual void onArrangementGroupDoubleClick (ArrangementGroup&, const juce::MouseEvent&) = 0;
        virtual void onArrangementGroupDragStart (ArrangementGroup&, const juce::MouseEvent&) = 0;
        virtual void onArrangementGroupDrag (const juce::MouseEvent&) = 0;
        virtual void onArrangementGroupDragEnd() = 0;

    protected:
        ~Listener() = default;
    };

    // The view state is the lanes' geometry, read at every paint. The measure of the group's
    // notes may be shared with the other blocks of the group; without one the block keeps its own.
    ArrangementGroup (NoteGroupReference& reference, const CoordinateState& viewState, Listener& listener,
                      std::shared_ptr<NoteRangeMeasure> notesMeasure = nullptr);
    ~ArrangementGroup() override;

    NoteGroupReference& getReference() const noexcept { return reference; }
    // A block with background, title and mouse handling: anything but a main vocal group.
    bool isRealBlock() const;

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    bool isDragging() const noexcept { return dragging; }

    // The row the block is shown in during a drag; instrumental blocks keep their own row.
    void setTargetRow (int row);
    int getTargetRow() const noexcept { return targetRow; }
    int getDisplayRow (const TrackContainerModel& rows) const;

    // Rebuilds the waveform after the reference's audio changed.
    void updateThumbnail();
    // Repaints the stretch of the block under notes changed between the two blicks of the group,
    // or the whole block when the change moved every bar.
    void repaintNotes (int64_t start, int64_t end);
    juce::WarpedAudioThumbnail* getThumbnail() const noexcept { return thumbnail.get(); }
    // Whether the waveform is still being followed as it loads.
    bool isFollowingWaveformLoad() const noexcept { return isTimerRunning(); }
    const NotePreviewPainter* getNotePreview() const noexcept { return notePreview.get(); }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;
    void paintWaveform (juce::Graphics& g);

    NoteGroupReference& reference;
    const CoordinateState& viewState;
    Listener& listener;
    std::unique_ptr<juce::WarpedAudioThumbnail> thumbnail;
    std::unique_ptr<NotePreviewPainter> notePreview;
    bool dragging = false, selected = false, mouseDownHandled = false;
    int targetRow = -1;
    double lastProgress = 0.0;
};
