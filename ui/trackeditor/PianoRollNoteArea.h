// The notes of one group placement on the piano roll: one note bar per note of the group, the
// phonemes, expression-group names and lyrics around and inside them, the default and rendered
// pitch curves, and the editing of notes by mouse and keys. The piano-roll canvas keeps one area
// per placement of the edited track, stacked over its grid, and forwards the events of the group,
// its placement, the selection and the editor's view to it. Only the area of the edited group is
// enabled; the others stay visible, dimmed, and answer clicks by selecting or entering their group.
// Message thread only; the visualisation cache calls back on it.
#pragma once

#include "appmodel/BlickBasedEditorModel.h"
#include "editing/viewmodels/FunctionalAsyncUpdater.h"
#include "editing/PitchCurveBuilder.h"
#include "lyrics/LyricsProcessor.h"
#include "model/NoteEventGatherer.h"
#include "render/output/VisualizationBuffer.h"
#include "render/scheduling/NoteProblemMarks.h"
#include "ui/toolkit/FilledTextField.h"
#include "ui/toolkit/FunctionalTimer.h"
#include "ui/trackeditor/AutomationCurvePainter.h"
#include "ui/trackeditor/NoteBar.h"
#include "ui/trackeditor/NoteBarList.h"
#include "ui/trackeditor/PianoRollRenderedOverlay.h"
#include "ui/trackeditor/PitchEditingController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <unordered_map>

class ApplicationModel;

namespace LRS
{
class GroupManager;
}

