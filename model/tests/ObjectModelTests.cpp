/*
 * Checks how objects in a tree are named by paths and found again, and how top-level objects get
 * ids and perform undoable actions. A path is built from the object upwards, so its levels run
 * from the deepest one to the root, whose entry holds the root's id. Resolving goes the other way:
 * it looks up the root by that id and then follows the child indices down.
 */
#include "model/tests/TestTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace test_tree;

TEST (ObjectPath, PathOfALibraryChildHasItsLevelsAndTheRootId)
{
    Root root;
    for (int i = 0; i < 3; ++i)
        root.appendLeaf();

    const auto path = root.leaves[2]->getPath();
    EXPECT_EQ (path.indices, (ObjectPath::Levels { 2, root.getId() }));
    EXPECT_EQ (path.kinds, (ObjectPath::Levels { 1, 0 }));
    EXPECT_TRUE (path.isGlobal);
    EXPECT_FALSE (path.isDetached);
    // Negative levels count from the root end, so -1 is the root and -2 the leaf here. Levels out
    // of range on either side give -1.
    EXPECT_EQ (path.getIndex (-1), root.getId());
    EXPECT_EQ (path.getIndex (0), 2);
    EXPECT_EQ (path.getKind (-2), 1);
    EXPECT_EQ (path.getIndex (2), -1);
    EXPECT_EQ (path.getIndex (-3), -1);
    EXPECT_EQ (path.getKind (5), -1);
    EXPECT_EQ (path.toString(), "Global: " + juce::String (root.getId()) + "(0) / 2(1)");
    EXPECT_EQ (ObjectPath::resolve (path), root.leaves[2].get());
}

TEST (ObjectPath, ObjectsOutsideATopLevelTreeHaveDetachedPaths)
{
    Leaf orphan;
    auto& child = orphan.addChild();
    orphan.addChild();
    auto& grandChild = orphan.children[1]->addChild();

    EXPECT_EQ (orphan.getPath().getNumLevels(), 0);
    EXPECT_TRUE (orphan.getPath().isDetached);
    EXPECT_FALSE (orphan.getPath().isGlobal);
    EXPECT_EQ (orphan.getPath().toString(), "Local: ");
    EXPECT_TRUE (child.getPath().isDetached);
    // The grandchild is child 0 of the orphan's child 1, deepest level first. With no root id in
    // it, the path resolves only from a given start object.
    EXPECT_EQ (grandChild.getPath().indices, (ObjectPath::Levels { 0, 1 }));
    EXPECT_EQ (ObjectPath::resolve (grandChild.getPath()), nullptr);
    EXPECT_EQ (ObjectPath::resolveFrom (&orphan, grandChild.getPath()), &grandChild);
    EXPECT_EQ (grandChild.getRoot(), &orphan);
    EXPECT_TRUE (orphan.isMemoryManaged());
    EXPECT_FALSE (child.isMemoryManaged());
}

TEST (ObjectPath, DescendAndKeepTopmostTrimLevels)
{
    Root root;
    root.appendLeaf().addChild();
    const auto full = root.leaves[0]->children[0]->getPath();

    auto local = full;
    // Drops the root level, so three levels become two and the rest can no longer be resolved
    // globally.
    local.descend (1);
    EXPECT_EQ (local.getNumLevels(), 2);
    EXPECT_FALSE (local.isGlobal);
    EXPECT_EQ (ObjectPath::resolve (local), nullptr);

    auto unchanged = full;
    // Drops no level but still clears the global flag.
    unchanged.descend (0);
    EXPECT_EQ (unchanged.getNumLevels(), 3);
    EXPECT_FALSE (unchanged.isGlobal);

    auto ancestor = full;
    // Zero leaves the path whole, and so does a count above its number of levels.
    ancestor.keepTopmost (0);
    EXPECT_EQ (ancestor, full);
    ancestor.keepTopmost (1);
    EXPECT_EQ (ancestor, root.getPath());
    EXPECT_EQ (ObjectPath::resolve (ancestor), &root);

    auto limited = full;
    limited.keepTopmost (7);
    EXPECT_EQ (limited, full);
}

