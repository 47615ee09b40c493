// The alternative renderings ("takes") of a note or group reference, one of them active, with
// undoable add, remove, modify and switch, and merged views over several lists.
// Message thread only.
#pragma once

#include "model/NestedObject.h"

#include <memory>
#include <optional>
#include <vector>

class RetakeList;

namespace GroupedRetakables
{
struct TakeContext;
}

class RetakeList : public NestedObject
{
public:
    struct Take
    {
        explicit Take (int32_t takeId = 0);

        int32_t id;
        float expr = 1.0f;
        bool liked = false;
        int32_t seed = -1; // below 1: the id serves as the seed
        int64_t lastUsed;  // milliseconds since the epoch

        // lastUsed does not count.
        bool operator== (const Take& other) const noexcept;
        bool operator!= (const Take& other) const noexcept { return ! operator== (other); }
    };

    struct EventAddRemove : juce::Message
    {
    };

    struct EventTakeModified : juce::Message
    {
        EventTakeModified (const Take* t, bool active) : take (t), isActive (active) {}
        const Take* take;
        bool isActive;
    };

    class ActionAddRemoveTake;
    class ActionTakeModification;
    class ActionSwitchTake;

    RetakeList();
    RetakeList (const RetakeList& other);
    RetakeList& operator= (const RetakeList& other);
    ~RetakeList() override;

    int getNumTakes() const noexcept { return (int) takes->size(); }
    const Take& getTake (int index) const { return (*takes)[(size_t) index]; }
    int32_t getActiveTakeId() const noexcept { return activeTakeId; }
    const Take* getActiveTake() const { return findTake (activeTakeId); }
    // The take stays where it is until the list is next changed.
    const Take* findTake (int32_t id) const;
    std::vector<Take> getTakesUsedWithin (double seconds) const;

    // For readers of files: store without event or undo (no check for an existing id).
    void loadTake (const Take& take) { takesToChange().push_back (take); }
    // For readers of files: the take of its id takes its settings, as modifyTake gives them,
    // without event or undo; none of its id, nothing changes.
    void loadTakeSettings (const Take& take);
    void loadActiveTakeId (int32_t id) noexcept { activeTakeId = id; }

    const Take* addTake (const Take& take, bool undoable);
    const Take* newTake (int32_t seed, bool undoable);
    void modifyTake (const Take& take, bool undoable);
    void switchTake (int32_t id, bool undoable);
    void removeTake (int32_t id, bool undoable);
    void removeTakes (bool keepActive, bool keepLiked, bool undoable);

    // A merged view of several lists, one entry per take id, sorted by id.
    static std::vector<GroupedRetakables::TakeContext> mergeTakeLists (const std::vector<RetakeList*>& lists);
    static int32_t getNextTakeId (const std::vector<GroupedRetakables::TakeContext>& merged);
    static std::vector<RetakeList*> gatherTakeLists (const std::vector<GroupedRetakables::TakeContext>& merged);

private:
    std::optional<size_t> positionOf (int32_t id) const;
    std::vector<Take>& takesToChange();
    Take* findTakeToChange (int32_t id);
    static void storeSettings (Take& stored, const Take& take);

    // Shared with the list's copies until either changes: every note carries two lists, and a
    // note is copied for every edit (its snapshot, the copy readers see, the undo step), which
    // then copies no take and allocates nothing for them. Lists that were never changed share
    // one list holding take 0.
    std::shared_ptr<std::vector<Take>> takes;
    int32_t activeTakeId = 0;
};

namespace GroupedRetakables
{
struct TakeContext
{
    RetakeList::Take take;
    std::vector<RetakeList*> retakeLists;
    bool isActive = false;
    bool allLiked = false;
    bool isMixed = false; // the lists disagree on expr, or some list lacks the take
};
} // namespace GroupedRetakables
