// One note in the piano roll: a rounded bar spanning the note's time and one semitone row, with
// marks for selection, overlap and notes outside instant mode. It reports presses, clicks,
// hovering over its edges and drags to its listener (the note area), which makes the edits.
// Widgets placed around the bar live in the bar's parent. Message thread only.
#pragma once

#include "appmodel/BlickBasedEditorModel.h"
#include "model/Note.h"
#include "model/ObjectPath.h"
#include "ui/trackeditor/NoteBarWidget.h"

class NoteBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Returns whether the owner took the press.
        virtual bool onNoteBarMouseDown (NoteBar* bar, const juce::MouseEvent& e) = 0;
        virtual void onNoteBarClick (NoteBar*, const juce::MouseEvent&) {}
        // `e` is the release of the right button, where the user clicked.
        virtual void onNoteBarRightClick (NoteBar* bar, const juce::MouseEvent& e) = 0;
        virtual void onNoteBarHover (NoteBar*, bool /*overEdge*/) {}
        virtual void onNoteBarDragStart (const juce::MouseEvent&) {}
        virtual void onNoteBarDrag (const juce::MouseEvent&) {}
        virtual void onNoteBarDragEnd() {}
        virtual void onNoteBarEdgeDragStart (bool /*leftEdge*/, const juce::MouseEvent&) {}
        virtual void onNoteBarEdgeDrag (int /*dx*/, const juce::MouseEvent&) {}
        virtual void onNoteBarEdgeDragEnd() {}
        virtual void onNoteBarDoubleClick (NoteBar*) {}
    };

    // Gaps before a note up to this (a sixty-fourth note) carry a silence tag.
    static constexpr int64_t maximumTaggedGap = 44100000;

    NoteBar (Note* note, Listener* listener);
    ~NoteBar() override;

    Note* getNote() const noexcept { return note; }
    // Its note is being removed: the bar, hidden, waits to be destroyed and reads it no more.
    void forgetNote() noexcept { note = nullptr; }
    void updateBounds (CoordinateState* state, NoteGroupReference* reference);
    // Placements of any bar so far: each one may ask the display server whether the window is
    // minimised, so views place only the bars in view.
    static uint64_t getNumBoundsUpdates() noexcept;
    juce::Rectangle<int> getTextArea (bool inParentCoordinates) const;
    void setOverlapped (bool overlapped);
    void setEditingLyrics (bool editing);
    void setSelected (bool selected);
    // Why the voice cannot sing the note: outlined in red, the reason as its tooltip. Empty
    // clears the mark.
    void setProblem (const juce::String& reason);
    bool hasProblem() const noexcept { return problem.isNotEmpty(); }
    bool isOverlapped() const noexcept { return overlapped; }
    bool isSelected() const noexcept { return selected; }
    bool isEditingLyrics() const noexcept { return editingLyrics; }
    bool isDragging() const noexcept { return dragging; }

    // The bar must have a parent.
    void addWidget (NoteBarWidget* widget);
    NoteBarWidget* findWidget (int kind) const;
    bool removeWidget (int kind);

    void updateRetakeWidget (BlickBasedEditorModel* model, bool pitchTakes);
    // An event of the note's takes, its path below the note.
    void handleNoteMessage (const ObjectPath& path, BlickBasedEditorModel* model);
    // Returns true only when it created a tag just now.
    bool updateSilenceTag (int noteIndex);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}
    void visibilityChanged() override;

private:
    void showWidget (NoteBarWidget& widget);

    Note* note;
    Listener* listener;
    juce::OwnedArray<NoteBarWidget> widgets;
    int32_t edgeWidth = 3;
    bool overlapped = false;
    bool selected = false;
    bool editingLyrics = false;
    bool dragging = false;
    bool pressedLeftEdge = false;
    bool pressedRightEdge = false;
    bool pressAccepted = false;
    bool retakeWidgetShown = true;
    juce::String problem;
};
