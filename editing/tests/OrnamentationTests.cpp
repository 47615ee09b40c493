/*
 * Checks how a note is split into a short ornament and a remainder, first by giving
 * applyModification a hand-written action, then by running generate with a network whose answers
 * are fixed. That network is built in memory as a model image, so the expected notes can be worked
 * out by hand. Notes are selected before generate is called, and a summary of the group's notes is
 * compared with the expected list.
 */
#include "editing/AutoOrnamentationProcessor.h"
#include "editing/tests/EditingScene.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <cmath>

using editing_test::EditingScene;
using editing_test::quarter;

namespace
{
// Class scores of a head that always answers one class (12 is no ornament).
std::vector<float> alwaysClass (int chosen)
{
    // These are log probabilities over 25 classes: the chosen one gets 0.99 and the other 24 share
    // 0.01, so they sum to one.
    std::vector<float> scores (25, std::log (0.01f / 24.0f));
    scores[(size_t) chosen] = std::log (0.99f);
    return scores;
}

std::shared_ptr<AutoOrnamentationProcessor> loadNetwork (const modelimage::node& root)
{
    const auto bytes = modelimage::image (root);
    return AutoOrnamentationProcessor::createFromMemory (bytes.data(), bytes.size());
}

struct NoteSummary
{
    int64_t onset, duration;
    int32_t pitch;
    juce::String lyric;
    bool operator== (const NoteSummary&) const = default;
};

std::vector<NoteSummary> summaryOf (NoteGroup& group)
{
    std::vector<NoteSummary> notes;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto* n = group.getNote (i);
        notes.push_back ({ n->onset, n->duration, n->pitch, n->lyrics });
    }
    return notes;
}
} // namespace

TEST (Ornamentation, SplitsAtStartAndEndAsPredicted)
{
    EditingScene scene ({ { 0, quarter, "a" }, { quarter, quarter, "b", 62 }, { 2 * quarter, quarter, "c", 64 } });
    scene.selectNotes ({ 0, 1, 2 });
    AutoOrnamentationProcessor::ModificationAction action;
    action.group = &scene.mainGroup();
    // One entry per note: the first leaves its note whole, the second puts 62 + 2 = 64 on the
    // first 0.25 of its note, the third puts 64 - 1 = 63 on the last 0.3.
    action.entries = { { 0, 0, 0.0f, 0.0f }, { 2, 0, 0.25f, 0.0f }, { 0, -1, 0.0f, 0.3f } };

    EXPECT_EQ (AutoOrnamentationProcessor::applyModification (action, scene.state()), 2);
    // The notes are compared exactly, so this has to round the same way as the processor.
    const auto kept = (int64_t) ((float) quarter - (float) quarter * 0.3f); // single precision, as sung
    EXPECT_EQ (summaryOf (scene.mainGroup()), (std::vector<NoteSummary> { { 0, quarter, 60, "a" },
                                                                         { quarter, quarter / 4, 64, "b" },
                                                                         { quarter + quarter / 4, 3 * quarter / 4, 62, "-" },
                                                                         { 2 * quarter, kept, 64, "c" },
                                                                         { 2 * quarter + kept, quarter - kept, 63, "-" } }));
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 5); // the new notes join the selection
    EXPECT_EQ (scene.mainGroup().getOpenEditCount(), 0);

    // A result whose notes are gone reads nothing past the group's end.
    action.firstIndex = 4;
    // The group now holds notes 0 to 4, so counting from index 4 the second and third entries
    // would fall on 5 and 6.
    EXPECT_EQ (AutoOrnamentationProcessor::applyModification (action, scene.state()), 0);
    action.firstIndex = 50;
    EXPECT_EQ (AutoOrnamentationProcessor::applyModification (action, scene.state()), 0);
    EXPECT_EQ (scene.mainGroup().getNumNotes(), 5);
}

TEST (Ornamentation, PartitionsAtRestsAreAppliedInOrderAsOneUndoStep)
{
    // Class 14 is two above the no-ornament 12, hence 60 + 2 = 62 on the first 0.25 of each
    // selected note; the second head answers 12 and adds no piece.
    auto processor = loadNetwork (modelimage::zoo::constant_notebend (alwaysClass (14), alwaysClass (12), 0.25f, 0.5f));
    ASSERT_NE (processor, nullptr);
    // Two phrases separated by a rest, and a note after the selection in the second phrase.
    EditingScene scene ({ { 0, quarter, "a" }, { quarter, quarter, "b" }, { 4 * quarter, quarter, "c" }, { 5 * quarter, quarter, "d" } });
    scene.selectNotes ({ 0, 1, 2 });
    const auto before = scene.saved();
    scene.document.undoManager.beginNewTransaction();
    // The note c starts at index 2 but sits at index 4 once a and b have split, so the second
    // phrase's result must land two notes further on.
    processor->generate (scene.state(), {});

    std::vector<NoteSummary> expected;
    for (const auto& [onset, lyric] : { std::pair<int64_t, const char*> { 0, "a" }, { quarter, "b" }, { 4 * quarter, "c" } })
    {
        expected.push_back ({ onset, quarter / 4, 62, lyric });
        expected.push_back ({ onset + quarter / 4, 3 * quarter / 4, 60, "-" });
    }
    expected.push_back ({ 5 * quarter, quarter, 60, "d" }); // not selected: untouched
    EXPECT_EQ (summaryOf (scene.mainGroup()), expected);
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 6);

    scene.state().clearAll (true);
    scene.document.undoManager.undo();
    EXPECT_EQ (scene.saved(), before);
}

TEST (Ornamentation, OnlyTheOrnamentationNetworkLoads)
{
    const char garbage[] = "not a model";
    EXPECT_EQ (AutoOrnamentationProcessor::createFromMemory (garbage, sizeof (garbage)), nullptr);
    EXPECT_EQ (AutoOrnamentationProcessor::createFromMemory (nullptr, 0), nullptr);
    EXPECT_EQ (loadNetwork (modelimage::zoo::identity_normalizer (4)), nullptr);
    EXPECT_EQ (AutoOrnamentationProcessor::createFromFile (juce::File ("/nonexistent/ornamentation.hnni")), nullptr);

    // A split tendency below one makes the network keep notes whole.
    auto processor = loadNetwork (modelimage::zoo::constant_notebend (alwaysClass (14), alwaysClass (12), 0.25f, 0.5f));
    ASSERT_NE (processor, nullptr);
    // With the options left alone, the same network splits each selected note in the test above,
    // so the note staying whole here is due to this call.
    processor->setOptions (0.01, 1.0);
    EditingScene scene ({ { 0, quarter, "a" } });
    scene.selectNotes ({ 0 });
    processor->generate (scene.state(), {});
    EXPECT_EQ (scene.mainGroup().getNumNotes(), 1);
}
