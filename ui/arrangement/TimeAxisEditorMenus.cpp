// The ruler's menus and mark dialogs. Their callbacks hold the values they need and find the
// project again; they act only while it is still the one they were opened for.
#include "appmodel/ApplicationModel.h"
#include "model/Project.h"
#include "ui/arrangement/TimeAxisEditor.h"
#include "ui/arrangement/TimeAxisMarkEdits.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
// Takes the dialog over from its caller and shows it as a modal window without blocking. OK or
// Return calls onResult with 1, and Cancel or Escape with 0, so callers act on 1 alone. This
// function returns before the user has answered, so whatever onResult needs must be held by
// onResult itself.
void showRulerForm (std::unique_ptr<CustomModalDialog> dialog, std::function<void (int)> onResult)
{
    dialog->addButton (TRANS ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Ownership is given up here because the last argument of enterModalState makes JUCE delete
    // the window once it is dismissed. Keeping the unique_ptr as well would close the window on
    // return and delete it twice.
    auto* window = dialog.release();
    window->centreAroundComponent (juce::TopLevelWindow::getActiveTopLevelWindow(), window->getPreferredWidth(),
                                   window->getPreferredHeight());
    window->addToDesktop();
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onResult)), true);
}

// The callers capture the returned shared pointer in their result callback, so the typed text can
// still be read there, when the local variables of the opening method are long gone.
std::shared_ptr<juce::TextEditor> addRulerField (CustomModalDialog& dialog, const juce::String& label, const juce::String& value)
{
    auto field = dialog.addTextEditor (label);
    field->setText (value, false);
    field->setJustification (juce::Justification::centred);
    return field;
}

// A target of one pixel, in screen coordinates, makes the menu open at the mouse rather than
// beside a component.
juce::PopupMenu::Options menuAt (int screenX, int screenY)
{
    return juce::PopupMenu::Options().withTargetScreenArea ({ screenX, screenY, 1, 1 });
}

// The edits return an empty optional when they went through, so success shows nothing.
void reportRefusal (const std::optional<TimeAxisMarkEdits::Refusal>& refusal)
{
    if (refusal)
        CustomModalDialog::showMessageBoxAsync (CustomModalDialog::WarningIcon, refusal->title, refusal->message, {}, nullptr, nullptr);
}
} // namespace

// The mark comes in by value and its position is a measure number, not a time in blicks. The
// dialog only collects text: reading it, refusing it and changing the time axis are left to
// TimeAxisMarkEdits once the user confirms.
void TimeAxisEditor::editTimeSignature (MeasureMark mark, bool create)
{
    if (application == nullptr || application->getProject() == nullptr)
        return;
    auto dialog = std::make_unique<CustomModalDialog> (TRANS ("Edit Time Signature"), juce::String(), CustomModalDialog::NoIcon);
    if (create)
        dialog->setMessage (TRANS ("Create a new time signature marker."));
    auto numerator = addRulerField (*dialog, TRANS ("Numerator"), juce::String (mark.numerator));
    auto denominator = addRulerField (*dialog, TRANS ("Denominator"), juce::String (mark.denominator));
    // Only the measure number goes along, not a pointer to a mark, since the list of marks may
    // change while the dialog is open. The project pointer is compared with the current one before
    // it is used.
    showRulerForm (std::move (dialog), [application = application, project = application->getProject(), measure = mark.position,
                                        numerator, denominator, create] (int result) {
        if (result == 1 && application->getProject() == project)
            reportRefusal (TimeAxisMarkEdits::setTimeSignature (*project, measure, numerator->getText(), denominator->getText(), create));
    });
}

// Works as editTimeSignature does, but the position is in blicks. The field starts with the tempo
// including its fraction, while the ruler's label cuts it: a mark of 120.5 reads 120 on the ruler
// and 120.5 here.
void TimeAxisEditor::editTempoMarker (TempoMark mark, bool create)
{
    if (application == nullptr || application->getProject() == nullptr)
        return;
    auto dialog = std::make_unique<CustomModalDialog> (TRANS ("Edit Tempo Marker"), juce::String(), CustomModalDialog::NoIcon);
    if (create)
        dialog->setMessage (TRANS ("Create a new tempo marker."));
    auto bpm = addRulerField (*dialog, TRANS ("Beats per minute"), juce::String (mark.bpm));
    showRulerForm (std::move (dialog), [application = application, project = application->getProject(), position = mark.position, bpm,
                                        create] (int result) {
        if (result == 1 && application->getProject() == project)
            reportRefusal (TimeAxisMarkEdits::setTempo (*project, position, bpm->getText(), create));
    });
}

