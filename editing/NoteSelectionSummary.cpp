/*
 * Computes the whole summary in the constructor: one loop tallies the effective language of each
 * selected note, and a second sets the kind flags. Without a current reference or a selected note
 * the flags stay false and the language stays empty.
 */
#include "editing/NoteSelectionSummary.h"
#include "editing/TrackInnerSelectionState.h"

#include <algorithm>
#include <vector>

NoteSelectionSummary::NoteSelectionSummary (const TrackInnerSelectionState& state)
{
    const auto* reference = state.getCurrentReference();
    const auto& notes = state.getSelectedNoteArray();
    if (reference == nullptr || notes.empty())
        return;

    const auto defaults = reference->getDefaultNoteAttributes();
    const auto databaseLanguage = reference->getEffectiveDatabase().language;
    // Counted in the order languages are first met, so a tie goes to the first one.
    std::vector<std::pair<juce::String, int>> counts;
    for (const auto* note : notes)
    {
        auto attributes = note->attributes;
        // The note's own override comes first, then the reference's default; the database language
        // serves only where both are unset.
        attributes.inheritUnset (defaults);
        const auto noteLanguage = attributes.languageOverride.isNotEmpty() ? attributes.languageOverride : databaseLanguage;
        auto entry = std::find_if (counts.begin(), counts.end(), [&] (const auto& c) { return c.first == noteLanguage; });
        if (entry == counts.end())
            counts.emplace_back (noteLanguage, 1);
        else
            ++entry->second;
    }

    int best = 0;
    for (const auto& [name, count] : counts)
        if (count > best)
        {
            best = count;
            language = name;
        }
    hasMixedLanguages = counts.size() > 1;

    // Both flags of a pair can end up true: one rap note among sung ones sets hasRapNotes and
    // hasSingingNotes.
    for (const auto* note : notes)
    {
        (note->isInstantMode() ? hasInstantModeOn : hasInstantModeOff) = true;
        (note->musicalType == Note::rap ? hasRapNotes : hasSingingNotes) = true;
    }
}
