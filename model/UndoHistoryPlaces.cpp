#include "model/UndoHistoryPlaces.h"

#include <atomic>
#include <cstdint>

namespace
{
// A stamp is "<place>:<place it was filed on>"; places are "" or a decimal serial.
const juce::String separator (":");
const juce::String unknownPlace ("?");

// The framework's own stamp of a transaction, its time, is only millisecond-fine: two transactions
// of one fast run of edits share it.
std::atomic<uint64_t> lastSerial { 0 };
} // namespace

juce::String UndoHistoryPlaces::getCurrent (const juce::UndoManager& history)
{
    if (history.canUndo())
    {
        const auto stamp = history.getUndoDescription();
        return stamp.contains (separator) ? stamp.upToFirstOccurrenceOf (separator, false, false) : unknownPlace;
    }
    if (history.canRedo())
    {
        const auto stamp = history.getRedoDescription();
        return stamp.contains (separator) ? stamp.fromFirstOccurrenceOf (separator, false, false) : unknownPlace;
    }
    return {};
}

bool UndoHistoryPlaces::isAt (const juce::UndoManager& history, const juce::String& place)
{
    return isKnown (place) && getCurrent (history) == place;
}

juce::String UndoHistoryPlaces::getPlaceBelow (const juce::UndoManager& history)
{
    const auto stamp = history.canUndo() ? history.getUndoDescription() : juce::String();
    return stamp.contains (separator) ? stamp.fromFirstOccurrenceOf (separator, false, false) : unknownPlace;
}

bool UndoHistoryPlaces::isKnown (const juce::String& place)
{
    return place != unknownPlace;
}

void UndoHistoryPlaces::stampOpenedTransaction (juce::UndoManager& history, const juce::String& placeBefore)
{
    // Every transaction is stamped as it opens, so an open one without a name is the one just opened.
    if (history.getNumActionsInCurrentTransaction() == 0 || history.getCurrentTransactionName().isNotEmpty())
        return;
    history.setCurrentTransactionName (juce::String ((juce::uint64) ++lastSerial) + separator + placeBefore);
}
