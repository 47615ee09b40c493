// The notes of one group placement on the piano roll: the piano-roll canvas keeps one per
// placement of the edited track and forwards the events of the group, its placement, the
// selection and the editor's view to it. Message thread only.
//
// Only what the canvas relies on lives here yet: the placement, its pitch tool, the deferred
// refresh and the selected/active look. The note bars with their layout, drawing and editing,
// the press handling that creates notes and opens editors, the in-place lyric editor and the rendered
// overlay are still to come; until then the forwarded events only repaint.
#pragma once

#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/FunctionalAsyncUpdater.h"
#include "ui/trackeditor/PitchEditingController.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LRS
{
class GroupManager;
}

class PianoRollNoteArea : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void copyRequested() = 0;
    };

    PianoRollNoteArea (NoteGroupReference* reference, Listener* listener, BlickBasedEditorModel* editorModel,
                       LRS::GroupManager* renderManager);
    ~PianoRollNoteArea() override;

    NoteGroupReference* getReference() const noexcept { return reference; }
    LRS::GroupManager* getRenderManager() const noexcept { return renderManager; }
    PitchEditingController& getPitchTool() noexcept { return pitchTool; }

    void handleNoteSelectionEvent (const juce::Message& message);
    void handleCoordinateUpdate (const juce::Message& message);
    void handleGroupEvent (const ObjectPath& path, const juce::Message& message);
    void handleReferenceEvent (const ObjectPath& path, const juce::Message& message);
    void handleTimeAxisChange();
    void updateRetakeWidgets();
    void updateActiveState();
    void repaintUnlessPending();
    void requestRefresh() { refresh.triggerAsyncUpdate(); }
    bool isRefreshPending() const { return refresh.isUpdatePending(); }

    // The rectangle in model units, values 0.5 above the pitch: a note is inside when its time
    // span overlaps [time, time + width) and its row lies in [floor(value), ceil(value + height)).
    void selectNotesInRectangle (double time, double value, double width, double height);
    bool intersectsRectangle (double time, double value, double width, double height) const;

    void setReferenceSelected (bool selected);
    bool isReferenceSelected() const noexcept { return referenceSelected; }
    bool isActive() const noexcept { return active; }

    void paint (juce::Graphics& g) override;

private:
    std::vector<Note*> notesInRectangle (double time, double value, double width, double height, bool firstOnly) const;

    NoteGroupReference* reference;
    Listener* listener;
    BlickBasedEditorModel* editorModel;
    LRS::GroupManager* renderManager;
    CoordinateState coordinateState { CoordinateState::linkEverything };
    FunctionalAsyncUpdater refresh;
    PitchEditingController pitchTool;
    bool referenceSelected = false;
    bool active = false;
};