TEST (ObjectPath, ResolvesToTheDeepestObjectStillPresent)
{
    Root root;
    for (int i = 0; i < 3; ++i)
        root.appendLeaf();
    const auto path = root.leaves[2]->getPath();

    root.removeLeaf (2, false);
    // Leaf 2 is gone, so resolving stops at its parent. A caller must check what it got, as a
    // result that is not null may be an ancestor.
    EXPECT_EQ (ObjectPath::resolve (path), &root);

    auto& replacement = root.appendLeaf();
    // Paths name positions and not objects, so the old path now finds the new leaf at index 2.
    EXPECT_EQ (ObjectPath::resolve (path), &replacement);

    auto unknown = path;
    // The last level is the root's id. Without a matching root there is no ancestor to fall back
    // on, so the result is null.
    unknown.indices.back() = root.getId() + 1000;
    EXPECT_EQ (ObjectPath::resolve (unknown), nullptr);
}

TEST (ObjectPath, EqualityIgnoresOnlyTheDetachedFlag)
{
    ObjectPath a, b;
    a.prependLevel (1, 2);
    b.prependLevel (1, 2);
    b.isDetached = true;
    EXPECT_EQ (a, b);
    b.isGlobal = false;
    EXPECT_NE (a, b);
    // Restores the flag, so that only the extra level can make the next comparison differ.
    b.isGlobal = true;
    b.prependLevel (0, 0);
    EXPECT_NE (a, b);
}

TEST (TopLevelObject, IdsAreConsecutiveAndNeverReused)
{
    auto first = std::make_unique<Root>();
    Root second;
    // Consecutive ids hold only while nothing else creates a top-level object in between.
    EXPECT_EQ (second.getId(), first->getId() + 1);
    EXPECT_EQ (TopLevelObject::findById (first->getId()), first.get());

    const auto firstId = first->getId();
    first.reset();
    EXPECT_EQ (TopLevelObject::findById (firstId), nullptr);
    EXPECT_EQ (second.getId(), firstId + 1);

    Root third;
    EXPECT_EQ (third.getId(), second.getId() + 1);

    // A copy is a top-level object of its own and takes the next id.
    const Root copy (second);
    EXPECT_EQ (copy.getId(), third.getId() + 1);
}

TEST (TopLevelObject, ActionsOutsideAnUndoHistoryArePerformedOnceAndDropped)
{
    Root root; // no undo manager yet
    auto& leaf = root.appendLeaf();
    // Asks for an undoable change. With no history to record it, the action is performed at once
    // and discarded, so a manager attached later has nothing to undo.
    leaf.setValue (4, true);
    EXPECT_EQ (leaf.value, 4);

    Leaf orphan;
    orphan.setValue (9, true);
    EXPECT_EQ (orphan.value, 9);

    juce::UndoManager undoManager;
    root.setUndoManager (&undoManager);
    EXPECT_FALSE (undoManager.canUndo());
}

// Top-level copies are built and destroyed on a worker thread (the backup service) while the
// message thread resolves paths: the registry must stay consistent under both.
TEST (TopLevelObject, RegistryIsSafeAcrossThreads)
{
    // The tree stays unchanged while the workers copy it, so the registry is the only thing
    // written from several threads.
    Root root;
    root.appendLeaf();
    const auto path = root.leaves[0]->getPath();
    std::atomic<bool> stop { false };

    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back ([&] {
            while (! stop)
            {
                const Root copy (root);
                EXPECT_EQ (TopLevelObject::findById (copy.getId()), &copy);
            }
        });

    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (ObjectPath::resolve (path), root.leaves[0].get());

    // Has to come before the joins, as the workers loop until they see it.
    stop = true;
    for (auto& w : workers)
        w.join();
}
