/*
 * Runs undoable actions against the small test tree and checks that they reach their targets
 * through the tree instead of through stored pointers. A change is made first and its action
 * submitted afterwards, so the first perform must not apply it again; later performs are redos.
 * Recording listeners count the events to show that each change happens once.
 */
#include "model/tests/TestTree.h"

#include <gtest/gtest.h>

using namespace test_tree;
using LeafEvents = RecordingListener<Root::EventAddRemoveLeaf>;

namespace
{
struct UndoableRoot : ::testing::Test
{
    // The fixture's appendLeaf calls are not undoable, so setup leaves stay out of the history.
    UndoableRoot() { root.setUndoManager (&undoManager); }

    juce::UndoManager undoManager;
    Root root;
};
} // namespace

TEST_F (UndoableRoot, AChangeIsAppliedOnceAndUndoesThroughTheObject)
{
    auto& leaf = root.appendLeaf();
    std::vector<std::string> log;
    RecordingListener<Leaf::EventValueChanged> events (2, log, "app");

    leaf.setValue (7, true);
    EXPECT_EQ (leaf.value, 7);
    EXPECT_EQ (log.size(), 1u);
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (leaf.value, 0);
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (leaf.value, 7);
    // One event each for the change, the undo and the redo.
    EXPECT_EQ (log.size(), 3u);
}

TEST_F (UndoableRoot, NoOpActionsNeverEnterTheHistory)
{
    auto& leaf = root.appendLeaf();
    root.submitAction (std::make_unique<Leaf::ActionSetValue> (leaf, 0, 5, true));
    leaf.submitAction (std::make_unique<Leaf::ActionSetValue> (leaf, 0, 5, true));
    EXPECT_FALSE (undoManager.canUndo());
    // The action carries the new value 5, so a leaf still at 0 shows that it was not performed
    // either.
    EXPECT_EQ (leaf.value, 0);
}

TEST_F (UndoableRoot, InsertionUndoRemovesAndRedoInsertsAFreshCopy)
{
    root.appendLeaf();
    root.appendLeaf();
    std::vector<std::string> log;
    LeafEvents events (2, log, "app");

    auto inserted = std::make_unique<Leaf>();
    inserted->value = 42;
    root.addLeaf (std::move (inserted), 1, true);

    ASSERT_TRUE (undoManager.undo());
    ASSERT_EQ (root.leaves.size(), 2u);
    // The leaf at index 1 is again the second setup leaf, which has value 0.
    EXPECT_EQ (root.leaves[1]->value, 0);

    ASSERT_TRUE (undoManager.redo());
    ASSERT_EQ (root.leaves.size(), 3u);
    EXPECT_EQ (root.leaves[1]->value, 42);
    EXPECT_EQ (log.size(), 3u); // insert, remove, insert
    // Both events come from the root, so redoing with a new leaf leaves the path unchanged.
    EXPECT_EQ (events.paths[2], events.paths[0]);
}

TEST_F (UndoableRoot, RemovalUndoPutsTheStoredCopyBack)
{
    root.appendLeaf().value = 1;
    root.appendLeaf().value = 2;
    root.newUndoRecord();
    root.removeLeaf (0, true);
    ASSERT_EQ (root.leaves.size(), 1u);

    ASSERT_TRUE (undoManager.undo());
    ASSERT_EQ (root.leaves.size(), 2u);
    EXPECT_EQ (root.leaves[0]->value, 1);
    EXPECT_EQ (root.leaves[1]->value, 2);
}

TEST_F (UndoableRoot, UndoFailsWithoutEffectWhenTheTargetIsGone)
{
    root.appendLeaf();
    // The action is built by hand and not submitted, so the test drives perform and undo itself.
    Leaf::ActionSetValue action (*root.leaves[0], 1, 2);
    root.removeLeaf (0, false); // the path now resolves to the root, not to a leaf

    // The first perform succeeds without a target because the change counts as already made. The
    // second one is a real redo, which has to find the leaf and fails.
    EXPECT_TRUE (action.perform()); // the pending first perform
    EXPECT_FALSE (action.undo());
    EXPECT_FALSE (action.perform());
    EXPECT_TRUE (root.leaves.empty());
}
