#include "ui/trackeditor/PianoRollNoteArea.h"

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"

PianoRollNoteArea::PianoRollNoteArea (NoteGroupReference* reference, Listener* listener, BlickBasedEditorModel* editorModel,
                                      LRS::GroupManager* renderManager)
    : reference (reference),
      listener (listener),
      editorModel (editorModel),
      renderManager (renderManager),
      refresh ([this] { repaint(); }),
      pitchTool (editorModel, reference->getTarget()->getParameter ({ ParameterType::pitchDelta, {} }), reference,
                 &coordinateState, nullptr)
{
    coordinateState.syncFrom (editorModel->getCoordinateSystem());
    setInterceptsMouseClicks (! editorModel->getPianoRollModel().modeDirectPitchEditing, true);
    updateActiveState();
}

PianoRollNoteArea::~PianoRollNoteArea() = default;

void PianoRollNoteArea::handleNoteSelectionEvent (const juce::Message&) { repaintUnlessPending(); }

void PianoRollNoteArea::handleCoordinateUpdate (const juce::Message&)
{
    coordinateState.syncFrom (editorModel->getCoordinateSystem());
    repaintUnlessPending();
}

void PianoRollNoteArea::handleGroupEvent (const ObjectPath&, const juce::Message&) { requestRefresh(); }

void PianoRollNoteArea::handleReferenceEvent (const ObjectPath&, const juce::Message&) { requestRefresh(); }

void PianoRollNoteArea::handleTimeAxisChange() { requestRefresh(); }

void PianoRollNoteArea::updateRetakeWidgets() { repaintUnlessPending(); }

void PianoRollNoteArea::updateActiveState()
{
    active = editorModel->isCurrentGroup (reference);
    repaintUnlessPending();
}

void PianoRollNoteArea::repaintUnlessPending()
{
    if (! isRefreshPending())
        repaint();
}

void PianoRollNoteArea::setReferenceSelected (bool selected)
{
    referenceSelected = selected;
    repaint();
}

void PianoRollNoteArea::paint (juce::Graphics&) {}
