#include "ui/trackeditor/PianoRollNoteArea.h"

#include "model/Note.h"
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

std::vector<Note*> PianoRollNoteArea::notesInRectangle (double time, double value, double width, double height, bool firstOnly) const
{
    std::vector<Note*> inside;
    const auto lowRow = std::floor (value), highRow = std::ceil (value + height);
    const auto* group = reference->getTarget();
    for (int i = 0; i < group->getNumNotes(); ++i)
    {
        auto* note = group->getNote (i);
        const auto start = (double) (note->getOnset() + reference->blickOffset);
        const auto end = start + (double) note->getDuration();
        const auto row = (double) (note->pitch + reference->pitchOffset);
        if (start < time + width && end > time && row >= lowRow && row < highRow)
        {
            inside.push_back (note);
            if (firstOnly)
                break;
        }
    }
    return inside;
}

void PianoRollNoteArea::selectNotesInRectangle (double time, double value, double width, double height)
{
    for (auto* note : notesInRectangle (time, value, width, height, false))
        editorModel->getSelection().selectNote (note);
}

bool PianoRollNoteArea::intersectsRectangle (double time, double value, double width, double height) const
{
    if ((double) reference->getOnset() >= time + width || (double) reference->getEnd() <= time)
        return false;
    return ! notesInRectangle (time, value, width, height, true).empty();
}

void PianoRollNoteArea::paint (juce::Graphics&) {}
