/*
 * Keeps one record of the last save at most: a place in the undo history, or the written text with
 * the place it was made on. saved() and forget() replace or drop the record. holds() turns the
 * second kind into the first once the project's text matches, which is why that const method
 * changes members.
 */
#include "appmodel/SavedProjectState.h"

#include "formats/QLPProjectFormat.h"
#include "model/UndoHistoryPlaces.h"

void SavedProjectState::saved (const Project& project, bool editsHeld)
{
    place.reset();
    unsettled.reset();
    if (editsHeld)
        unsettled = Unsettled { QLPProjectFormat().writeProjectToString (project), UndoHistoryPlaces::getCurrent (history), {} };
    else
        place = UndoHistoryPlaces::getCurrent (history);
}

void SavedProjectState::forget()
{
    place.reset();
    unsettled.reset();
}

bool SavedProjectState::holds (const Project& project) const
{
    if (place.has_value())
        return UndoHistoryPlaces::isAt (history, *place);
    if (! unsettled.has_value())
        return false;

    // Only the save's own place and the steps filed on it can hold what the held edits had done.
    const auto current = UndoHistoryPlaces::getCurrent (history);
    auto& differing = unsettled->placesThatDiffer;
    const auto candidate = UndoHistoryPlaces::isAt (history, unsettled->placeOfTheSave)
                           || UndoHistoryPlaces::getPlaceBelow (history) == unsettled->placeOfTheSave;
    // The cheap tests come before the project is written out. Once three places are known to
    // differ, the answer stays false until the next save.
    if (! candidate || ! UndoHistoryPlaces::isKnown (current) || differing.count (current) > 0 || (int) differing.size() >= placesCompared)
        return false;
    if (QLPProjectFormat().writeProjectToString (project) != unsettled->text)
    {
        differing.insert (current);
        return false;
    }
    place = current;
    unsettled.reset();
    history.beginNewTransaction();
    return true;
}