// The position is copied out of the mark before the menu opens. The pointer leads into the time
// axis's list and may be stale by the time Delete is chosen.
void TimeAxisEditor::popupEditTempoMarkMenu (TempoMark* mark, int screenX, int screenY)
{
    if (mark != nullptr)
        showDeleteMarkMenu (mark->position != 0, screenX, screenY,
                            [position = mark->position] (TimeAxis& axis) { axis.removeTempoMark (position, true); });
}

void TimeAxisEditor::popupEditMeasureMarkMenu (MeasureMark* mark, int screenX, int screenY)
{
    if (mark != nullptr)
        showDeleteMarkMenu (mark->position != 0, screenX, screenY,
                            [measure = mark->position] (TimeAxis& axis) { axis.removeMeasureMark (measure, true); });
}

// Shared by both kinds of mark: remove does the deletion that fits the kind. With deletable false
// the item still shows, but greyed out. Dismissing the menu gives 0 and changes nothing.
void TimeAxisEditor::showDeleteMarkMenu (bool deletable, int screenX, int screenY, std::function<void (TimeAxis&)> remove)
{
    if (application == nullptr || application->getProject() == nullptr)
        return;
    // The first marks of the project stay: every measure and moment needs a mark in force.
    juce::PopupMenu menu;
    menu.addItem (1, TRANS ("Delete"), deletable);
    menu.showMenuAsync (menuAt (screenX, screenY), [application = application, project = application->getProject(), remove] (int result) {
        if (result == 1 && application->getProject() == project)
        {
            // The record is opened before the removal, so that one undo brings back this mark and
            // nothing else.
            project->newUndoRecord();
            remove (project->getTimeAxis());
        }
    });
}

// The clicked place is turned into blicks and seconds at once. The choice arrives later, and by
// then the view may have scrolled or zoomed, so the pixel would mean another time.
void TimeAxisEditor::showRulerMenu (const juce::MouseEvent& e)
{
    if (application == nullptr || timeAxis == nullptr)
        return;
    const auto blick = blickAt (e.x);
    const auto measureStart = measureAround (blick).first;
    // A time signature applies from the start of a measure, so it is offered only up to one
    // quarter's width after that start. With 40 pixels per quarter and a measure starting at x =
    // 200, a click at 240 enables the item and one at 241 does not.
    const auto nearMeasureStart = e.x - viewState.timeToPixel ((double) measureStart) <= viewState.getTimePxPerUnit() * Blicks::perQuarter;

    juce::PopupMenu menu;
    menu.addItem (1, TRANS ("Set Tempo here"));
    menu.addItem (2, TRANS ("Set Time Signature here"), nearMeasureStart);
    menu.addSeparator();
    menu.addItem (3, TRANS ("Move loop start marker here"));
    menu.addItem (4, TRANS ("Move loop end marker here"));
    // The handler is a method of the ruler, which may be destroyed while the menu is open, hence
    // the safe pointer.
    menu.showMenuAsync (menuAt (e.getScreenX(), e.getScreenY()),
                        [ruler = juce::Component::SafePointer<TimeAxisEditor> (this), blick, seconds = secondsAt (e.x)] (int result) {
                            if (ruler != nullptr)
                                ruler->handleRulerMenuResult (result, blick, seconds);
                        });
}

// Choices 1 and 2 open a dialog that makes the change later; 3 and 4 change the loop at once. A
// dismissed menu gives 0 and ends in the default case.
void TimeAxisEditor::handleRulerMenuResult (int result, int64_t blick, double seconds)
{
    if (timeAxis == nullptr)
        return;
    auto& playback = application->getPlaybackModel();
    const auto oldStart = playback.getLoopStart(), oldEnd = playback.getLoopEnd();
    switch (result)
    {
        case 1:
            editTempoMarker (proposedTempoMark (blick), true);
            break;
        case 2:
        {
            // The new mark goes to the start of the clicked measure, and the dialog opens with the
            // meter the axis gives for that measure, so confirming it unchanged keeps the meter as
            // it was.
            MeasureMark mark;
            mark.position = timeAxis->getMeasureAt (blick);
            if (const auto* current = timeAxis->getMeasureMarkAt (mark.position))
            {
                mark.numerator = current->numerator;
                mark.denominator = current->denominator;
            }
            editTimeSignature (mark, true);
            break;
        }
        case 3:
            // The end is pushed along when the new start passes it. With a loop from 10 to 20
            // seconds, a start at 5 gives 5 to 20, and a start at 25 gives 25 to 25.
            playback.setLoopRange (true, seconds, juce::jmax (oldEnd, oldStart, seconds));
            playback.setLooping (true, true);
            break;
        case 4:
            // The mirror case: the start is pulled back when the new end lies before it. From 10
            // to 20 seconds, an end at 15 gives 10 to 15, and an end at 5 gives 5 to 5.
            playback.setLoopRange (true, juce::jmin (seconds, oldStart), seconds);
            playback.setLooping (true, true);
            break;
        default:
            break;
    }
}
