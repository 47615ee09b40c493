/*
 * Moves the selected notes of a track's main group, with the selected automation points, into a
 * new library group and places that group where they were. The new group is filled with copies
 * first, then joins the project, the originals are removed, and a reference to it is added to the
 * track. The returned text is empty both on success and when there is nothing to merge; otherwise
 * it tells which bound would be crossed.
 */
#include "editing/TrackInnerSelectionState.h"
#include "model/CompoundChange.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"

juce::String TrackInnerSelectionState::mergeIntoGroup()
{
    auto* reference = currentReference;
    if (reference == nullptr || ! reference->isMain || selectedNotes.empty())
        return {};
    auto* source = reference->getTarget();
    auto* track = reference->getTrack();
    auto* project = track != nullptr ? track->getProject() : nullptr;
    if (source == nullptr || project == nullptr)
        return {};
    // The notes move: only the library grows.
    if (auto crossed = ProjectBounds::findExcessOfLibraryGroups (*project, 1, 0); crossed.isNotEmpty())
        return crossed;

    const auto sorted = getSelectedNotesSorted();
    juce::StringArray firstLyrics;
    for (size_t i = 0; i < sorted.size() && i < 3; ++i)
        firstLyrics.add (sorted[i]->lyrics);
    const auto name = joinLyricsForName != nullptr ? joinLyricsForName (reference->getEffectiveDatabase(), firstLyrics)
                                                   : firstLyrics.joinIntoString (" ");

    // Listeners hear the notes leave the track's group and arrive in the library as one change.
    const CompoundChange edit;
    // The new group is filled before it joins the project, so its filling needs no undo.
    auto group = std::make_unique<NoteGroup> (name);
    // The group starts at its first note: onsets 960 and 1440 become 0 and 480, and a blickOffset
    // of 960 on the new reference puts them back in place.
    const auto origin = sorted.front()->onset;
    for (const auto* note : sorted)
    {
        auto copy = std::make_unique<Note> (*note);
        copy->onset -= origin;
        group->addNote (std::move (copy), -1, false);
    }

    for (const auto& entry : pointSelections)
    {
        const auto* from = source->getParameter (entry.type);
        if (from == nullptr || entry.times.empty())
            continue;
        auto* to = group->getParameter (entry.type);
        if (to == nullptr)
        {
            group->addVocalMode (std::make_unique<Automation> (entry.type, group.get()), -1, true);
            to = group->getParameter (entry.type);
        }
        for (const auto t : entry.times)
            if (const auto point = from->getPoints().find (t); point != from->getPoints().end())
                to->addPoint (t - origin, point->second, false);
    }

    auto* added = group.get();
    project->addNoteGroup (std::move (group), -1, true);
    // The selection lets go of the notes and points before they are removed; `sorted` still lists
    // the notes to take out.
    clearNotes (true);
    clearParameters (true);

    // The index is looked up for each note because every removal shifts the ones behind it.
    for (auto* note : sorted)
        source->removeNote (source->getChildIndex (note), true);
    // The selected points are no longer at hand, so the new group's own points tell which ones to
    // take out of the source, shifted back by `origin`.
    for (const auto& type : added->getAllAutomations())
        if (auto* from = source->getParameter (type))
            for (const auto& point : added->getParameter (type)->getPoints())
                from->removePoint (point.first + origin, true);

    auto placed = std::make_unique<NoteGroupReference> (added, false);
    placed->blickOffset = origin;
    track->addGroupReference (std::move (placed), 0, true);
    return {};
}
