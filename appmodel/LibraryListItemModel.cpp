/*
 * Lists the places where a library group is used and keeps them sorted. The constructor gathers
 * them from the project's tracks; later the add, remove and re-sort methods change the list and
 * post an event once it has changed. The row's length follows from the number of entries, so
 * whatever adds or removes one must also update the length. Removal compares addresses alone and
 * does not look into the reference or track it is given.
 */
#include "appmodel/LibraryListItemModel.h"

#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>

LibraryListItemModel::LibraryListItemModel (NoteGroup* libraryGroup) : ResizableItemModel (ModeTLAttached), group (libraryGroup)
{
    // Where assertions are compiled out, a group whose parent is no project simply gets an empty
    // list.
    auto* project = group != nullptr ? dynamic_cast<Project*> (group->getParent()) : nullptr;
    jassert (project != nullptr);
    if (project != nullptr)
        for (int t = 0; t < project->getNumTracks(); ++t)
        {
            auto* track = project->getTrack (t);
            for (int k = 1; k <= track->getNumGroupReferences(); ++k)
                if (auto* reference = track->getGroupReference (k); reference != nullptr && reference->getTarget() == group)
                    insertSorted ({ reference, track });
        }
    updateContentLength();
}

juce::String LibraryListItemModel::getTitle() const { return juce::translate ("Group"); }

namespace
{
// The committed onset while an edit is open. An edit's final reposition is announced before the
// track lets go of its snapshot, when the onset still reports the old place: the edited one counts.
int64_t sortKeyOf (const NoteGroupReference& reference)
{
    return reference.isBeingEdited ? reference.getOnset() : reference.blickOffset;
}
} // namespace

// The display order decides first and the onset only between equal orders: order 1 at onset 900
// comes before order 2 at onset 0. With both equal, neither sorts before the other.
bool LibraryListItemModel::sortsBefore (const Referrer& a, const Referrer& b)
{
    if (a.track->dispOrder != b.track->dispOrder)
        return a.track->dispOrder < b.track->dispOrder;
    return sortKeyOf (*a.reference) < sortKeyOf (*b.reference);
}

int LibraryListItemModel::insertSorted (Referrer entry)
{
    // After every entry it does not sort before, so equal entries keep their arrival order.
    const auto place = std::upper_bound (referrers.begin(), referrers.end(), entry, sortsBefore);
    // Taken before the insertion, which may move the storage and leave the iterator invalid.
    const auto index = (int) (place - referrers.begin());
    referrers.insert (place, entry);
    return index;
}

int LibraryListItemModel::addReferrer (NoteGroupReference* reference)
{
    const auto index = insertSorted ({ reference, reference->getTrack() });
    sendEvent (std::make_unique<EventAddRemoveReferrer> (index, false, nullptr));
    updateContentLength();
    return index;
}

bool LibraryListItemModel::removeReferrer (const void* reference)
{
    for (auto i = (int) referrers.size(); --i >= 0;)
        if (referrers[(size_t) i].reference == reference)
        {
            auto* removed = referrers[(size_t) i].reference;
            referrers.erase (referrers.begin() + i);
            sendEvent (std::make_unique<EventAddRemoveReferrer> (i, true, removed));
            updateContentLength();
            return true;
        }
    return false;
}

bool LibraryListItemModel::removeReferrersOfTrack (const void* track)
{
    bool removedAny = false;
    // Going backwards keeps the indices of the entries still to be checked, and each event's index
    // fits the list as it stood at that moment: matches at 1 and 3 are announced as 3, then 1.
    for (auto i = (int) referrers.size(); --i >= 0;)
        if (referrers[(size_t) i].track == track)
        {
            auto* removed = referrers[(size_t) i].reference;
            referrers.erase (referrers.begin() + i);
            sendEvent (std::make_unique<EventAddRemoveReferrer> (i, true, removed));
            removedAny = true;
        }
    if (removedAny)
        updateContentLength();
    return removedAny;
}

bool LibraryListItemModel::sortReferrers()
{
    if (std::is_sorted (referrers.begin(), referrers.end(), sortsBefore))
        return false;
    std::stable_sort (referrers.begin(), referrers.end(), sortsBefore);
    sendEvent (std::make_unique<EventOrderChanged>());
    return true;
}

void LibraryListItemModel::updateContentLength()
{
    // An empty list still takes one line: 0 or 1 instances give 48, 3 give 144.
    setContentLength (lineHeight * juce::jmax (1, (int) referrers.size()), true);
}
