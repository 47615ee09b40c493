/*
 * Words the status text from the number of selected groups, or none.
 */
#include "editing/ArrangementSelectionState.h"

juce::String ArrangementSelectionState::makeStatusText() const
{
    if (selectedGroups.empty())
        return "Selection cleared.";
    return "Current selection: " + juce::String (selectedGroups.size()) + " groups";
}
