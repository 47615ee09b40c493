#include "model/CompoundChange.h"
#include "model/tests/ProjectTestSupport.h"
#include "model/tests/TestTree.h"

#include <gtest/gtest.h>

namespace
{
using project_test::addLibraryGroup;
using project_test::makeNote;
using project_test::placeAt;

// Calls `onEvent` for every event it hears, with the listener's priority (the window's is 1).
struct Listener : TopLevelMessageListener
{
    Listener (int priority, std::function<void (const juce::Message&)> handler) : TopLevelMessageListener (priority), onEvent (std::move (handler)) {}
    void handleMessage (ObjectPath, const juce::Message& event) override { onEvent (event); }
    std::function<void (const juce::Message&)> onEvent;
};

// A document object that says when it is destroyed.
struct Probe : NestedObject
{
    explicit Probe (std::vector<std::string>& l) : log (l) {}
    ~Probe() override { log.push_back ("destroyed"); }
    std::vector<std::string>& log;
};
} // namespace

TEST (CompoundChange, EveryRemovalIsHeardWhileTheRemovedObjectIsAliveAndAlreadyOutOfItsParent)
{
    project_test::UndoableProject document;
    auto& project = document.project;
    auto& track = *project.getTrack (0);
    auto& verse = addLibraryGroup (project, "verse", 100);
    auto& chorus = addLibraryGroup (project, "chorus", 100);
    track.addGroupReference (placeAt (verse, 1000), 0, false);
    track.addGroupReference (placeAt (chorus, 5000), 0, false);
    auto note = makeNote (0, 10);
    note->lyrics = "la";
    track.mainGroup.addNote (std::move (note), -1, false);
    track.mainGroup.addVocalMode (std::make_unique<Automation> (ParameterType { 8, "Soft" }), -1, false);
    project.addTrack (std::make_unique<Track>(), -1, false);
    project.getTrack (1)->setName ("second", false);

    // What a listener reads of the removed object, and whether its parent still lists it.
    struct Case
    {
        const char* what;
        std::function<void()> remove;
        std::function<const void* (const juce::Message&)> removedBy;
        std::function<juce::String (const void*)> read;
        std::function<bool (const void*)> stillListed;
        juce::String expected;
    };
    const auto referenceListed = [&] (const void* r) {
        for (int i = 1; i <= track.getNumGroupReferences(); ++i)
            if (track.getGroupReference (i) == r)
                return true;
        return false;
    };
    const Case cases[] {
        { "group reference", [&] { track.removeGroupReference (2, true); },
          [] (const juce::Message& m) { auto* e = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&m); return e != nullptr && e->isRemoval ? e->removedReference : nullptr; },
          [] (const void* r) { return static_cast<const NoteGroupReference*> (r)->getTarget()->getName(); }, referenceListed, "chorus" },
        { "note", [&] { track.mainGroup.removeNote (0, true); },
          [] (const juce::Message& m) { auto* e = dynamic_cast<const NoteGroup::EventAddRemoveNote*> (&m); return e != nullptr && e->kind == NoteGroup::removed ? e->removedNote : nullptr; },
          [] (const void* n) { return static_cast<const Note*> (n)->lyrics; },
          [&] (const void* n) { return track.mainGroup.getNumNotes() > 0 && track.mainGroup.getNote (0) == n; }, "la" },
        { "vocal mode", [&] { track.mainGroup.removeVocalMode (0, true); },
          [] (const juce::Message& m) { auto* e = dynamic_cast<const NoteGroup::EventAddRemoveVocalMode*> (&m); return e != nullptr && e->kind == NoteGroup::removed ? e->removedVocalMode : nullptr; },
          [] (const void* c) { return static_cast<const Automation*> (c)->getType().name; },
          [&] (const void* c) { return track.mainGroup.getVocalMode ("Soft") == c; }, "Soft" },
        { "track", [&] { project.removeTrack (1, true); },
          [] (const juce::Message& m) { auto* e = dynamic_cast<const Project::EventAddRemoveTrack*> (&m); return e != nullptr && e->isRemoval ? e->track : nullptr; },
          [] (const void* t) { return static_cast<const Track*> (t)->name; },
          [&] (const void* t) { return project.getNumTracks() > 1 && project.getTrack (1) == t; }, "second" },
        { "library group with its placement", [&] { project.removeNoteGroup (0, true); },
          [] (const juce::Message& m) { auto* e = dynamic_cast<const Project::EventAddRemoveNoteGroup*> (&m); return e != nullptr && e->isRemoval ? e->group : nullptr; },
          [] (const void* g) { return static_cast<const NoteGroup*> (g)->getName(); },
          [&] (const void* g) { return project.getNoteGroup (0) == g; }, "verse" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray heard;
        Listener window (1, [&] (const juce::Message& event) {
            if (auto* removed = c.removedBy (event))
                heard.add (c.read (removed) + (c.stillListed (removed) ? " (still listed)" : ""));
        });
        document.undoManager.beginNewTransaction();
        c.remove();
        EXPECT_EQ (heard, juce::StringArray (c.expected));

        // Undo puts a copy back; redo removes it again, heard as the first removal was.
        document.undoManager.undo();
        heard.clear();
        document.undoManager.redo();
        EXPECT_EQ (heard, juce::StringArray (c.expected));
    }
}

