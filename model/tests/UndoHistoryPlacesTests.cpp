#include "model/UndoHistoryPlaces.h"
#include "model/tests/TestTree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using test_tree::Leaf;
using test_tree::Root;

namespace
{
// A seeded run of edits (opening a transaction or joining the open one), undos and redos, and of
// undo-then-redo and redo-then-undo, each step faster than the clock's millisecond.
struct RandomWalk
{
    RandomWalk (unsigned seed, int maxUnits, int minTransactions) : random (seed), history (maxUnits, minTransactions)
    {
        root.setUndoManager (&history);
        leaf = &root.appendLeaf();
    }

    // A place names one state of the document: whenever the walk is there again, so is the value.
    void checkPlace (const char* step)
    {
        const auto place = UndoHistoryPlaces::getCurrent (history);
        const auto [seen, first] = valueAt.emplace (place, leaf->value);
        EXPECT_EQ (seen->second, leaf->value) << step << " at place \"" << place << "\"";
        EXPECT_TRUE (UndoHistoryPlaces::isAt (history, place)) << step;
        failed = failed || seen->second != leaf->value;
    }

    void step()
    {
        const auto pick = random() % 6;
        if (pick == 0)
        {
            root.newUndoRecord();
            leaf->setValue ((int) (random() % 10), true);
            return checkPlace ("an edit in a new transaction");
        }
        if (pick == 1)
        {
            // The open transaction grows and its place with it (a save closes the transaction).
            leaf->setValue ((int) (random() % 10), true);
            valueAt[UndoHistoryPlaces::getCurrent (history)] = leaf->value;
            return;
        }
        if (pick == 2)
            return history.undo(), checkPlace ("an undo");
        if (pick == 3)
            return history.redo(), checkPlace ("a redo");
        const auto before = UndoHistoryPlaces::getCurrent (history);
        const auto undoFirst = pick == 4;
        if (! (undoFirst ? history.canUndo() : history.canRedo()))
            return;
        undoFirst ? history.undo() : history.redo();
        undoFirst ? history.redo() : history.undo();
        EXPECT_EQ (UndoHistoryPlaces::getCurrent (history), before) << (undoFirst ? "undo then redo" : "redo then undo");
        failed = failed || UndoHistoryPlaces::getCurrent (history) != before;
    }

    std::mt19937 random;
    juce::UndoManager history;
    Root root;
    Leaf* leaf = nullptr;
    std::map<juce::String, int> valueAt;
    bool failed = false; // the walk ends at its first fault
};
} // namespace

// Places are told apart by what the history holds, not by when it was filed, and the history
// trimming its oldest transactions moves its bottom to a place of its own.
TEST (UndoHistoryPlaces, EveryPlaceNamesOneStateOfTheDocument)
{
    struct Case
    {
        unsigned seed;
        int maxUnits, minTransactions; // 10 units an action
    };
    for (const auto& c : { Case { 1, 30000, 30 }, Case { 2, 30000, 30 }, Case { 3, 30, 2 }, Case { 4, 30, 2 }, Case { 5, 60, 1 } })
    {
        SCOPED_TRACE ("seed " + std::to_string (c.seed) + ", " + std::to_string (c.maxUnits) + " units");
        RandomWalk walk (c.seed, c.maxUnits, c.minTransactions);
        walk.checkPlace ("the start");
        for (int i = 0; i < 3000 && ! walk.failed; ++i)
            walk.step();
        EXPECT_GT (walk.valueAt.size(), 100u);
    }
}

TEST (UndoHistoryPlaces, ATransactionFiledWithoutAStampIsNoKnownPlace)
{
    struct Edit : juce::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };
    juce::UndoManager history;
    EXPECT_TRUE (UndoHistoryPlaces::isAt (history, {}));
    history.perform (new Edit());
    const auto place = UndoHistoryPlaces::getCurrent (history);
    EXPECT_FALSE (UndoHistoryPlaces::isAt (history, place));
    EXPECT_FALSE (UndoHistoryPlaces::isAt (history, {}));
}
