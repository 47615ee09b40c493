// Places in an undo history: which of the states the history can take its document back to the
// document is in now. A transaction's place is a serial stamped into its name when it is filed,
// together with the place it was filed on, so that the place below the oldest transaction still
// kept is known too. Message thread only, like the histories themselves.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

struct UndoHistoryPlaces
{
    // The place the history's document is in: that of the transaction undo would take back, or
    // below every transaction, the place the oldest one kept was filed on. An empty history is
    // the place "". Next to a transaction filed without a stamp the place is not known.
    static juce::String getCurrent (const juce::UndoManager& history);

    // Whether the document is in the place given, known to be: an unknown place is never the
    // one a file was saved in, so that the doubt asks rather than loses.
    static bool isAt (const juce::UndoManager& history, const juce::String& place);
    // Whether a place getCurrent gave names a state the history can come back to.
    static bool isKnown (const juce::String& place);
    // The place an undo would take the document to: the one the transaction it takes back was
    // filed on; not known when there is nothing to undo.
    static juce::String getPlaceBelow (const juce::UndoManager& history);

    // Called right after an action was filed, with the place before it: a transaction the action
    // opened gets a place no other transaction has had in this process.
    static void stampOpenedTransaction (juce::UndoManager& history, const juce::String& placeBefore);
};