class PianoRollNoteArea : public juce::Component,
                          private NoteBar::Listener,
                          private juce::TextEditor::Listener,
                          private juce::KeyListener,
                          private LRS::VisualizationBuffer::Listener,
                          private juce::ChangeListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void copyRequested() = 0;
    };

    // What a press on empty space did; all false when the area did nothing. Onset and pitch are
    // those of the pressed point, relative to the group (onset snapped).
    struct BackgroundPressResult
    {
        bool noteCreated = false;
        bool startDrawing = false;
        bool phonemeEditorOpened = false;
        bool refused = false; // a note the bounds kept out
        int64_t onset = 0;
        int32_t pitch = 0;

        bool didSomething() const noexcept { return noteCreated || startDrawing || phonemeEditorOpened || refused; }
    };

    PianoRollNoteArea (NoteGroupReference* reference, Listener* listener, BlickBasedEditorModel* editorModel,
                       LRS::GroupManager* renderManager);
    ~PianoRollNoteArea() override;

    // A new note with the user's default lyric and pitch mode.
    static std::unique_ptr<Note> makeDefaultNote (int64_t onset, int64_t duration, int32_t pitch);
    // Adds a drawn note to the group as an undo step of its own and returns its index; a note
    // that would cross a bound of the project is not added (-1), and the user is told which.
    static int addDrawnNote (NoteGroup& group, std::unique_ptr<Note> note, ApplicationModel* model);

    NoteGroupReference* getReference() const noexcept { return reference; }
    LRS::GroupManager* getRenderManager() const noexcept { return renderManager; }
    PitchEditingController& getPitchTool() noexcept { return pitchTool; }
    int getNumNoteBars() const noexcept { return noteBars.size(); }
    NoteBar* getNoteBar (int index) const noexcept { return noteBars[index]; }
    // The area's children searched or shifted, bars walked to clear the selection, and bars
    // created or destroyed to follow notes added and removed, over every note area: a test
    // bounds it per command.
    static uint64_t getNumBarSteps() noexcept;
    // Note bars that read their mark of what the last render found, over every note area: a
    // test bounds it per change of the marks.
    static uint64_t getNumProblemMarkReads() noexcept;
    // The lyrics processor's result for this placement, or null.
    const LyricsProcessor::GroupResult* getPhonemeResults() const;

    //==============================================================================
    // Events forwarded by the canvas; paths are relative to the group or the placement.
    void handleNoteSelectionEvent (const juce::Message& message);
    void handleCoordinateUpdate (const juce::Message& message);
    void handleGroupEvent (const ObjectPath& path, const juce::Message& message);
    void handleReferenceEvent (const ObjectPath& path, const juce::Message& message);
    void handleTimeAxisChange();
    void handleLyricsUpdate() { repaintUnlessPending(); }

    // Dimmed and enabled states, take widgets and silence tags of every bar.
    void refreshNoteBars();
    void updateActiveState() { refreshNoteBars(); }
    void updateRetakeWidgets();
    // Positions the bars of the visible notes and hides those scrolled out of view.
    void layoutAllNoteBars();
    void updateVisibleRange();
    void repaintUnlessPending();
    // Rebuilds the default pitch curve once the current event is done; the area repaints whole
    // then, or only the columns where the curve changed.
    void requestRefresh (bool repaintWholeArea = true)
    {
        wholeRepaintOnRefresh = wholeRepaintOnRefresh || repaintWholeArea;
        baseCurveUpdater.triggerAsyncUpdate();
    }
    bool isRefreshPending() const { return baseCurveUpdater.isUpdatePending(); }

    void setReferenceSelected (bool selected);
    bool isReferenceSelected() const noexcept { return referenceSelected; }
    bool isActive() const noexcept { return isEnabled(); }
    bool isDimmed() const noexcept { return ! notDimmed; }

    //==============================================================================
    // Presses and hovering on empty space, asked by the canvas.
    BackgroundPressResult handleBackgroundMouseDown (const juce::MouseEvent& e);
    bool handleBackgroundMouseMove (const juce::MouseEvent& e);
    // The note whose phoneme row (above its bar) holds the point, or -1.
    int phonemeTextAt (juce::Point<int> point) const;

    // The rectangle in model units, values 0.5 above the pitch: a note is inside when its time
    // span overlaps [time, time + width) and its row lies in [floor(value), ceil(value + height)).
    void selectNotesInRectangle (double time, double value, double width, double height);
    bool intersectsRectangle (double time, double value, double width, double height) const;

    // Whether a note bar holds a drag that moves or resizes the selection.
    bool isDraggingNotes() const;
    // Where the drag's last event left the pointer, in the area.
    juce::Point<float> getDragPointer() const noexcept { return dragPointer; }
    // The drag goes on at its pointer, as if it moved there: the view scrolled under it.
    void continueDragAtPointer();

    void ensureSelectedNoteVisible (bool forward);
    void deleteSelection();

    //==============================================================================
    // The in-place editor of a note's lyric, or of its phonemes in the row above the bar. Enter or
    // leaving it stores the text as one undoable edit, Escape abandons it, Tab stores it and moves
    // on to the next note (Ctrl+Tab: the previous one). Opening it on another bar retargets it
    // without storing, except a text already waiting to be stored, which keeps to its own note.
    void openLyricsEditor (NoteBar* bar, bool phonemes);
    void closeLyricsEditor (bool save);
    NoteBar* getEditedBar() const;
    bool isEditingPhonemes() const noexcept { return editingPhonemes; }
    juce::TextEditor& getLyricsEditor() noexcept { return lyricsEditor; }
    bool isContextMenuOpen() const noexcept { return contextMenuOpen; }

    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    // NoteBar::Listener
    bool onNoteBarMouseDown (NoteBar* bar, const juce::MouseEvent& e) override;
    void onNoteBarClick (NoteBar* bar, const juce::MouseEvent& e) override;
    void onNoteBarRightClick (NoteBar* bar, const juce::MouseEvent& e) override;
    void onNoteBarHover (NoteBar* bar, bool overEdge) override;
    void onNoteBarDragStart (const juce::MouseEvent& e) override;
    void onNoteBarDrag (const juce::MouseEvent& e) override;
    void onNoteBarDragEnd() override;
    void onNoteBarEdgeDragStart (bool leftEdge, const juce::MouseEvent& e) override;
    void onNoteBarEdgeDrag (int dx, const juce::MouseEvent& e) override;
    void onNoteBarEdgeDragEnd() override;
    void onNoteBarDoubleClick (NoteBar* bar) override;

    // LRS::VisualizationBuffer::Listener
    void cacheUpdated (LRS::VisualizationBuffer&) override;

    static constexpr double renderedPitchGap = 0.025; // seconds between rendered pitch points that still join

    // The in-place editor's listeners: its width follows the text; Tab reaches the area first.
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void setUpLyricsEditor();
    void dropLyricsEditor();
    void positionLyricsEditor();
    void storeEditedText (NoteBar& bar, const juce::String& text, bool phonemes);
    void storeOnceGroupIsFree (NoteBar& bar, const juce::String& text, bool phonemes);
    void reopenLyricsEditorLater (int noteIndex, bool phonemes);

    std::vector<Note*> notesInRectangle (double time, double value, double width, double height, bool firstOnly) const;
    // Indices of the notes in the visible time range, in note order, where the group files them:
    // a note under an open edit (a drag) where the edit found it.
    std::vector<int> notesInView() const;
    // The same where the notes are now, the edited ones where the edit has put them.
    std::vector<int> notesShownInView() const;
    // This group's notes under an open edit of the selection: they are drawn where the edit has
    // put them, though the group files them where they were until it closes.
    std::vector<const Note*> notesUnderEdit() const;
    template <typename Function>
    void forEachBarInView (Function&& function) const;
    // A bar for the note at the index, hidden; one added to the group also reads its overlap and
    // mark.
    NoteBar* makeNoteBar (int index, Note& note);
    NoteBar* addNoteBar (int index, Note& note);
    // What a change did to the group's notes: the bars follow its steps, the bars of notes edited
    // are placed or repainted, and the span whose overlaps changed is marked and repainted.
    void followSteps (const NoteGroup::EventNotesChanged& change);
    void followEdits (const NoteGroup::EventNotesChanged& change);
    void followOverlaps (const NoteGroup::EventNotesChanged::Overlaps& overlaps);
    void layoutNoteBar (NoteBar* bar);
    void showNoteBar (NoteBar* bar);
    // Bars whose notes moved or were added during one compound change are placed together once
    // it is whole, and only those in view: the others stay hidden until a layout reaches them, so
    // a drag, a paste or an undo of a large selection costs the notes in view.
    void holdMovedBar (NoteBar* bar);
    void placeMovedBars();
    // A bar whose note is being removed forgets the note (it may be gone by the next event) and
    // hides at once; it leaves the children with every bar retired in the same change, once the
    // change is whole, in one sweep.
    void retireNoteBar (std::unique_ptr<NoteBar> bar);
    void disposeRetiredBars();
    bool isInView (const Note& note) const; // where the note is now, edited or not
    std::vector<juce::Component::SafePointer<NoteBar>> movedBars;
    bool overlapsOtherNote (const Note& note) const;
    void updateOverlapFlags (int first, int last, bool dimmed);
    bool isAreaDimmed() const;
    void updateBaseCurve();
    void advanceRefresh();

    // Partial repaints: columns over the area's height, with what the rendered overlay's
    // phrases reach into them. None while a whole repaint is on its way.
    bool isWholeRepaintPending() const { return isRefreshPending() && wholeRepaintOnRefresh; }
    // Columns asked for during one compound change are repainted together once it is whole, so
    // that the phrases around them are looked up once, not once per note.
    void repaintColumns (juce::Range<int> columns, bool notesMoved);
    void repaintHeldColumns();
    std::optional<juce::Range<int>> heldColumns;
    bool heldColumnsMoved = false;
    juce::Range<int> columnsOfSeconds (juce::Range<double> seconds) const;
    juce::Range<int> columnsOfNotes (int64_t start, int64_t end) const; // group-relative blicks
    PianoRollRenderedOverlay::Scene sceneWithoutData() const;
    void finishDragEdits();
    // One step of a drag with the pointer at a point of the area: the selection moves (or is
    // detuned) or resized from the anchor to the point's place in the view as it is now.
    void moveDragTo (juce::Point<float> position, juce::ModifierKeys mods);
    void resizeDragTo (juce::Point<float> position, juce::ModifierKeys mods);

    // Zoom in pixels per quarter note, and the fade of the pitch curves it gives.
    double getZoom() const noexcept { return coordinateState.getTimePxPerUnit() * (double) Blicks::perQuarter; }
    float getCurveFade() const noexcept;
    juce::Rectangle<int> noteTextArea (const NoteBar& bar) const;
    juce::String phonemeTextOf (int noteIndex, bool& typedByUser) const;
    void paintNoteTexts (juce::Graphics& g);
    void paintLyrics (juce::Graphics& g);
    // The notes' marks from what their last render found: every bar's, or those of the notes
    // whose mark changed since the bars last read them.
    void readProblemMark (NoteBar& bar);
    void updateNoteProblemMarks();
    void updateChangedProblemMarks();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateChangedProblemMarks(); }
    void paintBaseCurve (juce::Graphics& g, juce::Colour colour, bool withRests);
    void paintRenderedPitch (juce::Graphics& g, float fade);

    CoordinateState coordinateState { CoordinateState::linkEverything };
    PitchCurveBuilder curveBuilder;
    bool referenceSelected = false;
    bool notDimmed = true;
    bool contextMenuOpen = false; // presses on empty space wait while the note menu is shown

    ApplicationModel* applicationModel = nullptr;
    BlickBasedEditorModel* editorModel;
    LRS::GroupManager* renderManager;
    std::shared_ptr<LRS::VisualizationBuffer> visualization;
    // Why the voice cannot sing notes, for the bars' marks; held, as the group's render state
    // may go first.
    std::shared_ptr<LRS::NoteProblemMarks> noteProblems;
    uint64_t problemMarksSeen = 0; // the marks' count of changes the bars have read
    // The bars of notes an open edit moved, by the onset they were moved to: the group's spans
    // keep the notes' places from before the edit until it ends, and a mark for a new place
    // finds its bar here. Entries whose bar moved on are dropped as the list outgrows the bars.
    std::unordered_multimap<int64_t, juce::Component::SafePointer<NoteBar>> barsMovedByOpenEdits;
    void keepBarMovedByOpenEdit (NoteBar& bar);

    FunctionalAsyncUpdater baseCurveUpdater;
    FunctionalAsyncUpdater deferredAction; // reopens the in-place editor once the current event is done
    PitchEditingController pitchTool;
    AutomationCurvePainter pitchPainter;
    std::vector<double> baseCurve; // one sample per pixel column
    bool wholeRepaintOnRefresh = false;
    // Rendered spans (seconds) that glow, and since when (their latest render time stamp): the
    // timer repaints them until the glow is over.
    struct GlowingSpan
    {
        juce::Range<double> seconds;
        int64_t since = 0;
    };
    std::vector<GlowingSpan> glowing;
    FunctionalTimer refreshTimer;

    NoteGroupReference* reference;
    Listener* listener;
    NoteBarList noteBars; // bar i shows note i
    // The bars were made from the group as it was after this many steps had been gathered.
    const uint64_t builtAfterStep = NoteEventGatherer::getStepsGathered();
    // The bars selected since the selection was last cleared, so that a clear visits them alone,
    // however many bars the area holds; every bar once the whole placement was selected.
    std::vector<juce::Component::SafePointer<NoteBar>> barsSelected;
    bool everyBarMaySelected = false;
    void selectBar (NoteBar& bar, bool selected);
    std::vector<std::unique_ptr<NoteBar>> retiredBars; // their notes removed; still children
    std::vector<juce::Component::SafePointer<NoteBar>> laidOutBars; // the bars shown at the last layout

    // A lyric or phonemes of any length (a script's, an import's): the field holds what it answers at once.
    FilledTextField lyricsEditor;
    juce::WeakReference<juce::Component> editedBar; // the editor is open exactly while this is set
    bool editingPhonemes = false;
    juce::String openingText;
    int editorOpening = 0;    // counts the editor's openings and closings: a waiting save acts on its own opening only
    bool saveWaiting = false; // a save of this opening waits for another edit of the group to close

    // The drag in progress: where it was grabbed, and which edge a resize holds.
    int64_t anchorTime = 0;
    int64_t anchorOffset = 0; // the placement's offset when the drag began
    int32_t anchorPitch = 0;
    double anchorValue = 0.0;
    Note* grabbedNote = nullptr;
    bool resizeFromLeftEdge = false;
    juce::Component::SafePointer<NoteBar> draggedBar;
    bool draggingEdge = false; // the drag resizes rather than moves
    juce::Point<float> dragPointer;   // and modifier keys of the drag's last step
    juce::ModifierKeys dragModifiers;
};
