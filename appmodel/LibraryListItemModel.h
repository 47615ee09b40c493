// One row of the group library: a library group and its instances, every group reference of the
// project that places it, each with its track, ordered by the tracks' display order and then by
// onset. One 48-pixel line per instance (one when there is none). Changes of the instance list are
// announced as events of this model. Message thread only.
#pragma once

#include "editing/viewmodels/ResizableItemModel.h"

class NoteGroup;
class NoteGroupReference;
class Track;

class LibraryListItemModel : public ResizableItemModel
{
public:
    struct Referrer
    {
        NoteGroupReference* reference = nullptr;
        Track* track = nullptr;
    };

    // Posted once the entry is in (or out of) the list at that index.
    struct EventAddRemoveReferrer : juce::Message
    {
        EventAddRemoveReferrer (int32_t i, bool removal, const NoteGroupReference* removed)
            : index (i), isRemoval (removal), removedReference (removed)
        {
        }
        int32_t index;
        bool isRemoval;
        const NoteGroupReference* removedReference; // identity only
    };
    // The entries were re-sorted.
    struct EventOrderChanged : juce::Message
    {
    };
    // An instance moved without changing the order: its texts need redrawing.
    struct EventRefreshRequest : juce::Message
    {
    };

    static constexpr int lineHeight = 48;

    // The group must be one of its project's library groups; its instances are gathered without
    // events.
    explicit LibraryListItemModel (NoteGroup* group);

    juce::String getTitle() const override;
    bool isHighlightedWhenCollapsed() const override { return false; }
    int getTitleBarHeight() const override { return lineHeight; }
    int getMinimumContentLength() const override { return lineHeight; }

    NoteGroup* getGroup() const noexcept { return group; }
    const std::vector<Referrer>& getReferrers() const noexcept { return referrers; }

    // Inserts at the sorted place (after equal entries); returns the index.
    int addReferrer (NoteGroupReference* reference);
    // Removes the last entry of the reference; false when there is none.
    bool removeReferrer (const void* reference);
    // Removes every entry of the track, last first, one event each.
    bool removeReferrersOfTrack (const void* track);
    // Stable re-sort when some neighbours are out of order; false (and no event) otherwise.
    bool sortReferrers();
    void updateContentLength();

private:
    static bool sortsBefore (const Referrer& a, const Referrer& b);
    int insertSorted (Referrer entry);

    NoteGroup* group;
    std::vector<Referrer> referrers;
};
