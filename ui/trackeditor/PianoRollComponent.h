// The note canvas of the track editor: the key strip, one note area and one group tag per
// placement of the edited track, the scroll bars bound to the editor's shared coordinate system,
// and the two layers of the selection rectangle. It follows the editor model's and the track's
// events and takes library groups dropped on it. Message thread only.
#pragma once

#include <map>

#include "ui/toolkit/AutoScrollBehavior.h"
#include "ui/trackeditor/GroupTag.h"
#include "ui/trackeditor/PianoRollKeyboard.h"
#include "ui/trackeditor/PianoRollNoteArea.h"
#include "ui/trackeditor/TrackLevelComponent.h"

class ApplicationModel;
class TimeAxis;

class PianoRollComponent : public TrackLevelComponent,
                           public juce::DragAndDropTarget,
                           public AutoScrollBehavior,
                           private juce::ScrollBar::Listener,
                           private PianoRollKeyboard::Listener,
                           private PianoRollNoteArea::Listener
{
public:
    static constexpr int keyboardWidth = 51;

    explicit PianoRollComponent (BlickBasedEditorModel* editorModel);
    ~PianoRollComponent() override;

    void paint (juce::Graphics& g) override;
    void paintOtherTracksMelody (juce::Graphics& g);
    void paintReferenceMelody (juce::Graphics& g, NoteGroupReference* reference);
    // Repaints the canvas over a stretch of the timeline (blicks) where another track's melody changed.
    void repaintMelodyStretch (int64_t start, int64_t end);
    void resized() override;

    bool handleMessage (const ObjectPath& path, const juce::Message& event) override;
    void trackSwitched (Track* track) override;
    void groupSwitched (int groupIndex) override;

    // An event of the edited track, or of another (the sender, when known).
    void handleTrackEvent (const ObjectPath& path, const juce::Message& event, bool fromOtherTrack, const Track* sender = nullptr);
    void handleLibraryGroupEvent (const ObjectPath& path, const juce::Message& event);
    void handleTimeAxisChange();
    void handleMidiMessage (const juce::MidiMessage& message) { keyboard.handleMidiMessage (message); }
    // New phonemes of the edited track's lyrics.
    void handleLyricsUpdate (const juce::Message& message);

    void layoutScrollBars();
    void updateScrollBars();
    void layoutGroupTags();
    juce::Rectangle<int> getKeyboardBounds() const { return { 0, 0, keyboardWidth, getHeight() }; }
    juce::Rectangle<int> getNoteAreaBounds() const { return { keyboardWidth, 0, juce::jmax (0, getWidth() - keyboardWidth), getHeight() }; }

    int getNumNoteAreas() const noexcept { return noteAreas.size(); }
    PianoRollNoteArea* getNoteArea (int index) const noexcept { return noteAreas[index]; }
    PianoRollNoteArea* getCurrentNoteArea() const noexcept { return noteAreas[editorModel->getCurrentGroupIndex()]; }
    GroupTag* getGroupTag (int index) const noexcept { return groupTags[index]; }
    PianoRollKeyboard& getKeyboard() noexcept { return keyboard; }
    juce::ScrollBar& getHorizontalScrollBar() noexcept { return horizontalScrollBar; }
    juce::ScrollBar& getVerticalScrollBar() noexcept { return verticalScrollBar; }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;

    // The rubber band, a new note's length and a drag of note bars scroll the view toward the
    // pointer, and go on at the pointer once it scrolled.
    bool shouldAutoScroll() override;
    juce::Point<int> getAutoScrollPosition() override { return pointerOfDrag() - juce::Point<int> (keyboardWidth, 0); }
    void autoScrolled() override;
    void updateSelectionRectangle();
    // The status-bar help for the navigation keys and the current tool.
    juce::String getCanvasHint() const;
    bool isSelecting() const noexcept { return selecting; }
    // Where the last press on the canvas landed, in the canvas's coordinates.
    juce::Point<int> getLastPressPosition() const noexcept { return lastPressPosition; }
    bool isContextMenuOpen() const noexcept { return popupMenuOpen; }
    const PianoRollNoteArea::BackgroundPressResult& getPressOutcome() const noexcept { return pressOutcome; }
    juce::Component& getSelectionOutline() noexcept;

    class SelectionRectBackground : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };
    class SelectionRectForeground : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

private:
    void paintBackgroundPicture (juce::Graphics& g);
    const juce::Drawable* getBackgroundPicture (const juce::String& voiceName);
    static bool isBlackKey (int pitchClass);
    static std::vector<int64_t> findBeats (const TimeAxis& axis, int64_t start, int64_t end);

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void pianoKeyPressed (int key) override;
    void copyRequested() override;

    std::unique_ptr<PianoRollNoteArea> makeNoteArea (int index, NoteGroupReference* reference);
    void addNoteAreaAndTag (int index, std::unique_ptr<PianoRollNoteArea> area);
    int areaIndexOf (const NoteGroupReference* reference) const;
    void setDragImage (const SourceDetails& details, int imageId);

    const int scrollBarThickness = 10;
    juce::ScrollBar horizontalScrollBar { false };
    juce::ScrollBar verticalScrollBar { true };
    PianoRollKeyboard keyboard;
    juce::OwnedArray<PianoRollNoteArea> noteAreas; // 0 the main placement, i + 1 group reference i
    juce::OwnedArray<GroupTag> groupTags;          // parallel to noteAreas
    SelectionRectBackground selectionBackground;
    SelectionRectForeground selectionForeground;
    ApplicationModel* applicationModel = nullptr;

    // The rubber band, held in model units (values 0.5 above the pitch) so that it stays on the
    // same notes while the view scrolls under it.
    struct ModelPoint
    {
        double time = 0, value = 0;
    };
    ModelPoint modelPointAt (juce::Point<int> canvasPoint) const;
    juce::Rectangle<double> selectionInModel() const;
    // In direct pitch editing the edited group's pitch tool sees the pointer first.
    PitchEditingController* directPitchTool() const;
    void applySelection (PitchEditingController* pitchTool);
    void showContextMenu();
    void createNoteOnDrag();
    // The pointer's distance from the press in pixels of the view as it is now, measured in
    // time: the same as on the screen until the view scrolls under a held pointer.
    int timeDistanceFromPress() const;
    void dragNoteLength();
    PianoRollNoteArea* noteAreaDraggingNotes() const;
    // Where the drag in progress holds the pointer, in the canvas: where its last event left it.
    // With a button held the window hears every move, even outside it, so this is where the
    // pointer is.
    juce::Point<int> pointerOfDrag() const;

    ModelPoint selectionAnchor, selectionCorner;
    bool selecting = false;
    bool pitchToolTookPress = false;
    bool popupMenuOpen = false;
    bool noteDragStarted = false; // a new note's length drag has opened its edit
    bool hintShown = false;       // a note area's hint replaced the canvas hint
    PianoRollNoteArea::BackgroundPressResult pressOutcome;
    juce::Point<int> lastPressPosition;
    juce::Point<int> lastDragPosition; // of the canvas's own press and drag
    std::map<juce::String, std::unique_ptr<juce::Drawable>> backgroundPictures; // by voice folder
};