TEST (CompoundChange, ReactionsWaitUntilEveryListenerHeardTheWholeChange)
{
    using test_tree::Leaf;
    test_tree::Root root;
    auto& leaf = root.appendLeaf();
    std::vector<std::string> log;

    // The application model reacts first; the window still has to hear the event.
    Listener application (2, [&] (const juce::Message& event) {
        const auto value = dynamic_cast<const Leaf::EventValueChanged&> (event).value;
        log.push_back ("application " + std::to_string (value));
        CompoundChange::whenWhole ([&log, value] { log.push_back ("reaction to " + std::to_string (value)); });
    });
    Listener window (1, [&] (const juce::Message& event) { log.push_back ("window " + std::to_string (dynamic_cast<const Leaf::EventValueChanged&> (event).value)); });

    // One event: its reactions follow its delivery to every listener.
    leaf.setValue (1, false);
    EXPECT_EQ (log, (std::vector<std::string> { "application 1", "window 1", "reaction to 1" }));

    // Several steps in nested changes: the reactions wait for the outermost, and an object taken
    // out meanwhile lives until they have run.
    log.clear();
    {
        const CompoundChange outer;
        leaf.setValue (2, false);
        {
            const CompoundChange inner;
            leaf.setValue (3, false);
            CompoundChange::retire (std::make_unique<Probe> (log));
        }
        EXPECT_TRUE (CompoundChange::isOpen());
        log.push_back ("outer ends");
    }
    EXPECT_FALSE (CompoundChange::isOpen());
    EXPECT_EQ (log, (std::vector<std::string> { "application 2", "window 2", "application 3", "window 3", "outer ends", "reaction to 2",
                                                "reaction to 3", "destroyed" }));

    // Without an open change a reaction runs and a removed object goes at once.
    log.clear();
    CompoundChange::whenWhole ([&] { log.push_back ("now"); });
    CompoundChange::retire (std::make_unique<Probe> (log));
    EXPECT_EQ (log, (std::vector<std::string> { "now", "destroyed" }));
}

// A held stretch (a script's run): separate changes whose reactions wait until the stretch ends,
// while an object taken out is destroyed at once, after the reactions held before it.
TEST (CompoundChange, AHeldStretchHoldsReactionsButKeepsNothingTakenOutAlive)
{
    using test_tree::Leaf;
    test_tree::Root root;
    auto& leaf = root.appendLeaf();
    std::vector<std::string> log;
    Listener application (2, [&] (const juce::Message& event) {
        const auto value = dynamic_cast<const Leaf::EventValueChanged&> (event).value;
        // A reaction that finds a change open holds its own report again.
        CompoundChange::whenWhole ([&log, value] { log.push_back ("reaction to " + std::to_string (value) + (CompoundChange::isOpen() ? " (held)" : "")); });
    });

    {
        const CompoundChange::HeldReactions run;
        leaf.setValue (1, false);
        leaf.setValue (2, false);
        EXPECT_TRUE (CompoundChange::isOpen());
        log.push_back ("held");
        CompoundChange::retire (std::make_unique<Probe> (log));
        log.push_back ("after the removal");
        leaf.setValue (3, false);
        {
            // A compound change inside ends without settling what the stretch holds.
            const CompoundChange inner;
            leaf.setValue (4, false);
        }
        log.push_back ("inner ended");
        {
            // The user gets control: what was held settles, and nothing is held meanwhile.
            const CompoundChange::HandOver question;
            log.push_back ("asked");
            EXPECT_FALSE (CompoundChange::isOpen());
            leaf.setValue (5, false);
            log.push_back ("question answered");
        }
        leaf.setValue (6, false);
        log.push_back ("run ends");
    }
    EXPECT_FALSE (CompoundChange::isOpen());
    EXPECT_EQ (log, (std::vector<std::string> { "held", "reaction to 1", "reaction to 2", "destroyed", "after the removal", "inner ended",
                                                "reaction to 3", "reaction to 4", "asked", "reaction to 5", "question answered", "run ends",
                                                "reaction to 6" }));
}
